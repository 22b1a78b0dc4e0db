// The link thread: every exchange with the registrar runs here, one request at a time.
//
// The UI thread fills the mailbox, signals a request event and, where it needs the answer,
// waits for the reply event with waitPumping(). The link thread reports through synchronised
// calls onto the UI thread (LinkUi via UiSync). Request events are served lowest index first.
//
// Buffers named in the mailbox belong to the caller. The link thread receives into its own
// buffers and copies into the caller's only while the request is still current: a caller that
// gave up (abandon()) may free its buffer at once. Every length from the wire is checked
// against the buffer it goes into.
#pragma once

#include "link/linkevents.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class DeviceLink;

class TLinkThread
{
public:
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
    enum Result { Ok = 0, NoAnswer = 1, Cancelled = 2, PortClosed = 3, CheckFailed = 4 };

    // A receive wait gives up after this long without a new byte.
    static constexpr int kSilenceMs = 2500;
    // A version reply of exactly 8 bytes that form a good LCD reply is taken as LCD once this
    // long passes without a ninth byte. Anything else waits for a TFT reply's end (its zero
    // byte or 31 bytes) or for the silence limit, so a TFT reply however slowly it trickles is
    // never counted as an LCD one.
    static constexpr int kVersionSettleMs = 20;

    struct Mailbox
    {
        std::mutex mutex;        // guards the copy into caller buffers against abandon()
        uint32_t generation = 0; // bumped by every request and by abandon()

        uint16_t page = 0;
        uint8_t *pageBuf = nullptr;      // 258 bytes
        uint16_t sector = 0;
        uint8_t *sectorBuf = nullptr;    // 4100 bytes
        uint16_t headerIndex = 0;
        uint8_t *headerBuf = nullptr;    // 92 bytes
        uint16_t procIndex = 0, firstReading = 0;
        uint8_t *field2 = nullptr;       // 2 bytes
        uint8_t *typeTable = nullptr;    // 256 bytes
        uint8_t *readings = nullptr;
        uint32_t readingsCapacity = 0;
        std::atomic<uint32_t> bytesReceived{0};
        uint8_t key = 0;
        uint8_t *screen = nullptr;       // LCD 1024 bytes, TFT 320 blocks of 480 bytes
        uint32_t screenCapacity = 0;
        std::atomic<int> lastResult{0};
    };

    explicit TLinkThread(DeviceLink &link);
    ~TLinkThread();

    void start();
    void signal(Request r) { m_requests.set(r); }
    // UI thread: starts a request of the mailbox (call before filling and signalling).
    uint32_t beginRequest();
    // UI thread: the caller stops waiting; buffers named in the mailbox are no longer used.
    void abandon();
    // UI thread: waits (processing events) up to ms for the thread to end, then joins it.
    bool finish(int ms);
    bool running() const { return m_thread.joinable() && !m_ended; }

    Mailbox mailbox;
    LinkEvent ComPortListCreated, HeaderReaded, DataReadedEvent, DateTimeSynchronized, ScrReadedEvent;

private:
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
    bool SendByte(const QByteArray &bytes);
    int receiveWait(int count);
    // The receive wait for replies larger than the terminal's input queue (4095 bytes on
    // Linux): takes bytes as they come into buffer, with the same silence, cancel and
    // closed-port rules.
    int receiveInto(uint8_t *buffer, int count);
    int receiveVersion(uint8_t *reply, int &n);
    bool sleepUnlessCancelled(int ms);
    bool copyOut(uint32_t generation, uint8_t *dest, const uint8_t *src, size_t n);

    // Synchronised calls.
    void showStatus(const QString &text);
    void generalStatus(const QString &text);
    void lampBusy();
    void lampOk();
    void lampFailed();
    // The result, the lamp and the reply event that end a page, sector or readings request.
    void endDataRequest(int result);
    void lampRed();
    void waitFailureMessage(int result);

    DeviceLink &m_link;
    LinkEvents m_requests;
    LinkEvent m_endedEvent;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
    uint16_t m_crc = 0x5AA5;
    QString m_status;
};
