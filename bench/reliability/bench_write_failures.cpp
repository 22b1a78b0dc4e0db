// Every write of a download failed in turn, over the scenarios NAME-lcd and NAME-tft of
// tools/regsim/scenarios (bench_write_failures [NAME [FAMILY]]; default "mixed": five finished
// processes, one of them without readings, and one still being recorded, about 600 kB of
// readings per family; every step downloads it anew, over half an hour for LCD on a shared
// machine): how many writes were failed and how many of the failed runs left an inconsistency
// (an archive that zarvo-cli verify rejects, a failure not said with its file, or a clean run
// that did not complete the archive). Prints reliability.write_failures.*.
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
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("mixed");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    int steps = 0, inconsistent = 0;
    for (const char *family : {"lcd", "tft"}) {
        if (!only.isEmpty() && only != family)
            continue;
        TempFolder t;
        Simulator sim;
        const QString scenario = qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + name + '-' + family + ".json";
        if (!sim.start(scenario, t.file("ttySIM"), t.file("sim.sock")))
            return 1;
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
        Stepping s;
        s.args = {"download"};
        s.errnoName = QString(family) == "lcd" ? "EIO" : "ENOSPC";
        const FolderFiles empty;
        s.prepare = [&] { layFiles(t, empty); };
        // A line per step on standard error: the run takes an hour or more.
        s.check = [&](const WriteStep &st) {
            const QString fault = downloadStepFault(t, sim, st, empty);
            std::fprintf(stderr, "%s N=%d %s %s: %s\n", family, st.n, qPrintable(st.failedCall), qPrintable(st.failedPath),
                         fault.isEmpty() ? "consistent" : qPrintable(fault));
            return fault;
        };
        const SteppingResult r = stepWrites(t, s);
        for (const QString &f : r.faults)
            std::fprintf(stderr, "%s: %s\n", family, qPrintable(f));
        std::printf("reliability.write_failures.%s_steps: %d writes\n", family, r.steps);
        std::fflush(stdout);
        steps += r.steps;
        inconsistent += int(r.faults.size()) + (r.completed ? 0 : 1);
    }
    std::printf("reliability.write_failures.steps: %d writes\n", steps);
    std::printf("reliability.write_failures.inconsistent: %d runs\n", inconsistent);
    return inconsistent == 0 ? 0 : 1;
}
