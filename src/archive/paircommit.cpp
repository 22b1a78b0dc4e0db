#include "paircommit.h"

#include "prockeys.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace archive {
namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}
bool renameFile(const QString &from, const QString &to) { return ::rename(native(from).constData(), native(to).constData()) == 0; }
void removeFile(const QString &path) { ::unlink(native(path).constData()); }

} // namespace

QString writeFailureText(const QString &path, const QString &reason) { return QStringLiteral("cannot write %1: %2").arg(path, reason); }

QString writeFailureText(const QString &path, int errnoValue)
{
    return writeFailureText(path, QString::fromLocal8Bit(std::strerror(errnoValue)));
}

bool restorePair(const QString &base)
{
    const QString ini = base + ext::Ini, bin = base + ext::Bin;
    const QString asideIni = base + ext::AsideIni, asideBin = base + ext::AsideBin;
    if (!exists(asideIni) && !exists(asideBin))
        return true;
    if (exists(ini)) {
        // The new parameters are in place (or the older pair never left): the aside copies go.
        removeFile(asideIni);
        removeFile(asideBin);
    } else {
        // The older readings come back first, then their parameters. Renaming a link over
        // another link of the same file does nothing, hence the removal after it.
        if (exists(asideBin) && renameFile(asideBin, bin))
            removeFile(asideBin);
        if (exists(asideIni))
            renameFile(asideIni, ini);
    }
    return !exists(asideIni) && !exists(asideBin);
}

bool commitPair(const QString &base, QString &error)
{
    const QString ini = base + ext::Ini, bin = base + ext::Bin;
    const QString workIni = base + ext::WorkIni, workBin = base + ext::WorkBin;
    const QString asideIni = base + ext::AsideIni, asideBin = base + ext::AsideBin;
    if (!restorePair(base)) {
        error = writeFailureText(asideIni, errno);
        return false;
    }
    const bool older = exists(ini);
    const bool olderReadings = older && exists(bin);
    if (olderReadings && ::link(native(bin).constData(), native(asideBin).constData()) != 0) {
        error = writeFailureText(asideBin, errno);
        return false;
    }
    if (older && !renameFile(ini, asideIni)) {
        error = writeFailureText(ini, errno);
        removeFile(asideBin);
        return false;
    }
    auto undo = [&](const QString &failed, bool readingsReplaced) {
        error = writeFailureText(failed, errno);
        if (readingsReplaced && !olderReadings)
            removeFile(bin);
        restorePair(base);
    };
    if (!renameFile(workBin, bin)) {
        undo(bin, false);
        return false;
    }
    if (!renameFile(workIni, ini)) {
        undo(ini, true);
        return false;
    }
    removeFile(asideIni);
    removeFile(asideBin);
    return true;
}

} // namespace archive
