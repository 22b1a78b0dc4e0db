/*
 * Drives a command through each write failure in turn and judges each run. stepWrites reruns the
 * command with N = 1, 2, ..., reads back from the library's log which call was failed or killed,
 * and passes each WriteStep to the Stepping's check. The three functions after it are such checks:
 * what a completed, failed or killed run must leave in the folder. A run whose log names no failed
 * path ends the stepping.
 */
#include "stepping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

SteppingResult stepWrites(const TempFolder &t, const Stepping &s)
{
    SteppingResult result;
    // The log is named by this test process's id. The preloaded library writes into it which call
    // it failed and whether the program exited.
    const QString log = QDir::tempPath() + "/zarvo-failwrite-" + QString::number(QCoreApplication::applicationPid()) + ".log";
    for (int n = 1; n <= s.maxSteps; ++n) {
        WriteStep step;
        step.n = n;
        // A run whose link stalled (see linkStalled) reached neither the failure nor the end:
        // the same step again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (s.prepare)
                s.prepare();
            // Removed before every attempt, so only this run's lines are read back.
            QFile::remove(log);
            step.run = runCli(t, s.args, 120000,
                              {"LD_PRELOAD=" FAILWRITE_LIBRARY, "FAILWRITE_DIR=" + t.path(), "FAILWRITE_FROM=" + s.from,
                               "FAILWRITE_N=" + QString::number(n), "FAILWRITE_ERRNO=" + s.errnoName, "FAILWRITE_LOG=" + log,
                               "FAILWRITE_KILL=" + QString(s.kill ? "1" : "0")});
            if (!linkStalled(step.run))
                break;
        }
        QFile f(log);
        bool exited = false, killed = false;
        if (f.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
                if (line.startsWith("failed ") || line.startsWith("killed ")) {
                    // If several lines match, the last one wins. section(' ', 2) takes the rest of
                    // the line, so a path with spaces stays whole.
                    killed = line.startsWith("killed ");
                    step.failedCall = line.section(' ', 1, 1);
                    step.failedPath = line.section(' ', 2);
                }
                // A calls line is how the log shows that the library saw the program exit.
                exited = exited || line.startsWith("calls ");
            }
        QString fault;
        // A killed run must not report an exit code of its own: anything but -1 means the kill did
        // not land.
        if (killed && step.run.code != -1)
            fault = QStringLiteral("the kill did not land (exit %1)").arg(step.run.code);
        else if (!killed && !exited)
            fault = QStringLiteral("the library saw no exit (%1)").arg(step.run.err.trimmed());
        if (fault.isEmpty() && s.check)
            fault = s.check(step);
        if (!fault.isEmpty())
            result.faults << QStringLiteral("N=%1 %2 %3: %4").arg(n).arg(step.failedCall, step.failedPath, fault);
        // No failed path means the run never reached its N-th write, so it completed. For example,
        // a command making 7 counted writes gives steps = 7 and completes at N = 8.
        if (step.failedPath.isEmpty()) {
            result.completed = true;
            break;
        }
        ++result.steps;
    }
    QFile::remove(log);
    return result;
}

QString failedRunReport(const TempFolder &t, const WriteStep &step, const FolderFiles &before)
{
    if (step.run.code < 0)
        return "the command did not end normally: " + step.run.err;
    if (step.run.code != 0) {
        const QString err = step.run.err;
        // A single message line ends in exactly one newline.
        if (err.count('\n') != 1 || !err.startsWith("zarvo-cli: "))
            return "not one line on standard error: " + err;
        // The reason names the very file whose write failed by its full name; a settings
        // file's temporary copy (F.~tmp) is named as the file F it is written for.
        static const QRegularExpression named("cannot write (\\S+): |: (/\\S+)$");
        // The path is taken either from after "cannot write " or as an absolute path ending the
        // line. For example, "zarvo-cli: cannot write /x/Data/a.bin: ..." gives /x/Data/a.bin.
        const QRegularExpressionMatch m = named.match(err.trimmed());
        const QString namedPath = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        // Both sides are made absolute, so a relative name in the message still matches the path
        // in the log.
        const QString path = QFileInfo(namedPath).absoluteFilePath(), failed = QFileInfo(step.failedPath).absoluteFilePath();
        if (namedPath.isEmpty() || (path != failed && path + ".~tmp" != failed))
            return "the reason does not name " + step.failedPath + ": " + err.trimmed();
    }
    // A run that got past its failure (an aside copy it could not remove after the new pair
    // was in place) may leave leftovers, which the next download puts away.
    return keptWhatWasThere(t, before, step.run.code == 0);
}

QString downloadStepFault(const TempFolder &t, Simulator &sim, const WriteStep &step, const FolderFiles &before)
{
    // The failure was never met, so the run must have succeeded and match the registrar.
    if (step.failedPath.isEmpty())
        return step.run.code == 0 ? compareArchive(t, sim) : QStringLiteral("exit %1: %2").arg(step.run.code).arg(step.run.err.trimmed());
    if (const QString report = failedRunReport(t, step, before); !report.isEmpty())
        return report;
    // A run that exited 0 found another way (a process copied anew).
    if (step.run.code != 0)
        if (const CliRun clean = downloadToTheEnd(t); clean.code != 0)
            return QStringLiteral("the clean run failed (exit %1): %2").arg(clean.code).arg(clean.err.trimmed());
    return compareArchive(t, sim);
}

QString killStepFault(const TempFolder &t, Simulator &sim, const WriteStep &step, const FolderFiles &before)
{
    if (step.failedPath.isEmpty())
        return step.run.code == 0 ? compareArchive(t, sim) : QStringLiteral("exit %1: %2").arg(step.run.code).arg(step.run.err.trimmed());
    // Leftovers are always allowed here, because a killed run had no chance to put them away.
    if (const QString kept = keptWhatWasThere(t, before, true); !kept.isEmpty())
        return kept;
    // A clean download follows every kill, because a killed run has no exit code of its own.
    if (const CliRun clean = downloadToTheEnd(t); clean.code != 0)
        return QStringLiteral("the download after the kill failed (exit %1): %2").arg(clean.code).arg(clean.err.trimmed());
    return compareArchive(t, sim);
}
