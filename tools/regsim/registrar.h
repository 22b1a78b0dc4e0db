// The simulated registrar: its memory, its replies to requests and its live changes.
// No I/O here; the program around it moves bytes between this and the pseudo-terminal.
#pragma once
#include "panel.h"
#include "scenario.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVector>
#include <optional>

namespace regsim {

class Registrar
{
public:
    explicit Registrar(const Scenario &s);
    // Lays out the memory; false when the processes do not fit the data ring.
    bool build(QString &error);

    // Appends request bytes and answers every complete request, in order; a request
    // with no reply (unknown, wrong complement, out of range) yields nothing.
    QVector<QByteArray> feed(const QByteArray &bytes);
    bool hasPartialRequest() const { return !m_in.isEmpty(); }
    void discardPartialRequest() { m_in.clear(); }
    quint64 requestsServed() const { return m_requests; }

    bool grow(int n, QString &error);
    bool finish(QString &error);
    bool startProcess(QString &error);
    void setRefuseClock(bool on) { m_scenario.refuseClock = on; }
    bool refuseClock() const { return m_scenario.refuseClock; }
    bool recording() const { return !m_procs.isEmpty() && m_procs.last().recording; }

    // A fault that stays on one address until cleared: every reply to that page (LCD),
    // sector (TFT), screen block (TFT) or header index (TFT), or to every set-clock request, is dropped or has a
    // byte inverted.
    enum class FaultKind { Page, Sector, Block, Clock, Header };
    void setFault(FaultKind kind, int number, bool drop) { m_fault = Fault{kind, number, drop}; }
    void clearFault() { m_fault.reset(); }

    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; }
    void setScreenPattern(bool on) { m_panel.setPattern(on); m_tftScreen.clear(); }
    // The exact bytes served by page and sector requests: LCD pages 0-4095 as flash; TFT
    // sectors 0-2047 as flash and 2048-2079 as EEPROM (empty for LCD).
    QByteArray flashImage();
    QByteArray eepromImage();

    QJsonObject state() const;
    const QVector<Process> &processes() const { return m_procs; }   // oldest first
    QDateTime deviceNow() const;

private:
    std::optional<QByteArray> answer(const QByteArray &req);
    QByteArray lcdVersion() const;
    QByteArray lcdParameters() const;
    QByteArray tftVersion() const;
    QByteArray tftParameters() const;
    QByteArray header(const Process &p, int firstPage) const;
    QByteArray typeTable(const Process &p) const;
    QByteArray tftReadings(const Process &p, int first) const;
    QByteArray tftSector(int sector);
    PanelContext panelContext() const;

    int nextData(int page, int steps = 1) const;
    int nextHeader(int page, int steps = 1) const;
    int dataPagesOf(const Process &p) const;
    bool layout(QString &error);   // LCD: recomputes pages and rewrites the image
    void writeRecords(int i, int from, int to);
    void dropOldest();

    Scenario m_scenario;
    QVector<Process> m_procs;
    QByteArray m_in;
    quint64 m_requests = 0;
    qint64 m_clockOffset = 0;    // seconds the device clock runs ahead of this computer
    int m_clockRequests = 0, m_clockSets = 0;
    QDateTime m_lastClock;       // the date-time of the last set-clock request
    qint64 m_lastClockAtMs = 0;  // this computer's time when it arrived (ms since the epoch)

    struct Fault
    {
        FaultKind kind;
        int number;
        bool drop;
    };
    std::optional<Fault> m_fault;
    // The reply after the fault on its address, if any: nothing when dropped.
    std::optional<QByteArray> faulted(FaultKind kind, int number, QByteArray reply) const;

    // LCD memory model
    QByteArray m_image;          // 4096 x 256
    int m_newestHeader = 0;
    int m_firstAdapter = 0;
    QVector<int> m_headerPage, m_adapterPage;

    // TFT flash contents, built on demand
    QByteArray m_flash;
    bool m_flashValid = false;
    QVector<int> m_flashSector;

    Panel m_panel;
    QByteArray m_tftScreen;      // one picture serves a whole 320-block read
};

} // namespace regsim
