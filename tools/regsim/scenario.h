// The simulated registrar's contents: family, identity, memory geometry and processes.
#pragma once
#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>

namespace regsim {

enum class Family { Lcd, Tft };

struct Adapter
{
    uint8_t code = 0;      // BCD adapter number, as on the wire
    uint8_t offMask = 0;   // bit j set: sensor j+1 sends no value
    uint8_t types[8] = {138, 138, 138, 138, 138, 138, 138, 138};
};

// An error marker placed at one reading, or repeating every `every` readings from `reading` on.
struct ErrorPlacement
{
    int reading = 0;
    int every = 0;
    int channel = 0;   // position among the active channels
    uint32_t pattern = 0xFFFFFFFF;
};

struct Process
{
    uint16_t number = 1;
    QDateTime start;
    uint8_t periodCode = 0x0A;   // 10 s
    QVector<Adapter> adapters;
    int readings = 0;
    bool recording = false;
    int adapterPage = -1;        // LCD: -1 places it right after the previous process
    int headerDay = -1;          // day byte of the header when not the start's (a date that does not exist)
    QVector<ErrorPlacement> errors;

    int channels() const;
    // Record of reading k: one little-endian float (or marker) per active channel.
    void record(int k, uint8_t *out) const;
    uint32_t valueBits(int k, int channel) const;
    int periodSeconds() const;
};

struct LcdGeometry
{
    int lowestPage = 0;
    int firstHeaderPage = 1;
    int lastHeaderPage = 100;
    int firstDataPage = 101;
    int lastDataPage = 4095;
    int newestHeaderPage = -1;   // -1: the header pages fill from the first header page
    int firstAdapterPage = -1;   // adapter page of the oldest stored process; -1: first data page
};

struct Scenario
{
    Family family = Family::Lcd;
    QString firmwareDate = QStringLiteral("050319");   // LCD: DDMMYY
    QString versionText = QStringLiteral("TFT 2.1 \u211601234");
    bool versionUtf8 = false;                           // TFT text is sent in Windows-1251 unless set
    LcdGeometry lcd;
    QVector<Process> processes;                        // oldest first
    bool hasTemplate = false;
    Process newProcess;                                // template for processes started live
    double growEvery = 0;                               // seconds; 0 = only on command
    int growBy = 1;
    bool refuseClock = false;
    qint64 clockOffset = 0;                             // seconds the device clock runs ahead

    // Reads a scenario file; on failure returns false and sets `error`.
    static bool load(const QString &path, Scenario &out, QString &error);
    static bool parse(const QByteArray &json, Scenario &out, QString &error);
};

// Activity the sensor type suggests, so graphs of simulated data look like real ones.
float plausibleValue(uint8_t type, uint16_t process, int reading, int channel);

QByteArray encodeVersionText(const QString &text, bool utf8);

} // namespace regsim
