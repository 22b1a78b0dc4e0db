/*
 * Wraps one data folder path and carries out each change to it under that folder's change lock.
 * The lock comes back as a unique_ptr held in a local, so it is released when the method returns,
 * on success or on failure. After a change that took effect, the methods emit
 * ArchiveEvents::processesChanged with the folder, and import also emits pairWritten, so views can
 * reread the folder. list, readPublishPosition and the writer factories take no lock here.
 */
#include "archive.h"

#include "archiveevents.h"
#include "bitmap.h"
#include "procwriter.h"
#include "prockeys.h"
#include "procfile.h"
#include "paircommit.h"
#include "base/atomicwrite.h"
#include "base/inifile.h"
#include "base/lang.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace archive {
namespace {

// Fills error only when the caller asked for it, and always returns false, so callers can write
// "return fail(...)".
bool fail(QString *error, const QString &why)
{
    // Callers may pass a null error pointer when they do not need the text.
    if (error)
        *error = why;
    return false;
}

} // namespace

Archive::Archive(QString dataFolder) : m_data(std::move(dataFolder))
{
    // The trailing slash lets every path be formed as m_data + name: "Data" becomes "Data/".
    if (!m_data.endsWith(QLatin1Char('/')))
        m_data += QLatin1Char('/');
}

ProcessList Archive::list() const { return listProcesses(m_data); }

std::unique_ptr<ArchiveLock> Archive::lockChanges(QString *holder, int waitMs) const
{
    return ArchiveLock::acquire(m_data, ArchiveLock::Change, waitMs, holder);
}

std::unique_ptr<ArchiveLock> Archive::lockDownload(QString *holder) const
{
    // Unlike lockChanges, the wait here is the fixed kDownloadWaitMs and cannot be chosen by the
    // caller.
    return ArchiveLock::acquire(m_data, ArchiveLock::Download, ArchiveLock::kDownloadWaitMs, holder);
}

std::unique_ptr<ArchiveLock> Archive::lockChangesOr(QString *error) const
{
    QString holder;
    auto lock = lockChanges(&holder);
    // lockChanges fills holder; the text is built only when the caller wants it.
    if (!lock && error)
        *error = lockFailureText(m_data, ArchiveLock::Change, holder);
    return lock;
}

bool Archive::downloading(QString *holder) const { return ArchiveLock::taken(m_data, ArchiveLock::Download, holder); }

int Archive::recover() const
{
    const int put = recoverArchive(m_data);
    // No signal for 0 or -1, because the folder did not change.
    if (put > 0)
        Q_EMIT ArchiveEvents::instance().processesChanged(m_data);
    return put;
}

bool Archive::writeComment(const QString &fileName, const QString &stored, QString *error) const
{
    // The lock lives until the function returns, so the existence check and the write below happen
    // under it.
    const auto lock = lockChangesOr(error);
    if (!lock)
        return false;
    // Writing a key creates a missing file: a comment typed for a process deleted meanwhile
    // would leave parameters without readings.
    const QString path = m_data + fileName;
    // Reports a missing or non-regular file with the same wording as a failed open (ENOENT).
    if (!QFileInfo(path).isFile()) {
        return fail(error, writeFailureText(path, ENOENT));
    }
    IniFile ini(path);
    if (ini.writeString(key::Note, key::Comment, stored)) {
        // Emitted so that open lists show the new comment.
        Q_EMIT ArchiveEvents::instance().processesChanged(m_data);
        return true;
    }
    return fail(error, writeFailureText(path, ini.errorString()));
}

QString Archive::publishPositionName(const QString &device) { return QStringLiteral(".publish-") + device; }

bool Archive::writePublishPosition(const QString &device, const QByteArray &bytes, QString *error) const
{
    const auto lock = lockChangesOr(error);
    if (!lock)
        return false;
    const QString path = m_data + publishPositionName(device);
    // writeFileAtomically returns 0 on success, otherwise the error number that is turned into
    // text.
    if (const int e = writeFileAtomically(path, bytes))
        return fail(error, writeFailureText(path, e));
    // No processesChanged: the process list ignores this name, so no listed process changed.
    return true;
}

QByteArray Archive::readPublishPosition(const QString &device) const
{
    QFile f(m_data + publishPositionName(device));
    // A missing or unreadable file gives an empty array, the same as a position that was never
    // written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Archive::remove(const QString &fileName, QString *error) const
{
    const auto lock = lockChangesOr(error);
    if (!lock)
        return false;
    // The parameters first: without them nobody lists the readings left by a failure.
    const QString ini = m_data + fileName;
    // Stops at the first failure, so if the parameters file cannot be removed both files stay. A
    // file that is already absent counts as removed.
    for (const QString &path : {ini, readingsPath(ini)})
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            return fail(error, tr2("Не могу удалить ", "Can't delete file ") + path);
        }
    // Also emitted when neither file existed.
    Q_EMIT ArchiveEvents::instance().processesChanged(m_data);
    return true;
}

std::unique_ptr<ProcessWriter> Archive::writer(const QString &base) const
{
    // No lock is taken when a writer is created.
    return std::unique_ptr<ProcessWriter>(new ProcessWriter(base));
}

std::unique_ptr<ProcessWriter> Archive::writer(const QString &base, const ProcessSource &source) const
{
    return std::unique_ptr<ProcessWriter>(new ProcessWriter(base, source));
}

std::unique_ptr<ProcessAppender> Archive::appender(const QString &base) const
{
    return std::unique_ptr<ProcessAppender>(new ProcessAppender(base));
}

bool Archive::writeBitmap(const ReadBitmap &bitmap, QString *error) const
{
    const auto lock = lockChangesOr(error);
    if (!lock)
        return false;
    // The lock covers the whole write, so two programs never write the bitmap file at once.
    return bitmap.BitmapFileWrite(error);
}

bool Archive::deleteBitmap(ReadBitmap &bitmap, const QString &configFolder, const QString &deviceId, QString *error) const
{
    const auto lock = lockChangesOr(error);
    if (!lock)
        return false;
    if (bitmap.BitmapFileDelete(configFolder, deviceId))
        return true;
    // The error names the bitmap file's path built from configFolder and deviceId.
    return fail(error, tr2("Не могу удалить ", "Can't delete file ") + ReadBitmap::path(configFolder, deviceId));
}

ProjectResult Archive::import(const QString &projectPath, bool overwriteLonger) const
{
    // importProject runs without this method taking the change lock.
    const ProjectResult r = importProject(projectPath, m_data, overwriteLonger);
    if (r.status == ProjectStatus::Ok) {
        ArchiveEvents &events = ArchiveEvents::instance();
        // The written pair is named by its parameters path, m_data + name + ".ini" extension, and
        // is announced before the folder-wide signal. Nothing is emitted unless the status is Ok.
        Q_EMIT events.pairWritten(m_data + r.name + ext::Ini);
        Q_EMIT events.processesChanged(m_data);
    }
    return r;
}

} // namespace archive
