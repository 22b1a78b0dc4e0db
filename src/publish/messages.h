// The messages a registrar's readings travel in between a publisher and its consumers (our
// collector, dashboards, time-series databases): JSON under "<prefix>/<device>/…". The
// encoder writes them from the archive; the decoder is the collector's and trusts nothing:
// every field is checked, sizes are bounded, and a batch is refused with the reason unless
// the records it rebuilds are exactly the ones that were published.
#pragma once

#include "archive/adapters.h"
#include "archive/naming.h"
#include "measure/units.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace publish {

// Readings in one batch; values a reading (32 adapters of 8 sensors); readings a process may
// hold (far beyond any registrar's memory: an index past it is a forged or broken message).
constexpr int kMaxBatch = 1000;
constexpr int kMaxChannels = archive::kMaxAdapters * archive::kSensorsPerAdapter;
constexpr qint64 kMaxReadings = qint64(1) << 26;
constexpr qsizetype kMaxMessageBytes = 8 * 1024 * 1024;
// The longest device id that becomes a topic level and a folder name.
constexpr int kMaxDeviceLength = 64;

// A process as its parameters describe it: what a collector needs to write the same
// parameters again, and what a consumer needs to read the values.
struct ProcessInfo
{
    QString name; // base name, "YYMMDD_HHMM"
    archive::StartStamp start;
    uint8_t periodCode = 0;
    bool recording = false;
    int number = 0;
    qint64 readings = 0; // Point
    std::vector<archive::AdapterEntry> adapters; // ascending code, as the parameters list them

    int channels() const; // values a reading
    int recordBytes() const { return channels() * 4; }
    // Equal parameters except the count of readings and whether it still records.
    bool sameLayout(const ProcessInfo &o) const;
    // Every key the parameters file holds about the readings, as one text (to notice a change).
    QByteArray fingerprint() const;
};

// The process of a parameters file; nothing with the reason when its keys do not describe one.
std::optional<ProcessInfo> readProcessInfo(const QString &iniPath, QString *error = nullptr);
// Seconds between readings of a period code.
int periodSeconds(uint8_t periodCode);
// The time of reading `index` as ISO 8601 without a zone (the registrar's clock).
QString readingTime(const archive::StartStamp &start, uint8_t periodCode, qint64 index);

// Consecutive readings [first, first + count) of one process, as the readings file stores them.
struct Batch
{
    QString device;
    ProcessInfo process;
    qint64 first = 0;
    QByteArray records; // count × channels × 4 bytes, little-endian bit patterns
    int count() const;
};

// A line of the per-reading bounds check, as the warnings window shows it, and its parts.
struct Warning
{
    QString process;  // base name; empty when not known
    QString kind;     // "below", "above", "sensor-error", "row-error", "cap"
    QString text;     // the whole line
    QString time;     // ISO 8601 of the reading, empty when the line has none
};

QByteArray encodeStatus(const QString &device, bool online, const QString &version);
QByteArray encodeProcesses(const QString &device, const std::vector<ProcessInfo> &processes);
// Values in base units and in the display units of `choice`; error readings as null, their
// bit patterns listed under "patterns" (with those of negative zeros, which JSON cannot carry).
QByteArray encodeBatch(const Batch &batch, const units::Choice &choice);
QByteArray encodeWarning(const QString &device, const Warning &warning);

// A collector that misses readings (a broker that died before it delivered them) asks the
// publisher to send a process again from an index; the publisher goes back to the last mark
// at or before it.
struct ResendRequest
{
    QString process;
    qint64 from = 0;
};
QByteArray encodeResend(const ResendRequest &r);
std::optional<ResendRequest> decodeResend(const QByteArray &payload);

// The collector's decoder; nothing with the reason (one line) when the message is refused.
std::optional<Batch> decodeBatch(const QByteArray &payload, QString *error);

// What a device lists under "…/processes", as strictly checked as a batch.
struct ProcessList
{
    QString device;
    std::vector<ProcessInfo> processes;
};
// Processes a list may name: far beyond what a registrar's memory holds.
constexpr int kMaxListed = 4096;
std::optional<ProcessList> decodeProcesses(const QByteArray &payload, QString *error);

// Topics. A device id becomes one topic level: it must not hold '/', '+', '#', a control
// character, nor be "." or "..", since it is also a folder name on the collector's side.
bool validDevice(const QString &device);
bool validProcessName(const QString &name);
enum class TopicKind { Status, Processes, Readings, Warnings, Resend };
QString topic(const QString &prefix, const QString &device, TopicKind kind, const QString &process = QString());
struct ParsedTopic
{
    TopicKind kind;
    QString device, process;
};
std::optional<ParsedTopic> parseTopic(const QString &prefix, const QString &topic);

} // namespace publish
