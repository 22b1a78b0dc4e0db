// The link thread's pacing, shared by its transport and its exchanges (private to src/link).
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace devlink {

struct ClockCalls;
// The clock setClockCalls() put in (the system's own unless a test put in another).
const ClockCalls &currentClockCalls();

namespace pacing {
// Between two looks at the input queue: a cancel or a closed port ends a wait within this.
constexpr int kPollMs = 1;
// Clearing the input queue: discard, give the rest of a late reply this long to arrive, and
// discard again, at most this many rounds (a registrar still sending is not waited for forever).
constexpr int kPurgeSettleMs = 250;
constexpr int kPurgeRounds = 10;
// The registrar takes a new request only a moment after its last reply: before an LCD page,
// a TFT sector and an LCD screen. The page's and the sector's count from the end of the last
// receive, so the time the caller took between two requests is part of them.
constexpr int kPageSettleMs = 5;
constexpr int kSectorSettleMs = 2;
constexpr int kLcdScreenSettleMs = 10;
// The clock request is built this long after the start of a second: the registrar takes the
// time sent as of the start of that second.
constexpr int kClockSendInSecondMs = 10;
// A TFT screen read stops after this many blocks that failed their check.
constexpr int kTftScreenFailures = 5;
// A readings block is waited for in steps of this many bytes, and whatever is waiting (up to
// the chunk) is taken at once.
constexpr int kReadingsWaitBytes = 1024;
constexpr size_t kReadingsChunk = 64 * 1024;

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
inline const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }
} // namespace pacing

} // namespace devlink
