// The link thread: every exchange with the registrar runs here, one request at a time.
//
// The thread owns the registrar's port (`Comm1`) and the request mailbox. A caller (the
// station's worker, or the UI thread for the screen window) posts a request through one of the
// request functions below (each stores its parameters, resets its reply and signals its event)
// and, where it needs the answer, waits with waitReply(). The link thread never waits for the
// UI: what it shows (LinkUi) is posted to the UI thread in order, and what it asks of the
// port's owner (PortOwner: choose, remember or drop a port) is a direct call that the owner
// guards itself. Request events are served lowest index first.
//
// Buffers named in a request belong to the caller. The link thread receives into its own
// buffers and copies into the caller's only while the request is still current: a caller that
// gave up (abandon()) may free its buffer at once. Every length from the wire is checked
// against the buffer it goes into.
//
// openPort and closePort may be called from the owner on any thread (it serialises them); the
// link thread reads, writes, counts and purges. Construct, start, stop and finish on the UI
// thread.
//
// Three files: linkthread.cpp (its life, the mailbox, the loop and what it posts to the UI),
// linktransport.cpp (bytes on the line: clear, send, wait, receive) and linkexchanges.cpp
// (one handler per request).
#pragma once

#include "link/comm.h"
#include "link/linkevents.h"
#include "link/linkui.h"
#include "link/uisync.h"

#include "base/failuretexts.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ports {
struct Listing;
}

namespace devlink {

class LinkState;

// The computer's clock as the registrar's clock is set from it: the request is built at a
// moment chosen on this clock and carries its second. Tests put in a clock they control, since
// on a loaded machine the moment a request reaches the other end of the line says little about
// the moment it was built.
struct ClockCalls
{
    int64_t (*nowMs)(); // milliseconds since the epoch
    void (*sleepMs)(int ms);
};
void setClockCalls(const ClockCalls *calls); // nullptr: the system's own
const ClockCalls &systemClockCalls();

// What the link thread asks of whoever chooses ports. Each is called on the link thread; the
// owner guards the port lists and the settings file it touches, and posts what it shows.
class PortOwner
{
public:
    virtual ~PortOwner() = default;
    // After a port listing: store new mappings, then choose and open a port.
    virtual void choosePort(const ports::Listing &listing) = 0;
    // After an accepted version reply: the open port goes first in the remembered list.
    virtual void rememberPort() = 0;
    // A write went nowhere: the port is closed and the ports are listed again.
    virtual void portLost() = 0;
    // A listing and the choice after it ended (before its reply is signalled).
    virtual void listingHandled() {}
};

class TLinkThread
{
public:
    enum Result { Ok = 0, NoAnswer = 1, Cancelled = 2, PortClosed = 3, CheckFailed = 4 };
    // Reply events; version and key requests have none.
    enum Reply { ComPortListCreated, HeaderReaded, DataReadedEvent, DateTimeSynchronized, ScrReadedEvent };
    static constexpr int kReplyCount = ScrReadedEvent + 1;

    // A receive wait gives up after this long without a new byte.
    static constexpr int kSilenceMs = 2500;
    // A version reply of exactly 8 bytes that form a good LCD reply is taken as LCD once this
    // long passes without a ninth byte. Anything else waits for a TFT reply's end (its zero
    // byte or 31 bytes) or for the silence limit, so a TFT reply however slowly it trickles is
    // never counted as an LCD one.
    static constexpr int kVersionSettleMs = 20;
    // A read of the port returns what came within this long (the link counts the waiting
    // bytes before it reads, so a read rarely waits at all).
    static constexpr int kPortReadTimeoutMs = 2000;
    // Before a version request the line must have been quiet this long: a registrar may still
    // be sending the reply of a program that was killed, and those bytes would garble the
    // version reply.
    static constexpr int kLineSettleMs = 200;
    // The registrar gets this long on a freshly opened line (RTS cleared) before the version
    // request: the version request served first waits out the rest of it.
    static constexpr int kVersionDelayMs = 205;
    // A version reply that is garbled after a quiet line is asked again this many times in all
    // before the registrar counts as not answering; garbled replies after a line that still
    // carried bytes, at most kVersionAttemptsInAll.
    static constexpr int kVersionAttempts = 3;
    static constexpr int kVersionAttemptsInAll = 10;

    // mainIniPath is a snapshot of where the ports are configured: the thread lists them with
    // a settings object of its own on that file.
    TLinkThread(LinkState &state, LinkUi &ui, PortOwner &owner, QString mainIniPath);
    ~TLinkThread();
    TLinkThread(const TLinkThread &) = delete;
    TLinkThread &operator=(const TLinkThread &) = delete;

