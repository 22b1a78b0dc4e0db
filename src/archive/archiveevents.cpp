#include "archiveevents.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

namespace archive {

ArchiveEvents &ArchiveEvents::instance()
{
    static ArchiveEvents events;
    return events;
}

QString dataFolderOf(const QString &base) { return QFileInfo(base).absolutePath() + QLatin1Char('/'); }

FolderWatch::FolderWatch(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    // A folder that does not exist yet (a fresh program folder) is not watched; the first
    // download makes it and announces its own commits.
    m_watcher->addPath(dataFolder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::changed);
}

FolderWatch::~FolderWatch() = default;

} // namespace archive
