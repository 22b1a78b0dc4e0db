// Advisory locks on an archive folder, shared by every program that writes it (the window,
// each zarvo-cli command, a copy on another computer of a shared folder where the file system
// passes flock on). They are flock() locks on files in Data/, so the lock of a program that
// was killed is free at once.
// - Change (Data/.lock): held for one change of the folder that is not a download's own copy
//   (putting an interrupted download's debris away, an import, a deletion, a comment), never
//   across a wait for the registrar.
// - Download (Data/.download): held by a download for its whole run. One download writes a
//   folder at a time, and only the holder may take away working files, so nobody removes the
//   working files of a download in progress.
// Each lock file holds the description of its holder ("zarvo-cli download (pid 1234)"), for
// the message of a program that finds the lock taken. Any thread; an object is one holding. A
// thread that holds the change lock may take it again (released with its last holding); the
// program's other threads wait for it as other programs do.
#pragma once

#include <QString>
#include <memory>

namespace archive {

class ArchiveLock
{
public:
    enum Kind { Change, Download };
    // Waits for the change lock before it gives up: commits and recoveries take milliseconds.
    static constexpr int kChangeWaitMs = 10000;
    // A download waits this long for its lock: longer than another program's look at it
    // (taken()), far shorter than another download's holding.
    static constexpr int kDownloadWaitMs = 50;

    // The lock of `kind` on dataFolder, waiting up to waitMs for it (0: one try). Nothing when
    // it stayed taken (errno EWOULDBLOCK; `holder` then says by whom, as far as the lock file
    // tells) or the lock file could not be opened (errno of the failure).
    static std::unique_ptr<ArchiveLock> acquire(const QString &dataFolder, Kind kind, int waitMs, QString *holder = nullptr);
    // True when another holder has the lock now (a look, not a holding).
    static bool taken(const QString &dataFolder, Kind kind, QString *holder = nullptr);
    // The lock file of `kind`.
    static QString path(const QString &dataFolder, Kind kind);
    // How this program names itself in the lock files ("zarvo-cli download"); set once at start.
    static void setProgramName(const QString &name);
    // For measurements: called with how long each taking of the change lock waited, in
    // milliseconds (nullptr: nobody). Set before the threads that take it start.
    static void observeChangeWaits(void (*observer)(double waitedMs));

    ~ArchiveLock();
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;

private:
    ArchiveLock(int fd, QString key) : m_fd(fd), m_key(std::move(key)) {}
    int m_fd;      // the download lock's file
    QString m_key; // the change lock's entry among the ones this program holds
};

// The archive folder held still for a reader: while it lives no commit of this program or
// another replaces a pair, sets one aside or brings one in (it holds the change lock's file
// shared), so names listed and files read then belong together. A commit waits for it: hold
// it for the listing and the reading of parameters, not across a long read. A thread that
// holds the change lock holds the folder still already. A folder whose lock file cannot be
// opened (read-only, never written by a program that locks) is read as it is.
class HeldFolder
{
public:
    explicit HeldFolder(const QString &dataFolder, int waitMs = ArchiveLock::kChangeWaitMs);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // False when the folder is read as it is: the lock stayed taken past the wait, or the
    // folder has no lock file this program may open.
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// A process pair held still for a reader (see HeldFolder), so parameters read and a readings
// file opened while it lives belong together; a file opened then stays that file after the
// holding ends. A pair a commit left aside (.ini~ with no .ini) is read as the aside pair, as
// the process list shows it. Hold it only to read the parameters and open the readings.
class HeldPair
{
public:
    explicit HeldPair(const QString &iniPath, int waitMs = ArchiveLock::kChangeWaitMs);

    // The parameters and the readings to read: base.ini and base.bin, or their aside copies.
    const QString &iniPath() const { return m_ini; }
    const QString &binPath() const { return m_bin; }
    bool held() const { return m_folder.held(); }

private:
    HeldFolder m_folder;
    QString m_ini, m_bin;
};

// "the archive is being written by <holder>": what a program says when it finds a lock taken.
QString archiveBusyText(const QString &holder);
// Why acquire() gave nothing, from its errno: who holds the lock, or why its file failed.
QString lockFailureText(const QString &dataFolder, ArchiveLock::Kind kind, const QString &holder);

} // namespace archive
