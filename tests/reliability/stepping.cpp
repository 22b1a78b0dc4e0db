#include "stepping.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

FolderFiles takeFiles(const TempFolder &t)
{
    FolderFiles files;
    for (const QString &folder : {QStringLiteral("Data"), QStringLiteral("Config")}) {
        QDirIterator it(t.file(folder), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(folder + '/' + QFileInfo(path).fileName(), t.read(folder + '/' + QFileInfo(path).fileName()));
        }
    }
    return files;
}

void layFiles(const TempFolder &t, const FolderFiles &files)
{
    for (const QString &folder : {QStringLiteral("Data"), QStringLiteral("Config")}) {
        QDir(t.file(folder)).removeRecursively();
        QDir().mkpath(t.file(folder));
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        t.write(it.key(), it.value());
}

SteppingResult stepWrites(const TempFolder &t, const Stepping &s)
{
    SteppingResult result;
    const QString log = QDir::tempPath() + "/zarvo-failwrite-" + QString::number(QCoreApplication::applicationPid()) + ".log";
    for (int n = 1; n <= s.maxSteps; ++n) {
        WriteStep step;
        step.n = n;
        // A run whose link stalled (see linkStalled) reached neither the failure nor the end:
        // the same step again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (s.prepare)
                s.prepare();
            QFile::remove(log);
            step.run = runCli(t, s.args, 120000,
                              {"LD_PRELOAD=" FAILWRITE_LIBRARY, "FAILWRITE_DIR=" + t.path(), "FAILWRITE_FROM=" + s.from,
                               "FAILWRITE_N=" + QString::number(n), "FAILWRITE_ERRNO=" + s.errnoName, "FAILWRITE_LOG=" + log});
            if (!linkStalled(step.run))
                break;
        }
        QFile f(log);
        bool exited = false;
        if (f.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
                if (line.startsWith("failed ")) {
                    step.failedCall = line.section(' ', 1, 1);
                    step.failedPath = line.section(' ', 2);
                }
                exited = exited || line.startsWith("calls ");
            }
        QString fault = exited ? QString() : QStringLiteral("the library saw no exit (%1)").arg(step.run.err.trimmed());
        if (fault.isEmpty() && s.check)
            fault = s.check(step);
        if (!fault.isEmpty())
            result.faults << QStringLiteral("N=%1 %2 %3: %4").arg(n).arg(step.failedCall, step.failedPath, fault);
        if (step.failedPath.isEmpty()) {
            result.completed = true;
            break;
        }
        ++result.steps;
    }
    QFile::remove(log);
    return result;
}

QString verifyArchive(const TempFolder &t)
{
    const CliRun v = runCli(t, {"verify"});
    if (v.code != 0)
        return QStringLiteral("verify exit %1: %2").arg(v.code).arg(v.out.trimmed().replace('\n', " | "));
    return {};
}

QString failedRunReport(const TempFolder &t, const WriteStep &step)
{
    if (step.run.code < 0)
        return "the command did not end normally: " + step.run.err;
    if (step.run.code != 0) {
        const QString err = step.run.err;
        if (err.count('\n') != 1 || !err.startsWith("zarvo-cli: "))
            return "not one line on standard error: " + err;
        // The file named is the one written, or the file that a working or temporary file
        // stands for (230501_1000.ini for 230501_1000.i.~tmp).
        static const QRegularExpression named("cannot write (\\S+)|: (/\\S+)$");
        const QRegularExpressionMatch m = named.match(err.trimmed());
        const QString path = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QFileInfo namedFile(path), failedFile(step.failedPath);
        if (path.isEmpty() || QFileInfo(namedFile.absolutePath()).canonicalFilePath() != QFileInfo(failedFile.absolutePath()).canonicalFilePath()
            || failedFile.baseName() != namedFile.baseName())
            return "the reason does not name " + step.failedPath + ": " + err.trimmed();
    }
    return verifyArchive(t);
}