    void start();
    // The window is closing: nothing more is posted to it, and the thread ends once the
    // request in hand is done (the cancel flag and a closed port end that quickly).
    void stop();
    // Waits up to ms for the thread to end, then joins it.
    bool finish(int ms);
    // Runs fn on the UI thread after everything the link posted before (at once when called
    // there); dropped after stop(). The port's owner shows its texts through this.
    void toUi(std::function<void()> fn) { m_post.post(std::move(fn)); }
    bool running() const { return m_thread.joinable() && !m_ended; }

    // The port, UI thread. openPort() sets the device path, opens it with the registrar's line
    // settings and clears RTS; a missing or busy device leaves it closed (false).
    bool openPort(const QString &path);
    void closePort();
    bool portEnabled() const { return m_port.Enabled(); }
    // The last openPort() failed because the device refused this user.
    bool portDenied() const { return m_port.OpenDenied(); }

    // Requests, UI thread. A caller posts one request of a kind at a time and waits for its
    // reply (or abandons it) before the next.
    void requestPortList();                                 // reply ComPortListCreated
    void requestVersion();                                  // no reply: family and status texts
    void requestParameters();                               // DataReadedEvent on success only
    void requestPage(uint16_t page, uint8_t *buffer);       // 258 bytes; DataReadedEvent
    void requestSector(uint16_t sector, uint8_t *buffer);   // 4100 bytes; DataReadedEvent
    void requestHeader(uint16_t index, uint8_t *record);    // 92 bytes; HeaderReaded
    // The readings of process index from reading first: the 2-byte field, the 256-byte type
    // table and up to capacity bytes of records; DataReadedEvent.
    void requestReadings(uint16_t index, uint16_t first, uint8_t *field2, uint8_t *types, uint8_t *buffer,
                         uint32_t capacity);
    void requestClock();                                    // DateTimeSynchronized
    // LCD 1024 bytes, TFT 320 blocks of 480 bytes; ScrReadedEvent however the read ended.
    void requestScreen(uint8_t *buffer, uint32_t capacity);
    void requestKey(uint8_t key);                           // no reply: the lamp shows the echo

    // Waits up to ms for the reply; true when it came. The end of the thread ends the wait.
    // On the UI thread (the screen window) events are served meanwhile, and what the link
    // posted before its reply has been shown when it returns.
    bool waitReply(Reply reply, int ms);
    // The same wait without serving events on any thread (start-up's wait for the listing,
    // which needs nothing of the UI thread).
    bool waitReplyBlocking(Reply reply, int ms) { return m_replies[reply].wait(ms); }
    // UI thread: shows now what the link posted so far.
    void flushUi() { m_post.flush(); }
    bool onUiThread() const { return m_post.onUiThread(); }
    // The caller stops waiting; buffers it named are no longer used.
    void abandon();
    // The result code of the last page, sector, header or readings request.
    int lastResult() const { return m_mailbox.lastResult; }
    // Bytes of readings received so far by the current readings request.
    uint32_t bytesReceived() const { return m_mailbox.bytesReceived; }
    // The current screen read: TFT blocks received with a good checksum so far, and how the
    // read ended (Ok only for a whole screen whose every checksum was good).
    uint32_t screenBlocks() const { return m_mailbox.screenBlocks; }
    int screenResult() const { return m_mailbox.screenResult; }
    // The registrar's reply byte to the last clock request, -1 when none came.
    int clockReply() const { return m_mailbox.clockReply; }

private:
    enum Request {
        TerminateEvent = 0,
        CheckDeviceConnect,
        RdVersion,
        HeaderRd,
        ProcessDataRd,
        SyncDateTimeEvent,
        FlashPageRd,
        FlashSectorRd,
        ParamRdEvent,
        ScreenRdEvent,
        SendKeyCode,
    };
    static constexpr int kRequestCount = SendKeyCode + 1;

    // Written by the UI thread before it signals a request, read by the link thread. A request
    // carries the generation it was posted with; once the generation has moved on (abandon(),
    // or a newer request) its caller no longer waits for it and its buffers may be gone, so
    // its handler neither writes them nor signals a reply that a later wait would take for
    // its own. A request given up before its turn is not sent at all.
    struct Mailbox
    {
        std::mutex mutex;        // guards the fields below against a request posted meanwhile
        uint32_t generation = 0; // bumped by every request and by abandon()
        uint32_t posted[kRequestCount] = {}; // the generation each kind was last posted with

