// Auto-reset events between the link thread and the threads that ask it.
//
// `LinkEvents` is a set of up to 32 auto-reset events; waitAny() takes the lowest signalled one,
// which gives the request priority order. `LinkEvent` is one such event (the reply events).
// A wait for the link thread is a plain blocking wait, on a job's thread (never the UI
// thread's), that the end of the link thread also ends (abort()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace devlink {

class LinkEvents
{
public:
    void set(int index);
    void reset(int index);
    // Takes the lowest signalled event; -1 when none came within ms (ms < 0: no limit).
    int waitAny(int ms = -1);
    // Takes event `index` when it is signalled; false when not within ms (0: just a test) or
    // once abort() was called.
    bool wait(int index, int ms);
    // Nothing will signal these events any more (the link thread ended): every wait returns.
    void abort();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint32_t m_bits = 0;
    bool m_aborted = false;
};

class LinkEvent
{
public:
    void set() { m_events.set(0); }
    void reset() { m_events.reset(0); }
    bool wait(int ms) { return m_events.wait(0, ms); }
    void abort() { m_events.abort(); }

private:
    LinkEvents m_events;
};

} // namespace devlink
