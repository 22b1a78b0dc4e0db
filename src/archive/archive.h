// One archive folder (Data/) and every change made to it. The window, each zarvo-cli command,
// the download and the collector change the folder only through here: the process writers
// (procwriter.h) and the read-process bitmap are had from here and commit under the same lock;
// readers only read (listProcesses and the process file readers never rename, remove or write
// anything).
// Every change holds the folder's change lock (archivelock.h) for its own few milliseconds,
// never across a wait for the registrar or the user, so programs sharing a folder take turns.
// Any thread.
#pragma once

#include "archivelock.h"
#include "processlist.h"
#include "projectfile.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace archive {

class ProcessAppender;
class ProcessWriter;
class ReadBitmap;
struct ProcessSource;

class Archive
{
public:
    explicit Archive(QString dataFolder); // with its trailing '/'
    const QString &dataFolder() const { return m_data; }

    // The processes as they are; see listProcesses.
    ProcessList list() const;

    // The change lock, waiting up to waitMs; nothing when it stayed taken (`holder` says by
    // whom) or its file could not be opened (errno).
    std::unique_ptr<ArchiveLock> lockChanges(QString *holder = nullptr, int waitMs = ArchiveLock::kChangeWaitMs) const;
    // The change lock, or nothing with the text to show in `error` (who holds it, or why its
    // file failed).
    std::unique_ptr<ArchiveLock> lockChangesOr(QString *error) const;
    // The download lock, waited for only past another program's look at it: only its holder
    // may write processes from the registrar and put an interrupted download's leftovers away.
    std::unique_ptr<ArchiveLock> lockDownload(QString *holder = nullptr) const;
    // True when another program's download writes the folder now (`holder`: which).
    bool downloading(QString *holder = nullptr) const;

    // Puts what an interrupted download or replacement left away (see recoverArchive); the
    // caller holds the download lock. The number of files handled, -1 when the change lock
    // stayed taken.
    int recover() const;
    // The comment (as stored: line breaks as 0x01) into the parameters file `fileName`
    // ("YYMMDD_HHMM.ini"). A process that is gone is not written again for a comment: false
    // with the reason, as is a lock that stayed taken.
    bool writeComment(const QString &fileName, const QString &stored, QString *error = nullptr) const;
    // Deletes the pair of `fileName`; false with the message to show (the file that stayed, or
    // who holds the lock).
    bool remove(const QString &fileName, QString *error = nullptr) const;
    // The writers of a process's pair; `base` is this folder + YYMMDD_HHMM (resolveProcessBase).
    // Only the holder of the download lock writes processes from a registrar.
    // A whole copy, parameters and readings written as stored:
    std::unique_ptr<ProcessWriter> writer(const QString &base) const;
    // A whole copy of the source's records as the registrar sends them:
    std::unique_ptr<ProcessWriter> writer(const QString &base, const ProcessSource &source) const;
    // New records of the recording process added to its committed pair:
    std::unique_ptr<ProcessAppender> appender(const QString &base) const;

    // The read-process bitmap to the file it was loaded from, whole or not at all, under the
    // change lock; false with the reason (naming the file, or who holds the lock).
    bool writeBitmap(const ReadBitmap &bitmap, QString *error = nullptr) const;
    // Forgets what was read from `deviceId` (its bitmap file in `configFolder` goes).
    bool deleteBitmap(ReadBitmap &bitmap, const QString &configFolder, const QString &deviceId,
                      QString *error = nullptr) const;

    // An import of a project file; see importProject.
    ProjectResult import(const QString &projectPath, bool overwriteLonger = false) const;

    // The publish position of `device` (what a broker acknowledged of each process), kept
    // beside the processes under a name the process list ignores (publishPositionName).
    // Written whole and atomically, so a crash leaves the older position, never half of one.
    bool writePublishPosition(const QString &device, const QByteArray &bytes, QString *error = nullptr) const;
    QByteArray readPublishPosition(const QString &device) const;
    static QString publishPositionName(const QString &device); // ".publish-<device>"

private:
    QString m_data;
};

} // namespace archive
