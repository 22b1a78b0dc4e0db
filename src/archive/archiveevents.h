// What changed in the archive, pushed to whoever shows it (the table, the graphs, the process
// list, a publisher) instead of being polled for:
// - ArchiveEvents: the commits of this program, as they happen. Raised by the archive's
//   writers on the thread that commits (the download's or the UI thread); a receiver on
//   another thread gets them queued, in order.
// - FolderWatch: the changes another program makes to a Data folder (its commits rename files
//   into place and rewrite parameters by rename, so each shows as a change of the folder's
//   entries). It cannot say what changed; this program's own commits show there too.
#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;

namespace archive {

class ArchiveEvents : public QObject
{
    Q_OBJECT
public:
    static ArchiveEvents &instance();

Q_SIGNALS:
    // Readings [first, end) now count in the process (appended to its pair, which stayed in place).
    void rowsAppended(const QString &iniPath, qint64 first, qint64 end);
    // The process's pair was put in place anew or its parameters rewritten: read it again.
    void pairWritten(const QString &iniPath);
    // The folder's list of processes or what it shows of one changed: a pair added, replaced or
    // deleted, a comment, a recovery.
    void processesChanged(const QString &dataFolder);

private:
    ArchiveEvents() = default;
};

// The Data folder a process base ("…/Data/YYMMDD_HHMM") lies in, as processesChanged names it.
QString dataFolderOf(const QString &base);

class FolderWatch : public QObject
{
    Q_OBJECT
public:
    // Watches dataFolder from the thread that creates it (which runs an event loop).
    explicit FolderWatch(const QString &dataFolder, QObject *parent = nullptr);
    ~FolderWatch() override;

Q_SIGNALS:
    void changed();

private:
    QFileSystemWatcher *m_watcher;
};

} // namespace archive
