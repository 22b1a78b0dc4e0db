/*
 * Turns the archive's events into raises of a window's RefreshSignal, and reads a process's
 * reading count. Both connections share one heap copy of signalFor and are queued onto the thread
 * of context. Every iniPath passes through processKey first, so differently spelled paths of one
 * process find the same signal. countedReadings keeps the pair held while it reads the parameters
 * file.
 */
#include "archivefollow.h"

#include "archive/archiveevents.h"
#include "archive/archivelock.h"
#include "archive/prockeys.h"
#include "base/inifile.h"
#include "base/refreshsignals.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <memory>

namespace measure {

// absoluteFilePath resolves a relative path against the current directory; cleanPath then removes
// "." and ".." parts and duplicate separators.
QString processKey(const QString &iniPath) { return QDir::cleanPath(QFileInfo(iniPath).absoluteFilePath()); }

void followArchiveEvents(QObject *context, std::function<RefreshSignal *(const QString &processKey)> signalFor)
{
    auto target = std::make_shared<std::function<RefreshSignal *(const QString &)>>(std::move(signalFor));
    archive::ArchiveEvents &events = archive::ArchiveEvents::instance();
    // Raised on the committing thread: taken on the window's, where what it shows is known.
    QObject::connect(
        &events, &archive::ArchiveEvents::rowsAppended, context,
        [target](const QString &iniPath, qint64, qint64 end) {
            // A null signal means no window of this context shows that process, and the event is
            // ignored.
            if (RefreshSignal *s = (*target)(processKey(iniPath)))
                s->raiseRows(end);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &events, &archive::ArchiveEvents::pairWritten, context,
        [target](const QString &iniPath) {
            if (RefreshSignal *s = (*target)(processKey(iniPath)))
                s->raise();
        },
        Qt::QueuedConnection);
}

std::optional<qint64> countedReadings(const QString &iniPath)
{
    const archive::HeldPair pair(iniPath);
    if (!QFileInfo(pair.iniPath()).isFile())
        return std::nullopt;
    bool ok = false;
    // toLongLong fails on empty or non-numeric text, which gives nothing rather than a count of 0.
    const qint64 point = IniFile(pair.iniPath()).readString(archive::key::ProcParam, archive::key::Point).trimmed().toLongLong(&ok);
    return ok ? std::optional(point) : std::nullopt;
}

} // namespace measure
