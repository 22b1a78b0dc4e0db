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