        uint16_t page = 0;
        uint8_t *pageBuf = nullptr;
        uint16_t sector = 0;
        uint8_t *sectorBuf = nullptr;
        uint16_t headerIndex = 0;
        uint8_t *headerBuf = nullptr;
        uint16_t procIndex = 0, firstReading = 0;
        uint8_t *field2 = nullptr;
        uint8_t *typeTable = nullptr;
        uint8_t *readings = nullptr;
        uint32_t readingsCapacity = 0;
        std::atomic<uint32_t> bytesReceived{0};
        uint8_t key = 0;
        uint8_t *screen = nullptr;
        uint32_t screenCapacity = 0;
        std::atomic<uint32_t> screenBlocks{0};
        std::atomic<int> screenResult{0};
        std::atomic<int> clockReply{-1};
        std::atomic<int> lastResult{0};
    };

    // UI thread, the mailbox locked: a new request of kind r, its reply reset; then its
    // fields, and (unlocked) post.
    void beginRequest(Request r, Reply reply);
    void post(Request r) { m_requests.set(r); }
    // Link thread, the mailbox locked: the generation of the request of kind r about to be
    // served, 0 when its caller gave it up before its turn.
    uint32_t liveGeneration(Request r) const;
    // Link thread: the end of a request, with its result in `slot` and its reply signalled,
    // unless its caller gave it up meanwhile.
    void endRequest(uint32_t generation, Reply reply, std::atomic<int> &slot, int result);

    void run();
    void serve(int request);

    // Handlers, link thread.
    void GetComPortList();
    void VersionRead();
    void ParametersRead();
    void PageRead();
    void SectorRead();
    void HeaderRead();
    void ReadingsRead();
    void ClockSet();
    void ScreenRead();
    void KeyCodeSend();

    // Helpers, link thread.
    void RdBufClear();
    // Discards what comes until the line has been silent for kLineSettleMs: Settled, with
    // `discarded` telling whether anything came; Busy when bytes still come after boundMs;
    // Cancelled on cancel or shutdown; PortClosed.
    enum class Settle { Settled, Busy, Cancelled, PortClosed };
    Settle settleLine(int64_t boundMs, bool &discarded);
    bool SendByte(const QByteArray &bytes);
    int receiveWait(int count);
    // The receive wait for replies larger than the terminal's input queue (4095 bytes on
    // Linux): takes bytes as they come into buffer, with the same silence, cancel and
    // closed-port rules.
    int receiveInto(uint8_t *buffer, int count);
    int receiveVersion(uint8_t *reply, int &n);
    // The three above without noting when the line last carried a reply.
    int waitForBytes(int count);
    int takeBytes(uint8_t *buffer, int count);
    int takeVersion(uint8_t *reply, int &n);
    // The registrar takes a new request only ms after its last reply: waits what is left of
    // that since the last receive ended (the caller's turn between two requests counts).
    void settleAfterReply(int ms);
    bool sleepUnlessCancelled(int ms);
    bool copyOut(uint32_t generation, uint8_t *dest, const uint8_t *src, size_t n);
    void setReply(Reply r) { m_replies[r].set(); }

    // Posted to the UI thread.
    void showStatus(const QString &text);
    void generalStatus(const QString &text);
    void reportFailure(failures::Handler name);
    // A red lamp stays at least kRedLampMs before the next colour is posted: the link thread
    // waits the rest of it, so the failure is seen whatever comes next.
    void setLamp(Lamp lamp);
    void lampBusy();
    void lampOk();
    void lampFailed();
    // The result, the lamp and the reply event that end a page, sector or readings request.
    void endDataRequest(uint32_t generation, int result);
    void lampRed();
    // "Link Error" and its kin, in a box that nothing waits for: the request ends at once and
    // the download that asked carries on (retries, or ends early for the next one to resume).
    void waitFailureMessage(int result);

    LinkState &m_state;
    LinkUi &m_ui;
    // When openPort() last opened the port (steady clock ticks), until the first settle uses it.
    std::atomic<int64_t> m_openedAt{0};
    PortOwner &m_owner;
    const QString m_mainIniPath;
    TComm m_port;
    UiPost m_post;
    std::chrono::steady_clock::time_point m_redSince{}; // link thread: when red was posted
    std::chrono::steady_clock::time_point m_receiveEnded{}; // link thread: the last receive's end
    Mailbox m_mailbox;
    LinkEvents m_requests;
    LinkEvent m_replies[kReplyCount];
    LinkEvent m_endedEvent;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
    uint16_t m_crc = 0x5AA5;
    QString m_status;
};

} // namespace devlink
