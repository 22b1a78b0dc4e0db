// Every write of a download failed in turn, over the scenarios NAME-lcd and NAME-tft of
// tools/regsim/scenarios (bench_write_failures [NAME [FAMILY]]; default "mixed": five finished
// processes, one of them without readings, and one still being recorded, about 600 kB of
// readings per family; every step downloads it anew, over half an hour for LCD on a shared
// machine): how many writes were failed and how many of the failed runs left an inconsistency
// (an archive that zarvo-cli verify rejects, a failure not said with its file, or a clean run
// that did not complete the archive). Prints reliability.write_failures.*. With --kill every
// write kills the download instead (SIGKILL at the N-th write), first from an empty archive,
// then from the archive of a clean download with the registrar grown by a few readings and,
// for TFT, its recording process finished and a new one started, so appends and copies over an
// older pair are killed too; prints reliability.kill_steps.* (lost: kills after which a pair or
// readings that were there were not).
#include "stepping.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("ZARVO_BIN"))
        qputenv("ZARVO_BIN", ZARVO_BIN_DIR);
    if (!qEnvironmentVariableIsSet("ZARVO_SOURCE"))
        qputenv("ZARVO_SOURCE", ZARVO_SOURCE_DIR);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool kill = args.removeAll(QStringLiteral("--kill")) > 0;
    const QString name = args.value(0, QStringLiteral("mixed"));
    const QString only = args.value(1);
    const char *figure = kill ? "reliability.kill_steps" : "reliability.write_failures";
    int steps = 0, inconsistent = 0, lost = 0;
    for (const char *family : {"lcd", "tft"}) {
        if (!only.isEmpty() && only != family)
            continue;
        TempFolder t;
        Simulator sim;
        const QString scenario = qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + name + '-' + family + ".json";
        if (!sim.start(scenario, t.file("ttySIM"), t.file("sim.sock")))
            return 1;
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
        // One pass from an empty archive; with --kill a second from the clean archive with the
        // registrar grown (appends, and for TFT a copy over an older pair).
        int familySteps = 0;
        for (int pass = 0; pass < (kill ? 2 : 1); ++pass) {
            FolderFiles before;
            if (pass == 1) {
                if (downloadToTheEnd(t).code != 0)
                    return 1;
                before = takeFiles(t);
                const QStringList grow = QString(family) == "lcd" ? QStringList{"grow 5"} : QStringList{"finish", "start-process", "grow 5"};
                for (const QString &command : grow)
                    if (!sim.command(command).startsWith("ok"))
                        return 1;
            }
            Stepping s;
            s.args = {"download"};
            s.errnoName = QString(family) == "lcd" ? "EIO" : "ENOSPC";
            s.kill = kill;
            s.prepare = [&] { layFiles(t, before); };
            // A line per step on standard error: the run takes an hour or more.
            s.check = [&](const WriteStep &st) {
                const QString fault = kill ? killStepFault(t, sim, st, before) : downloadStepFault(t, sim, st, before);
                std::fprintf(stderr, "%s N=%d %s %s: %s\n", family, st.n, qPrintable(st.failedCall), qPrintable(st.failedPath),
                             fault.isEmpty() ? "consistent" : qPrintable(fault));
                return fault;
            };
            const SteppingResult r = stepWrites(t, s);
            for (const QString &f : r.faults) {
                std::fprintf(stderr, "%s: %s\n", family, qPrintable(f));
                lost += f.contains(": lost: ");
            }
            familySteps += r.steps;
            inconsistent += int(r.faults.size()) + (r.completed ? 0 : 1);
        }
        std::printf("%s.%s%s: %d writes\n", figure, family, kill ? "" : "_steps", familySteps);
        std::fflush(stdout);
        steps += familySteps;
    }
    std::printf("%s.steps: %d writes\n", figure, steps);
    std::printf("%s.inconsistent: %d runs\n", figure, inconsistent);
    std::printf("%s.lost: %d runs\n", figure, lost);
    return inconsistent == 0 ? 0 : 1;
}
