/*
 * Encodes and decodes the JSON messages of the publish topics, and builds and parses topic names.
 * processJson and encodeBatch build outgoing messages from ProcessInfo and Batch. Incoming
 * messages pass through messageObject, the strict Fields reader and processFromJson, which require
 * every redundant field to agree before a ProcessInfo or Batch is returned. The redundant fields
 * are the period text, code and seconds, the sensors against the adapters, and the times against
 * the start and period. Readings travel as little-endian 32-bit float patterns in Batch::records.
 * JSON carries them as numbers, and error markers and negative zero are listed by pattern, so
 * decodeBatch rebuilds the exact bytes. readProcessInfo reads the same description from an archive
 * parameters file.
 */
#include "messages.h"

#include "archive/procfile.h"
#include "archive/prockeys.h"
#include "base/inifile.h"
#include "measure/sensortypes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <set>

namespace publish {
namespace {

const QString kOnline = QStringLiteral("online");
const QString kOffline = QStringLiteral("offline");
// A JSON number has no negative zero: its sign travels as a pattern, as error readings do.
constexpr uint32_t kNegativeZero = 0x80000000u;

// The false is discarded by a comma expression in each caller, which then returns std::nullopt.
bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Index 0 gives the start itself, whatever the period.
QString startText(const archive::StartStamp &s) { return readingTime(s, 0, 0); }

// Each adapter's types list stops at the first entry that is not a sensor type. The sensors list
// holds only active slots, in adapter then slot order, with slots numbered from 1. processFromJson
// and decodeBatch rely on that order.
QJsonObject processJson(const ProcessInfo &p)
{
    QJsonArray adapters;
    QJsonArray sensors;
    for (const archive::AdapterEntry &a : p.adapters) {
        QJsonArray types;
        for (uint8_t t : a.types) {
            if (!archive::isSensorType(t))
                break;
            types.append(int(t));
        }
        adapters.append(QJsonObject{{"code", int(a.code)}, {"off", int(a.offMask)}, {"types", types}});
        for (int s = 0; s < archive::kSensorsPerAdapter; ++s)
            if (a.active(s)) {
                const uint8_t type = a.types[size_t(s)];
                sensors.append(QJsonObject{{"adapter", int(a.code)},
                                           {"sensor", s + 1},
                                           {"type", int(type)},
                                           {"typeName", measure::GetGaugeTypeName(type)},
                                           {"unit", measure::GetGaugeDimension(type)}});
            }
    }
    return QJsonObject{{"name", p.name},
                       {"start", startText(p.start)},
                       {"period", archive::periodText(p.periodCode)},
                       {"periodCode", int(p.periodCode)},
                       {"periodSeconds", periodSeconds(p.periodCode)},
                       {"recording", p.recording},
                       {"number", p.number},
                       {"readings", double(p.readings)},
                       {"adapters", adapters},
                       {"sensors", sensors}};
}

// Strict reading of a JSON object: each field asked for once, of its type and range; the
// object may hold no other field.
class Fields
{
public:
    Fields(const QJsonObject &o, QString where) : m_o(o), m_where(std::move(where)) {}
    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // The name is marked seen even when it is missing or mistyped, so finish does not also call it
    // unknown. After any failure, take returns a null value, so callers can take every field and
    // check ok once.
    QJsonValue take(const char *name, QJsonValue::Type type)
    {
        const QString key = QString::fromLatin1(name);
        m_seen.insert(key);
        const QJsonValue v = m_o.value(key);
        if (v.isUndefined())
            fail(QStringLiteral("no \"%1\"").arg(key));
        else if (v.type() != type)
            fail(QStringLiteral("\"%1\" is not a %2").arg(key, typeName(type)));
        return ok() ? v : QJsonValue();
    }
    QString string(const char *name, int maxLength)
    {
        const QString s = take(name, QJsonValue::String).toString();
        if (ok() && s.size() > maxLength)
            fail(QStringLiteral("\"%1\" is longer than %2 characters").arg(QLatin1String(name)).arg(maxLength));
        return s;
    }
    qint64 integer(const char *name, qint64 min, qint64 max)
    {
        const double d = take(name, QJsonValue::Double).toDouble();
        // Fractions and out-of-range values fail. For example, 2.5 or -1 fails for a field of
        // 0–255, while 3.0 passes.
        if (ok() && (d != std::floor(d) || d < double(min) || d > double(max)))
            fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(QLatin1String(name)).arg(min).arg(max));
        // A failed field reads as 0.
        return ok() ? qint64(d) : 0;
    }
    bool boolean(const char *name) { return take(name, QJsonValue::Bool).toBool(); }
    QJsonArray array(const char *name, qsizetype maxSize)
    {
        const QJsonArray a = take(name, QJsonValue::Array).toArray();
        if (ok() && a.size() > maxSize)
            fail(QStringLiteral("\"%1\" holds more than %2 entries").arg(QLatin1String(name)).arg(maxSize));
        return a;
    }
    QJsonObject object(const char *name) { return take(name, QJsonValue::Object).toObject(); }
    // After every field was taken: nothing else may be there.
    bool finish()
    {
        // Runs only if every take succeeded, and names only the first unknown key, cut to 40
        // characters.
        if (ok())
            for (auto it = m_o.begin(); it != m_o.end(); ++it)
                if (!m_seen.count(it.key())) {
                    fail(QStringLiteral("unknown field \"%1\"").arg(it.key().left(40)));
                    break;
                }
        return ok();
    }
    void fail(const QString &why)
    {
        // The first failure wins, so the reason names the earliest problem. m_where prefixes it,
        // as in "process: no \"name\"".
        if (m_error.isEmpty())
            m_error = m_where.isEmpty() ? why : m_where + QStringLiteral(": ") + why;
    }

private:
    static QString typeName(QJsonValue::Type t)
    {
        switch (t) {
        case QJsonValue::String: return QStringLiteral("text");
        case QJsonValue::Double: return QStringLiteral("number");
        case QJsonValue::Bool: return QStringLiteral("true or false");
        case QJsonValue::Array: return QStringLiteral("list");
        case QJsonValue::Object: return QStringLiteral("object");
        default: return QStringLiteral("value");
        }
    }
    const QJsonObject &m_o;
    QString m_where;
    QString m_error;
    std::set<QString> m_seen;
};

// A message of the collector's topics: a JSON object of a bounded size.
std::optional<QJsonObject> messageObject(const QByteArray &payload, QString *error)
{
    // The size is checked first, so an oversized payload is never parsed.
    if (payload.size() > kMaxMessageBytes)
        return refuse(error, QStringLiteral("the message is longer than %1 bytes").arg(kMaxMessageBytes)), std::nullopt;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(error, QStringLiteral("the message is not a JSON object")), std::nullopt;
    return doc.object();
}

std::optional<ProcessInfo> processFromJson(const QJsonObject &o, QString *error)
{
    Fields f(o, QStringLiteral("process"));
    ProcessInfo p;
    // Every field is taken before any meaning is checked; finish then refuses fields not taken.
    p.name = f.string("name", 11);
    const QString start = f.string("start", 19);
    const QString period = f.string("period", 10);
    p.periodCode = uint8_t(f.integer("periodCode", 0, 255));
    // 63 * 3600 is the longest period periodSeconds can give: six bits of count in hours.
    const qint64 seconds = f.integer("periodSeconds", 0, 63 * 3600);
    p.recording = f.boolean("recording");
    p.number = int(f.integer("number", 0, 65535));
    p.readings = f.integer("readings", 0, kMaxReadings);
    const QJsonArray adapters = f.array("adapters", archive::kMaxAdapters);
    const QJsonArray sensors = f.array("sensors", kMaxChannels);
    if (!f.finish())
        return refuse(error, f.error()), std::nullopt;
    if (!validProcessName(p.name))
        return refuse(error, QStringLiteral("process: \"name\" is not a process name (YYMMDD_HHMM)")), std::nullopt;
    const QDateTime t = QDateTime::fromString(start, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // StartStamp keeps a two-digit year (year - 2000), hence the 2000–2099 range.
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
        return refuse(error, QStringLiteral("process: \"start\" is not a time from 2000 to 2099")), std::nullopt;
    p.start = {t.date().year() - 2000, t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second()};
    // The three fields must describe one period, and a zero-second period is refused. For example,
    // code 0x41 gives minutes and a count of 1, so 60 seconds.
    if (period != archive::periodText(p.periodCode) || seconds != periodSeconds(p.periodCode) || seconds == 0)
        return refuse(error, QStringLiteral("process: \"period\", \"periodCode\" and \"periodSeconds\" disagree")), std::nullopt;

    // lastCode starts at 0 and codes are 1–255, so codes must strictly increase, and duplicates
    // are refused.
    int lastCode = 0;
    for (const QJsonValue &v : adapters) {
        if (!v.isObject())
            return refuse(error, QStringLiteral("process: an adapter is not an object")), std::nullopt;
        Fields a(v.toObject(), QStringLiteral("process: adapter"));
        archive::AdapterEntry e;
        e.code = uint8_t(a.integer("code", 1, 255));
        e.offMask = uint8_t(a.integer("off", 0, 255));
        const QJsonArray types = a.array("types", archive::kSensorsPerAdapter);
        if (!a.finish())
            return refuse(error, a.error()), std::nullopt;
        if (e.code <= lastCode)
            return refuse(error, QStringLiteral("process: adapters are not in ascending order of code")), std::nullopt;
        lastCode = e.code;
        for (qsizetype i = 0; i < types.size(); ++i) {
            const double d = types[i].toDouble(-1);
            if (!types[i].isDouble() || d != std::floor(d) || d < 0 || d > archive::kLastSensorType)
                return refuse(error, QStringLiteral("process: adapter %1: a sensor type is not 0 to %2").arg(e.code).arg(archive::kLastSensorType)), std::nullopt;
            // types has at most kSensorsPerAdapter entries, so i stays within the slots.
            e.types[size_t(i)] = uint8_t(d);
        }
        p.adapters.push_back(e);
    }
    const int channels = p.channels();
    // A process with no active sensor has no values per reading and is refused.
    if (channels == 0)
        return refuse(error, QStringLiteral("process: no adapter has a sensor with values")), std::nullopt;
    // The sensors list must match the active slots entry for entry, in the order processJson
    // writes.
    if (sensors.size() != channels)
        return refuse(error, QStringLiteral("process: \"sensors\" lists %1, the adapters %2").arg(sensors.size()).arg(channels)), std::nullopt;
    qsizetype k = 0;
    for (const archive::AdapterEntry &e : p.adapters)
        for (int s = 0; s < archive::kSensorsPerAdapter; ++s) {
            if (!e.active(s))
                continue;
            if (!sensors[k].isObject())
                return refuse(error, QStringLiteral("process: a sensor is not an object")), std::nullopt;
            Fields sf(sensors[k++].toObject(), QStringLiteral("process: sensor"));
            const qint64 adapter = sf.integer("adapter", 0, 255), sensor = sf.integer("sensor", 1, 8), type = sf.integer("type", 0, 255);
            // typeName and unit are taken only so finish allows them. Their text depends on the
            // language and the display units and is not compared.
            sf.string("typeName", 200);
            sf.string("unit", 40);
            if (!sf.finish())
                return refuse(error, sf.error()), std::nullopt;
            // sensor counts from 1, s from 0.
            if (adapter != e.code || sensor != s + 1 || type != e.types[size_t(s)])
                return refuse(error, QStringLiteral("process: sensor %1 does not match the adapters").arg(k)), std::nullopt;
        }
    return p;
}

} // namespace

int ProcessInfo::channels() const
{
    int n = 0;
    for (const archive::AdapterEntry &a : adapters)
        n += a.activeCount();
    return n;
}

bool ProcessInfo::sameLayout(const ProcessInfo &o) const
{
    // The comparison goes through the JSON form, so every published field except the count and the
    // recording flag must agree, including the sensors' type names and units.
    QJsonObject a = processJson(*this), b = processJson(o);
    for (const char *k : {"readings", "recording"}) {
        a.remove(QLatin1String(k));
        b.remove(QLatin1String(k));
    }
    return a == b;
}

QByteArray ProcessInfo::fingerprint() const
{
    // The recording flag is kept, while the count and the sensors are dropped.
    QJsonObject o = processJson(*this);
    o.remove(QStringLiteral("readings"));
    o.remove(QStringLiteral("sensors")); // names and units follow the language and the display units
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

int periodSeconds(uint8_t periodCode)
{
    // The top two bits choose the unit (1 minutes, 2 hours, 0 or 3 seconds), and the low six bits
    // give the count. For example, 0x85 is 10 000101, so 5 hours = 18000 s; 0x1E is 30 s; code 0
    // gives 0.
    const int n = periodCode & 0x3F;
    switch (periodCode >> 6) {
    case 1: return n * 60;
    case 2: return n * 3600;
    default: return n;
    }
}

QString readingTime(const archive::StartStamp &s, uint8_t periodCode, qint64 index)
{
    // The time is built in UTC, so added periods never cross a clock shift. For example, start
    // 24-03-01 10:00:00, code 0x41 and index 3 give 2024-03-01T10:03:00.
    const QDateTime start(QDate(2000 + s.year2, s.month, s.day), QTime(s.hour, s.minute, s.second), Qt::UTC);
    return start.addSecs(index * periodSeconds(periodCode)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::optional<ProcessInfo> readProcessInfo(const QString &iniPath, QString *error)
{
    const IniFile ini(iniPath);
    const QString &s = archive::key::ProcParam;
    ProcessInfo p;
    // The process name is the file's last path component with the ini extension cut off.
    QString base = iniPath.section(QLatin1Char('/'), -1);
    base.chop(archive::ext::Ini.size());
    p.name = base;
    const archive::TimeOfDay t = archive::parseStartTime(ini.readString(s, archive::key::StartTime));
    p.start = {ini.readInteger(s, archive::key::StartYear, 0) - 2000, ini.readInteger(s, archive::key::StartMonth, 0),
               ini.readInteger(s, archive::key::StartDay, 0), t.hour, t.minute, t.second};
    // A year2 outside 0–99, or a stamp archive::startTime rejects, is refused.
    if (p.start.year2 < 0 || p.start.year2 > 99 || !archive::startTime(p.start))
        return refuse(error, QStringLiteral("%1: the start is not a date from 2000 to 2099").arg(iniPath)), std::nullopt;
    const QString period = ini.readString(s, archive::key::Period).trimmed();
    bool found = false;
    // All 256 codes are tried, and the lowest whose text matches and whose length is not zero is
    // taken.
    for (int code = 0; code < 256 && !found; ++code)
        if (archive::periodText(uint8_t(code)) == period && periodSeconds(uint8_t(code)) > 0) {
            p.periodCode = uint8_t(code);
            found = true;
        }
    if (!found)
        return refuse(error, QStringLiteral("%1: the period \"%2\" is not one a registrar records").arg(iniPath, period.left(20))), std::nullopt;
    p.recording = archive::processState(ini) == archive::ProcState::Recording;
    p.number = ini.readInteger(s, archive::key::ProcNumber, 0);
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    // A negative table.point counts as zero readings.
    p.readings = qMax(0, table.point);
    for (const archive::AdapterEntry &e : table.entries) {
        // The entries end at the first zero code.
        if (e.code == 0)
            break;
        p.adapters.push_back(e);
    }
    if (p.channels() == 0)
        return refuse(error, QStringLiteral("%1: no sensor has values").arg(iniPath)), std::nullopt;
    return p;
}

int Batch::count() const
{
    const int bytes = process.recordBytes();
    // A zero record size gives zero readings instead of dividing by zero.
    return bytes ? int(records.size() / bytes) : 0;
}

QByteArray encodeStatus(const QString &device, bool online, const QString &version)
{
    QJsonObject o{{"device", device}, {"state", online ? kOnline : kOffline}};
    // The version goes out only with the online state.
    if (online)
        o.insert(QStringLiteral("version"), version);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray encodeProcesses(const QString &device, const std::vector<ProcessInfo> &processes)
{
    QJsonArray list;
    for (const ProcessInfo &p : processes)
        list.append(processJson(p));
    return QJsonDocument(QJsonObject{{"device", device}, {"processes", list}}).toJson(QJsonDocument::Compact);
}

QByteArray encodeBatch(const Batch &b, const units::Choice &choice)
{
    std::vector<uint8_t> types;
    for (const archive::AdapterEntry &a : b.process.adapters)
        for (int s = 0; s < archive::kSensorsPerAdapter; ++s)
            if (a.active(s))
                types.push_back(a.types[size_t(s)]);
    const int channels = int(types.size());
    const int count = b.count();
    QJsonArray times, values, shown, patterns;
    // The records hold count rows of channels 4-byte little-endian patterns, read at (i * channels
    // + c) * 4.
    const auto *data = reinterpret_cast<const uchar *>(b.records.constData());
    for (int i = 0; i < count; ++i) {
        times.append(readingTime(b.process.start, b.process.periodCode, b.first + i));
        QJsonArray row, shownRow;
        for (int c = 0; c < channels; ++c) {
            const uint32_t pattern = qFromLittleEndian<uint32_t>(data + (qsizetype(i) * channels + c) * 4);
            // An error marker goes out as null and a negative zero as 0; both have their pattern
            // listed so the exact bits survive. In shown they are null or 0 alike.
            if (measure::isErrorReading(pattern) || pattern == kNegativeZero) {
                const bool error = pattern != kNegativeZero;
                row.append(error ? QJsonValue(QJsonValue::Null) : QJsonValue(0));
                shownRow.append(error ? QJsonValue(QJsonValue::Null) : QJsonValue(0));
                patterns.append(QJsonObject{{"reading", double(b.first + i)},
                                            {"channel", c},
                                            {"pattern", QStringLiteral("%1").arg(pattern, 8, 16, QLatin1Char('0'))}});
                continue;
            }
            const double v = std::bit_cast<float>(pattern);
            row.append(v);
            // shown is converted through the given units choice, while values stays in base units.
            shownRow.append(units::ConvertToDimension(types[size_t(c)], v, choice));
        }
        values.append(row);
        shown.append(shownRow);
    }
    return QJsonDocument(QJsonObject{{"device", b.device},
                                     {"process", processJson(b.process)},
                                     {"first", double(b.first)},
                                     {"count", count},
                                     {"times", times},
                                     {"values", values},
                                     {"shown", shown},
                                     {"patterns", patterns}})
        .toJson(QJsonDocument::Compact);
}

QByteArray encodeWarning(const QString &device, const Warning &w)
{
    return QJsonDocument(QJsonObject{{"device", device}, {"process", w.process}, {"kind", w.kind}, {"text", w.text}, {"time", w.time}})
        .toJson(QJsonDocument::Compact);
}

QByteArray encodeResend(const ResendRequest &r)
{
    return QJsonDocument(QJsonObject{{"process", r.process}, {"from", double(r.from)}}).toJson(QJsonDocument::Compact);
}

std::optional<ResendRequest> decodeResend(const QByteArray &payload)
{
    // Resend requests are capped at 1024 bytes. An unparsable payload becomes an empty object and
    // then fails on its missing fields.
    if (payload.size() > 1024)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    Fields f(o, QString());
    ResendRequest r;
    r.process = f.string("process", 11);
    r.from = f.integer("from", 0, kMaxReadings);
    if (!f.finish() || !validProcessName(r.process))
        return std::nullopt;
    return r;
}

std::optional<Batch> decodeBatch(const QByteArray &payload, QString *error)
{
    const std::optional<QJsonObject> message = messageObject(payload, error);
    if (!message)
        return std::nullopt;
    const QJsonObject &o = *message;
    Fields f(o, QString());
    Batch b;
    b.device = f.string("device", kMaxDeviceLength);
    const QJsonObject process = f.object("process");
    b.first = f.integer("first", 0, kMaxReadings);
    const int count = int(f.integer("count", 0, kMaxBatch));
    const QJsonArray times = f.array("times", kMaxBatch);
    const QJsonArray values = f.array("values", kMaxBatch);
    const QJsonArray shown = f.array("shown", kMaxBatch);
    const QJsonArray patterns = f.array("patterns", qsizetype(kMaxBatch) * kMaxChannels);
    if (!f.finish())
        return refuse(error, f.error()), std::nullopt;
    if (!validDevice(b.device))
        return refuse(error, QStringLiteral("\"device\" is not a device id")), std::nullopt;
    std::optional<ProcessInfo> p = processFromJson(process, error);
    if (!p)
        return std::nullopt;
    b.process = std::move(*p);
    // The batch must lie within the process's listed readings. For example, with 100 readings,
    // first 95 and count 10 is refused (105 > 100).
    if (b.first > b.process.readings || b.first + count > b.process.readings)
        return refuse(error, QStringLiteral("readings %1 to %2 lie beyond the %3 readings of process %4")
                                 .arg(b.first + 1).arg(b.first + count).arg(b.process.readings).arg(b.process.name)), std::nullopt;
    if (times.size() != count || values.size() != count || shown.size() != count)
        return refuse(error, QStringLiteral("\"times\", \"values\" and \"shown\" do not each hold \"count\" readings")), std::nullopt;

    // The patterns by position, each listed once: an error marker or a negative zero.
    const int channels = b.process.channels();
    std::map<qint64, uint32_t> patternAt;
    for (const QJsonValue &v : patterns) {
        if (!v.isObject())
            return refuse(error, QStringLiteral("a pattern is not an object")), std::nullopt;
        Fields e(v.toObject(), QStringLiteral("pattern"));
        // Readings run from first to first + count - 1. With count 0 the range is empty, so any
        // pattern entry is refused.
        const qint64 reading = e.integer("reading", b.first, b.first + count - 1);
        const qint64 channel = e.integer("channel", 0, channels - 1);
        const QString text = e.string("pattern", 8);
        if (!e.finish())
            return refuse(error, e.error()), std::nullopt;
        bool ok = false;
        // Exactly 8 hex digits are accepted.
        const uint32_t pattern = text.size() == 8 ? text.toUInt(&ok, 16) : 0;
        if (!ok || !(measure::isErrorReading(pattern) || pattern == kNegativeZero))
            return refuse(error, QStringLiteral("pattern: \"%1\" is neither an error reading nor a negative zero").arg(text)), std::nullopt;
        // The key is the flat position (reading offset * channels + channel), the same index the
        // loop below uses.
        if (!patternAt.emplace((reading - b.first) * channels + channel, pattern).second)
            return refuse(error, QStringLiteral("the pattern of reading %1, channel %2 is listed twice").arg(reading + 1).arg(channel + 1)), std::nullopt;
    }

    b.records.resize(qsizetype(count) * channels * 4);
    auto *out = reinterpret_cast<uchar *>(b.records.data());
    for (int i = 0; i < count; ++i) {
        // Each time must equal the one encodeBatch would write, so the start, the period and first
        // fix every time.
        if (times[i].toString() != readingTime(b.process.start, b.process.periodCode, b.first + i))
            return refuse(error, QStringLiteral("the time of reading %1 is not the process's start plus its periods").arg(b.first + i + 1)), std::nullopt;
        const QJsonArray row = values[i].toArray(), shownRow = shown[i].toArray();
        if (!values[i].isArray() || !shown[i].isArray() || row.size() != channels || shownRow.size() != channels)
            return refuse(error, QStringLiteral("reading %1 does not hold %2 values").arg(b.first + i + 1).arg(channels)), std::nullopt;
        for (int c = 0; c < channels; ++c) {
            const qint64 at = qint64(i) * channels + c;
            uint32_t pattern = 0;
            const auto listed = patternAt.find(at);
            if (row[c].isNull()) {
                // A null value is accepted only with a listed error pattern (not negative zero)
                // and a null shown value.
                if (listed == patternAt.end() || listed->second == kNegativeZero || !shownRow[c].isNull())
                    return refuse(error, QStringLiteral("reading %1, channel %2: an error reading without its pattern").arg(b.first + i + 1).arg(c + 1)), std::nullopt;
                pattern = listed->second;
            } else {
                const double d = row[c].toDouble(), s = shownRow[c].toDouble();
                const float v = float(d);
                // The number must be exactly a float: double(float(d)) == d. For example, 0.1 is
                // refused, while 0.10000000149011612, the float nearest 0.1, passes. shown is only
                // checked for being finite; it is not compared with a conversion of the value.
                if (!row[c].isDouble() || !shownRow[c].isDouble() || !std::isfinite(d) || !std::isfinite(s) || double(v) != d)
                    return refuse(error, QStringLiteral("reading %1, channel %2: not a single-precision value").arg(b.first + i + 1).arg(c + 1)), std::nullopt;
                pattern = std::bit_cast<uint32_t>(v);
                if (listed != patternAt.end()) {
                    // A listed pattern on a number is allowed only as negative zero on a 0.
                    if (listed->second != kNegativeZero || d != 0)
                        return refuse(error, QStringLiteral("reading %1, channel %2: a value and an error reading at once").arg(b.first + i + 1).arg(c + 1)), std::nullopt;
                    pattern = kNegativeZero;
                }
            }
            // Written at the flat position, four bytes each, as encodeBatch reads them.
            qToLittleEndian(pattern, out + at * 4);
        }
    }
    return b;
}

std::optional<ProcessList> decodeProcesses(const QByteArray &payload, QString *error)
{
    const std::optional<QJsonObject> message = messageObject(payload, error);
    if (!message)
        return std::nullopt;
    const QJsonObject &o = *message;
    Fields f(o, QString());
    ProcessList list;
    list.device = f.string("device", kMaxDeviceLength);
    const QJsonArray processes = f.array("processes", kMaxListed);
    if (!f.finish())
        return refuse(error, f.error()), std::nullopt;
    if (!validDevice(list.device))
        return refuse(error, QStringLiteral("\"device\" is not a device id")), std::nullopt;
    for (const QJsonValue &v : processes) {
        if (!v.isObject())
            return refuse(error, QStringLiteral("a process is not an object")), std::nullopt;
        std::optional<ProcessInfo> p = processFromJson(v.toObject(), error);
        if (!p)
            return std::nullopt;
        list.processes.push_back(std::move(*p));
    }
    return list;
}

bool validDevice(const QString &device)
{
    // The id becomes one topic level and a folder name under the collector's directory. This is
    // why '.', '..', '/', '\\', '+', '#', controls and null characters are refused.
    if (device.isEmpty() || device.size() > kMaxDeviceLength || device == QLatin1String(".") || device == QLatin1String(".."))
        return false;
    for (QChar c : device)
        if (c == u'/' || c == u'+' || c == u'#' || c == u'\\' || c.category() == QChar::Other_Control || c.isNull())
            return false;
    return true;
}

bool validProcessName(const QString &name)
{
    // Six digits, an underscore and four digits, as in 240301_1000; the date itself is not
    // checked.
    static const QRegularExpression pattern(QStringLiteral("^\\d{6}_\\d{4}$"));
    return pattern.match(name).hasMatch();
}

QString topic(const QString &prefix, const QString &device, TopicKind kind, const QString &process)
{
    // A readings topic carries the process as an extra level: prefix/device/process/readings.
    // Other kinds ignore the process.
    const QString base = prefix + QLatin1Char('/') + device + QLatin1Char('/');
    switch (kind) {
    case TopicKind::Status: return base + QStringLiteral("status");
    case TopicKind::Processes: return base + QStringLiteral("processes");
    case TopicKind::Warnings: return base + QStringLiteral("warnings");
    case TopicKind::Resend: return base + QStringLiteral("resend");
    case TopicKind::Readings: break;
    }
    return base + process + QStringLiteral("/readings");
}

std::optional<ParsedTopic> parseTopic(const QString &prefix, const QString &t)
{
    // The prefix must be followed by '/', so prefix "a" does not match "ab/…".
    if (!t.startsWith(prefix + QLatin1Char('/')))
        return std::nullopt;
    const QStringList parts = t.mid(prefix.size() + 1).split(QLatin1Char('/'));
    if (parts.isEmpty() || !validDevice(parts[0]))
        return std::nullopt;
    if (parts.size() == 2) {
        if (parts[1] == QLatin1String("status"))
            return ParsedTopic{TopicKind::Status, parts[0], {}};
        if (parts[1] == QLatin1String("processes"))
            return ParsedTopic{TopicKind::Processes, parts[0], {}};
        if (parts[1] == QLatin1String("warnings"))
            return ParsedTopic{TopicKind::Warnings, parts[0], {}};
        if (parts[1] == QLatin1String("resend"))
            return ParsedTopic{TopicKind::Resend, parts[0], {}};
    }
    // A three-level topic is a readings topic only with a valid process name in its middle level.
    if (parts.size() == 3 && parts[2] == QLatin1String("readings") && validProcessName(parts[1]))
        return ParsedTopic{TopicKind::Readings, parts[0], parts[1]};
    return std::nullopt;
}

} // namespace publish
