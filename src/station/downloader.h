// The download of processes from the registrar into the archive: NewProcessesReadLCD walks
// the LCD header ring and decodes reading records from a stream of 256-byte pages;
// FullDataReadTFT asks the TFT registrar for headers by index and takes each process's
// readings in one block. Both decide what is new with the read-process bitmap, append to the
// process still being recorded, copy everything else through working files, and never leave
// a half-written pair: a cancel, a link failure or a crash leaves complete pairs and debris
// that the next process list rebuild removes.
//
// Runs as a station job, off the UI thread: it waits for the link thread with plain blocking
// waits, and what it shows or asks reaches the UI thread through its DownloadUi. A start while
// the link's busy flag is held is refused with a general status; refused because a screen read
// or a memory dump held it, the download runs as soon as that operation ends, so a series of
// screen reads never starves the archive.
//
// Choices where the registrar leaves things open:
// - Reading counts are 16-bit. A live count below what is stored for the same process can
//   only be a count that wrapped past 65535, so it is unwrapped (stored + the difference
//   modulo 65536) rather than ignored; a TFT process takes its count from the bytes received.
// - A TFT process whose records hold no value (every sensor switched off) receives no bytes
//   whatever its length, so its count and stop time come from its header.
// - A recording process whose stored keys describe another record than the registrar now
//   sends is copied anew rather than appended to (the appended records would not fit).
// - Two processes starting in the same minute get distinct files (archive::resolveProcessBase).
// - A header whose start is not a calendar date even after ValidateDateTime is skipped with a
//   message naming its number; the download goes on with the others. So is an LCD header whose
//   first page lies outside the data pages (its readings would be read from foreign pages).
// - Processes are copied oldest first and the next download stops at the newest one the
//   bitmap knows, so a header that cannot be read ends the download there: a TFT header
//   unreadable while the new processes are counted ends it before anything is copied, one
//   unreadable between two copies before the newer ones (copying past it would leave it
//   out of every later download).
// - A file that cannot be written ends the download as a link failure does (the process in
//   hand is dropped whole, the older pair stays) and is reported with its path and reason.
// - A TFT readings block is received into a buffer sized for that process (at least the usual
//   8 MiB, at most 256 MiB), so a process with many channels and readings is never out of reach.
#pragma once

#include "archive/bitmap.h"
#include "archive/naming.h"
#include "link/download.h"
#include "link/protocol.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace archive {
class NewRowsListener;
class ProcessWriter;
struct ProcessSource;
} // namespace archive

namespace devlink {
class LinkProc;
class LinkState;
} // namespace devlink

namespace station {

using devlink::DownloadUi;

class Downloader
{
public:
    Downloader(devlink::LinkProc &proc, devlink::LinkState &state, DownloadUi &ui, QString programFolder);

    // A download of this engine holds the link's busy flag.
    bool busy() const;
    // Why the last run stopped short of the archive, naming the file that could not be
    // written ("cannot write <path>: <reason>"); empty when every write reached the disk.
    const QString &failure() const { return m_failure; }
    // The last run ended before every new process was handled: a read from the registrar
    // failed, or a cancel. The processes before it are complete; the next run goes on.
    bool endedEarly() const { return m_endedEarly; }
    // The last run did not start: another download (this program's or another's) holds the
    // folder's download lock; failure() says which.
    bool archiveBusy() const { return m_archiveBusy; }
    // Runs the procedure of the connected family (AUpdateReadExecute's body).
    void run();
    // What starts a download that was refused while a screen read or a dump held the busy
    // flag, once the flag is free (queued, never inside that operation's handler); run() when
    // none is set. The main window starts it as its read-new-data command.
    void setDeferredStart(std::function<void()> start) { m_deferredStart = std::move(start); }
    void NewProcessesReadLCD();
    void FullDataReadTFT();
    // The full re-read: forget what was read so that every process counts as new.
    void BitmapFileDelete();
    // The full re-read command before its download: clears the cancel flag and, when the port
    // is open, has the next download forget what was read (once it holds the folder) and
    // announce its outcome. False when the port is closed (nothing to download).
    bool prepareFullRead(bool portOpen);
    // Rows about to be appended to the process still being recorded go to this listener
    // first (not owned; nullptr: none). First copies of a process hand over nothing.
    void setNewRowsListener(archive::NewRowsListener *listener) { m_listener = listener; }

    static constexpr uint32_t kWorkBuffer = 8u << 20;

private:
    void refused();
    bool begin(proto::Family family);
    void end();
    void endEmpty();
    void endNothingNew(bool tft);
    void loadBitmap();
    QString dataFolder() const { return m_folder + QStringLiteral("Data/"); }

    // LCD helpers
    bool readHeaderPage(int page, proto::ProcessHeader &h);
    bool copyLcdProcess(int headerPage, const proto::ProcessHeader &h, const proto::LcdParams &p, bool newestRecording);
    bool appendLcd(const QString &base, const archive::StartStamp &stamp, const proto::ProcessHeader &h,
                   const proto::LcdParams &p, int live, bool &done);

    // TFT helpers
    bool copyTftProcess(int index, const proto::ProcessHeader &h);

    bool checkStart(const proto::ProcessHeader &h, archive::StartStamp &stamp);
    void reportProcess(const archive::StartStamp &stamp);
    bool createReadingsAsking(archive::ProcessWriter &w);
    // Remembers a write that failed (the first of the run) and reports it; returns false.
    bool writeFailed(const QString &reason);
    void writeBitmap();

    devlink::LinkProc &m_proc;
    devlink::LinkState &m_state;
    DownloadUi &m_ui;
    QString m_folder;
    archive::ReadBitmap m_bitmap;
    QString m_bitmapId;
    archive::NewRowsListener *m_listener = nullptr;
    std::vector<uint8_t> m_buffer;
    QString m_failure;
    bool m_endedEarly = false;
    bool m_archiveBusy = false;
    bool m_forgetRead = false; // a full re-read asked for: the next run forgets what was read
    std::function<void()> m_deferredStart;
    QObject m_context; // a deferred start queued here dies with the download engine
};

// What a header (and, when given, the 256 type codes that come with the adapter page or the
// readings) tells the archive about a process.
archive::ProcessSource processSource(const proto::ProcessHeader &h, const archive::StartStamp &stamp, bool recording,
                                     const uint8_t *types256 = nullptr);

} // namespace station
