// Requests of the UI thread to the link thread: post a request, wait for its reply while
// processing events, retry where the registrar's rules say so. Each returns the request's
// result code (TLinkThread::Result) or tells whether the reply came; a failure inside shows
// "Exception in LinkProc::<name>()".
// UI thread only; a caller must not post a second request of the same kind before the first
// returned (the download keeps itself to one at a time).
#pragma once

#include "link/linkthread.h"

#include <cstdint>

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
    // The clock request first sleeps to the next whole second, then takes one byte.
    static constexpr int kClockWaitMs = 5000;
    // A TFT screen is 320 block exchanges; the whole read gets this long.
    static constexpr int kScreenWaitMs = 60000;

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
    void KeyCodeSend(uint8_t key);
    // TFT clock setting; true when the request was served (its outcome is in the status).
    bool SyncDateTime();
    // Screen image: LCD 1024 bytes, TFT 320 x 480 bytes; true when the reply event came.
    bool ScreenRd(uint8_t *buffer, uint32_t capacity);

private:
    using Post = void (TLinkThread::*)(uint16_t number, uint8_t *buffer);
    int memoryRead(Post post, uint16_t number, uint8_t *buffer, const char *name);

    TLinkThread &m_thread;
    LinkState &m_state;
    int m_dataWaitMs = kDataWaitMs;
};

} // namespace devlink
