// What is known about the connected registrar, shared by the UI thread and the link thread.
//
// The link thread writes the version and parameters here; the UI thread (port selection, the
// download) reads them. family() is published last, after the rest of a version reply is
// stored, so a reader that sees LCD or TFT also sees the matching device id and version text.
//
// The busy flag keeps the operations that move much data over the link from overlapping:
// downloads, memory dumps and screen reads, whichever thread runs them. It is held through a
// BusyGuard, so every way out of an operation clears it.
#pragma once

#include "link/protocol.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace devlink {

// What holds the busy flag.
enum class Operation { None, Download, Dump, Screen };

class LinkState
{
public:
    proto::Family family() const { return m_family; }
    void setFamily(proto::Family f) { m_family = f; }
    bool connected() const { return m_family != proto::Family::None; }

    // The last accepted version reply: device id ("LCD050319", "TFT№01234"), the registrar's
    // part of the version text, the packed LCD firmware date.
    proto::VersionInfo version() const;
    void setVersion(const proto::VersionInfo &v);
    QString deviceId() const { return version().deviceId; }

    // Parameters of the last successful parameters request of each family.
    proto::LcdParams lcdParams() const;
    void setLcdParams(const proto::LcdParams &p);
    int tftProcessCount() const { return m_tftCount; }
    void setTftProcessCount(int n) { m_tftCount = n; }

    // Set by the cancel button and at shutdown; cleared by opening a port and each download.
    std::atomic<bool> cancel{false};
    // Set with `cancel` when nobody pressed Cancel (a window closed during its read): the
    // request ends without the "Cancel button pressed" box. Taken by that request; its
    // operation clears it when it ends.
    std::atomic<bool> cancelQuietly{false};
    // Set by an accepted version reply; the download reports its outcome while it is set.
    std::atomic<bool> announce{false};
    // Number of the open port, 0 when none.
    std::atomic<int> openPort{0};
    // The link thread is waiting for the line to fall silent before it asks for the version
    // (a registrar still sending an earlier program's reply): a wait for the registrar to
    // answer does not run out meanwhile.
    std::atomic<bool> lineSettling{false};

    // The busy flag. Hold it through BusyGuard.
    Operation busyWith() const { return m_busy; }
    bool busy() const { return m_busy != Operation::None; }
    // Runs once, right after the flag is next cleared, on the thread that clears it (a
    // download refused meanwhile starts then); at once when it was cleared already. A later
    // call replaces an earlier one that has not run.
    void whenFree(std::function<void()> run)
    {
        {
            std::lock_guard g(m_mutex);
            if (m_busy != Operation::None) {
                m_whenFree = std::move(run);
                return;
            }
        }
        run();
    }

private:
    friend class BusyGuard;
    std::atomic<Operation> m_busy{Operation::None};
    std::function<void()> m_whenFree; // under m_mutex

    std::atomic<proto::Family> m_family{proto::Family::None};
    std::atomic<int> m_tftCount{0};
    mutable std::mutex m_mutex;
    proto::VersionInfo m_version;
    proto::LcdParams m_lcd;
};

// Holds the busy flag for one operation when it is free; clears it when it goes out of scope.
class BusyGuard
{
public:
    BusyGuard(LinkState &state, Operation op) : m_state(state)
    {
        Operation none = Operation::None;
        m_held = state.m_busy.compare_exchange_strong(none, op);
    }
    ~BusyGuard()
    {
        if (!m_held)
            return;
        std::function<void()> run;
        {
            std::lock_guard g(m_state.m_mutex);
            m_state.m_busy = Operation::None;
            run = std::exchange(m_state.m_whenFree, nullptr);
        }
        if (run)
            run();
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;
    explicit operator bool() const { return m_held; }

private:
    LinkState &m_state;
    bool m_held;
};

// The general status of a start refused because the busy flag is held.
QString busyRefusalText();

inline proto::VersionInfo LinkState::version() const
{
    std::lock_guard g(m_mutex);
    return m_version;
}
inline void LinkState::setVersion(const proto::VersionInfo &v)
{
    std::lock_guard g(m_mutex);
    m_version = v;
}
inline proto::LcdParams LinkState::lcdParams() const
{
    std::lock_guard g(m_mutex);
    return m_lcd;
}
inline void LinkState::setLcdParams(const proto::LcdParams &p)
{
    std::lock_guard g(m_mutex);
    m_lcd = p;
}

} // namespace devlink
