// Requests to the link thread: post a request, wait for its reply, retry where the registrar's
// rules say so. Each returns the request's result code (TLinkThread::Result) or tells whether
// the reply came; a failure inside shows "Exception in LinkProc::<name>()".
// Called by the station's jobs (plain blocking waits) or by the screen window on the UI thread
// (whose waits serve events); a caller must not post a second request of the same kind before
// the first returned (the download keeps itself to one at a time).
#pragma once

#include "base/failuretexts.h"
#include "link/linkthread.h"

#include <cstdint>
#include <functional>

namespace devlink {

class LinkState;

class LinkProc
{
public:
    LinkProc(TLinkThread &thread, LinkState &state) : m_thread(thread), m_state(state) {}

    static constexpr int kPageAttempts = 6;
    // Each attempt at a page or sector waits this long for its reply; a reply that did not
    // come counts as a failed attempt.
    static constexpr int kPageWaitMs = 5000;
    static constexpr int kHeaderWaitMs = 5000;
    static constexpr int kDataWaitMs = 30000; // without a single new byte of the block
    static constexpr int kParamAttempts = 5;
    static constexpr int kParamWaitMs = 5000;
    // The clock command waits this long for the clock request to end;
    // its outcome shows in the general status whenever it comes.
    static constexpr int kClockWaitMs = 2000;
    // The clock request at its longest: clearing the input queue (2.5 s), the wait for the next
    // second (1.01 s) and the reply's silence limit (2.5 s), with room to spare.
    static constexpr int kClockExchangeMs = 7000;
    // An LCD screen read gets this long in all; a TFT read (320 block exchanges, 40 s at
    // 38400 baud) goes on while blocks keep coming and gives up after this long without one.
    static constexpr int kScreenWaitMs = 5000;
    // A TFT read reports its block count at least this often.
    static constexpr int kScreenProgressMs = 100;
    // After a key code, the registrar gets this long to redraw before its screen is read.
    static constexpr int kKeyRedrawMs = 150;

    // LCD memory page into buffer (258 bytes: 256 data bytes and the checksum). Up to six
    // attempts; 0, 1 and 2 end at once; 3, 4 or no reply try again.
    int FlashPageRd(uint16_t page, uint8_t *buffer);
    // TFT memory sector into buffer (4100 bytes), the same attempts.
    int FlashSectorRd(uint16_t sector, uint8_t *buffer);
    // TFT process header (92 bytes); one attempt; false at once with no registrar.
    bool HeaderRd(uint16_t index, uint8_t *record);
    struct DataResult
    {
        uint32_t bytes = 0;
        int result = TLinkThread::NoAnswer;
    };
    // TFT readings of process `index` from reading `first`: the 2-byte field, the type table
    // (256 bytes) and up to `capacity` bytes of records. A declared count above capacity ends
    // the request as a failed check (result 4) without reading it.
    DataResult ProcessDataRd(uint16_t index, uint16_t first, uint8_t *field2, uint8_t *types, uint8_t *buffer,
                             uint32_t capacity);
    // Parameters of the connected registrar into LinkState; up to five attempts.
    bool ParamRd();
    // How long a readings block may go without a new byte before the wait gives up (tests
    // shorten it to show that a long block is still taken whole).
    void setDataWaitMs(int ms) { m_dataWaitMs = ms; }
    // Version request; no reply event: the outcome is the family and the status texts.
    void VersionRd();
    // The key code to the registrar; no reply: the lamp shows whether the echo came.
    void KeyCodeSend(uint8_t key);
    // The clock request posted without waiting for it (the automatic setting after a
    // connection): its outcome shows in the general status and the lamp.
    void requestClock();
    // TFT clock setting: waits up to waitMs for the request to end.
    // The registrar's reply byte, or -1 when none came in that time (the status texts and
    // the lamp tell the user either way).
    int SyncDateTime(int waitMs = kClockWaitMs);
    // Screen image into buffer (LCD 1024 bytes, TFT 320 x 480 bytes). Returns the read's
    // result code: Ok only for a whole screen with every checksum good; anything else leaves
    // the buffer's contents undefined. progress gets the TFT block count while the read goes on.
    int ScreenRd(uint8_t *buffer, uint32_t capacity, const std::function<void(int blocks)> &progress = {});

private:
    using Post = void (TLinkThread::*)(uint16_t number, uint8_t *buffer);
    int memoryRead(Post post, uint16_t number, uint8_t *buffer, failures::Handler name);

    TLinkThread &m_thread;
    LinkState &m_state;
    int m_dataWaitMs = kDataWaitMs;
};

} // namespace devlink
