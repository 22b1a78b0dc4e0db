#include "link/linkprocedures.h"

#include "link/linkstate.h"
#include "link/linkthread.h"
#include "base/prompter.h"

#include <exception>

int LinkProc::memoryRead(int request, uint16_t number, uint8_t *buffer, const char *name)
{
    try {
        auto &mb = m_thread.mailbox;
        int result = TLinkThread::NoAnswer;
        for (int attempt = 0; attempt < kPageAttempts; ++attempt) {
            if (!m_thread.running())
                return TLinkThread::PortClosed;
            m_thread.beginRequest();
            if (request == TLinkThread::FlashPageRd) {
                mb.page = number;
                mb.pageBuf = buffer;
            } else {
                mb.sector = number;
                mb.sectorBuf = buffer;
            }
            mb.lastResult = 0;
            m_thread.DataReadedEvent.reset();
            m_thread.signal(TLinkThread::Request(request));
            if (waitPumping(m_thread.DataReadedEvent, kPageWaitMs) != 0) {
                m_thread.abandon();
                result = TLinkThread::NoAnswer; // a missing reply is a failure, never a success
                continue;
            }
            result = mb.lastResult;
            if (result <= TLinkThread::Cancelled)
                return result;
        }
        return result;
    } catch (const std::exception &) {
        reportException(QStringLiteral("Exception in LinkProc::%1()").arg(QLatin1String(name)));
        return TLinkThread::NoAnswer;
    }
}

int LinkProc::FlashPageRd(uint16_t page, uint8_t *buffer)
{
    return memoryRead(TLinkThread::FlashPageRd, page, buffer, "FlashPageRd");
}

int LinkProc::FlashSectorRd(uint16_t sector, uint8_t *buffer)
{
    return memoryRead(TLinkThread::FlashSectorRd, sector, buffer, "FlashSectorRd");
}

bool LinkProc::HeaderRd(uint16_t index, uint8_t *record)
{
    if (!m_state.connected() || !m_thread.running())
        return false;
    auto &mb = m_thread.mailbox;
    m_thread.beginRequest();
    mb.headerIndex = index;
    mb.headerBuf = record;
    mb.lastResult = 0;
    m_thread.HeaderReaded.reset();
    m_thread.signal(TLinkThread::HeaderRd);
    if (waitPumping(m_thread.HeaderReaded, kHeaderWaitMs) != 0) {
        m_thread.abandon();
        return false;
    }
    return mb.lastResult == 0;
}

LinkProc::DataResult LinkProc::ProcessDataRd(uint16_t index, uint16_t first, uint8_t *field2, uint8_t *types,
                                             uint8_t *buffer, uint32_t capacity)
{
    DataResult out;
    if (!m_state.connected() || !m_thread.running())
        return out;
    auto &mb = m_thread.mailbox;
    m_thread.beginRequest();
    mb.procIndex = index;
    mb.firstReading = first;
    mb.field2 = field2;
    mb.typeTable = types;
    mb.readings = buffer;
    mb.readingsCapacity = capacity;
    mb.bytesReceived = 0;
    mb.lastResult = 0;
    m_thread.DataReadedEvent.reset();
    m_thread.signal(TLinkThread::ProcessDataRd);
    // A block takes as long as its bytes need on the line (a minute for 240 kB at 38400 baud),
    // so the wait goes on while bytes keep arriving; only a link that stopped moving ends it.
    uint32_t seen = 0;
    for (;;) {
        if (waitPumping(m_thread.DataReadedEvent, m_dataWaitMs) == 0)
            break;
        const uint32_t now = mb.bytesReceived;
        if (now == seen) {
            m_thread.abandon();
            return out;
        }
        seen = now;
    }
    out.bytes = mb.bytesReceived;
    out.result = mb.lastResult;
    return out;
}

bool LinkProc::ParamRd()
{
    for (int attempt = 0; attempt < kParamAttempts; ++attempt) {
        if (!m_state.connected() || !m_thread.running())
            return false;
        m_thread.DataReadedEvent.reset();
        m_thread.signal(TLinkThread::ParamRdEvent);
        if (waitPumping(m_thread.DataReadedEvent, kParamWaitMs) == 0)
            return true;
    }
    return false;
}

void LinkProc::VersionRd() { m_thread.signal(TLinkThread::RdVersion); }

void LinkProc::KeyCodeSend(uint8_t key)
{
    m_thread.mailbox.key = key;
    m_thread.signal(TLinkThread::SendKeyCode);
}

bool LinkProc::SyncDateTime()
{
    m_thread.DateTimeSynchronized.reset();
    m_thread.signal(TLinkThread::SyncDateTimeEvent);
    return waitPumping(m_thread.DateTimeSynchronized, 5000) == 0;
}

bool LinkProc::ScreenRd(uint8_t *buffer, uint32_t capacity)
{
    m_thread.beginRequest();
    m_thread.mailbox.screen = buffer;
    m_thread.mailbox.screenCapacity = capacity;
    m_thread.ScrReadedEvent.reset();
    m_thread.signal(TLinkThread::ScreenRdEvent);
    if (waitPumping(m_thread.ScrReadedEvent, 60000) != 0) {
        m_thread.abandon();
        return false;
    }
    return true;
}
