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

// The first call of a commit or a restore that failed: its file (for a rename or a link the
// name it was to get) and its errno, for the one line that reports it.
struct FirstFailure
{
    QString path;
    int err = 0;
    bool note(bool ok, const QString &file)
    {
        if (!ok && path.isEmpty()) {
            err = errno;
            path = file;
        }
        return ok;
    }
};

bool renameFile(const QString &from, const QString &to, FirstFailure &f)
{
    return f.note(::rename(native(from).constData(), native(to).constData()) == 0, to);
}
bool removeFile(const QString &path, FirstFailure &f) { return f.note(::unlink(native(path).constData()) == 0 || errno == ENOENT, path); }

bool restore(const QString &base, FirstFailure &f)
{
    const QString ini = base + ext::Ini, bin = base + ext::Bin;
    const QString asideIni = base + ext::AsideIni, asideBin = base + ext::AsideBin;
    if (!exists(asideIni) && !exists(asideBin))
        return true;
    if (exists(ini)) {
        // The new parameters are in place (or the older pair never left): the aside copies go.
        removeFile(asideIni, f);
        removeFile(asideBin, f);
    } else {
        // The older readings come back first, then their parameters. Renaming a link over
        // another link of the same file does nothing, hence the removal after it.
        if (exists(asideBin) && renameFile(asideBin, bin, f))
            removeFile(asideBin, f);
        if (exists(asideIni))
            renameFile(asideIni, ini, f);
    }
    return !exists(asideIni) && !exists(asideBin);
}

} // namespace

QString writeFailureText(const QString &path, const QString &reason) { return QStringLiteral("cannot write %1: %2").arg(path, reason); }

QString writeFailureText(const QString &path, int errnoValue)
{
    return writeFailureText(path, QString::fromLocal8Bit(std::strerror(errnoValue)));
}

bool restorePair(const QString &base)
{
    FirstFailure ignored;
    return restore(base, ignored);
}

bool commitPair(const QString &base, QString &error, QString *failedPath)
{
    return commitPair(base, base + ext::WorkIni, base + ext::WorkBin, error, failedPath);
}

bool commitPair(const QString &base, const QString &workIni, const QString &workBin, QString &error, QString *failedPath)
{
    const QString ini = base + ext::Ini, bin = base + ext::Bin;
    const QString asideIni = base + ext::AsideIni, asideBin = base + ext::AsideBin;
    FirstFailure f;
    const auto failed = [&] {
        error = writeFailureText(f.path, f.err);
        if (failedPath)
            *failedPath = f.path;
        return false;
    };
    if (!restore(base, f)) {
        if (f.path.isEmpty())
            f.note(false, asideIni);
        return failed();
    }
    const bool older = exists(ini);
    const bool olderReadings = older && exists(bin);
    if (olderReadings && !f.note(::link(native(bin).constData(), native(asideBin).constData()) == 0, asideBin))
        return failed();
    if (older && !renameFile(ini, asideIni, f)) {
        FirstFailure cleanup;
        removeFile(asideBin, cleanup);
        return failed();
    }
    // A failure puts the older pair back; the call that failed is the one reported.
    const auto undo = [&](bool readingsReplaced) {
        FirstFailure cleanup;
        if (readingsReplaced && !olderReadings)
            removeFile(bin, cleanup);
        restore(base, cleanup);
        return failed();
    };
    if (!renameFile(workBin, bin, f))
        return undo(false);
    if (!renameFile(workIni, ini, f))
        return undo(true);
    // The new pair is in place: aside copies that cannot go now are resolved by the next
    // restore, which keeps the parameters in place.
    FirstFailure cleanup;
    removeFile(asideIni, cleanup);
    removeFile(asideBin, cleanup);
    return true;
}

} // namespace archive
