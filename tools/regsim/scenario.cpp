/*
 * Turns a JSON scenario into a Scenario and supplies the reading values the simulated registrar
 * serves. Scenario::parse checks family, identity text and LCD page geometry, then passes each
 * process object to parseProcess, which validates period, start, adapters, sensor types and error
 * placements. Process::channels, valueBits and record walk adapters and sensors in the same order,
 * so channel c is the c-th sensor that sends a value. A placed marker overrides a channel's value;
 * otherwise plausibleValue derives one deterministically from sensor type, process number, reading
 * and channel, so repeated requests always get identical bytes.
 */
#include "scenario.h"

#include "wire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstring>

namespace regsim {

namespace {

// A type of 138 or more never counts, so the default 138 in the slots past the listed types adds
// no channel.
bool sendsValue(const Adapter &a, int sensor)
{
    return a.types[sensor] < 138 && !(a.offMask & (1u << sensor));
}

uint32_t floatBits(float v)
{
    // memcpy keeps the exact bit pattern of the float without breaking aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// The marker placed at reading k of a channel, if any.
bool markerAt(const QVector<ErrorPlacement> &errors, int k, int channel, uint32_t &pattern)
{
    // Placements are tried in list order and the first match wins; with reading 5 and every 10,
    // readings 5, 15, 25 match but none below 5.
    for (const ErrorPlacement &e : errors) {
        if (e.channel != channel)
            continue;
        if (e.every > 0 ? (k >= e.reading && (k - e.reading) % e.every == 0) : k == e.reading) {
            pattern = e.pattern;
            return true;
        }
    }
    return false;
}

} // namespace

int Process::channels() const
{
    // Example: two adapters with three listed types each and offMask 0x02 on the first give 2 + 3
    // = 5 channels.
    int c = 0;
    for (const Adapter &a : adapters)
        for (int s = 0; s < 8; ++s)
            if (sendsValue(a, s))
                ++c;
    return c;
}

int Process::periodSeconds() const
{
    // The top two bits choose the unit and the low six the count: 0x45 is unit 1 with 5, so 300 s;
    // 0x0A is 10 s; unit 3 falls to the default and counts seconds.
    int n = periodCode & 0x3F;
    switch (periodCode >> 6) {
    case 1: return n * 60;
    case 2: return n * 3600;
    default: return n;
    }
}

uint32_t Process::valueBits(int k, int channel) const
{
    uint32_t bits;
    // Markers are looked up before the sensor walk, so a channel index past the active channels
    // still returns a placed marker; with none it yields 0xFFFFFFFF.
    if (markerAt(errors, k, channel, bits))
        return bits;
    int c = 0;
    for (const Adapter &a : adapters)
        for (int s = 0; s < 8; ++s)
            if (sendsValue(a, s)) {
                if (c == channel)
                    return floatBits(plausibleValue(a.types[s], number, k, channel));
                ++c;
            }
    return 0xFFFFFFFF;
}

// One pass over the sensors: a large memory is laid out record by record, and finding each
// channel's sensor anew made that quadratic in the channel count.
void Process::record(int k, uint8_t *out) const
{
    // The caller's buffer must hold 4 * channels() bytes; the bytes at 4 * c equal valueBits(k, c)
    // in little-endian order.
    int c = 0;
    for (const Adapter &a : adapters)
        for (int s = 0; s < 8; ++s)
            if (sendsValue(a, s)) {
                uint32_t bits;
                if (!markerAt(errors, k, c, bits))
                    bits = floatBits(plausibleValue(a.types[s], number, k, c));
                sim::setLe32(out + 4 * c, bits);
                ++c;
            }
}

namespace {

// Scrambles the bits so neighbouring inputs give unrelated outputs; it feeds only the noise term
// of plausibleValue.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

struct Activity
{
    float base, swing;
};

Activity activityOf(uint8_t t)
{
    // Tests run in order and the first match picks base and swing; any type matched by none, for
    // example 5 to 8, gets base 0 and swing 10.
    if (t <= 4 || t == 72 || (t >= 80 && t <= 83) || (t >= 112 && t <= 119) || t == 136 || (t >= 9 && t <= 13))
        return {20.0f, 6.0f};   // temperature, °C
    if (t == 73) return {8.0f, 3.0f};                  // dew point
    if (t == 14 || t == 15) return {0.8f, 0.3f};       // thermal resistances
    if (t == 16 || t == 17) return {35.0f, 25.0f};     // heat flow, W/m²
    if (t == 19 || (t >= 64 && t <= 71) || t == 137 || t == 104) return {55.0f, 15.0f};
    if (t == 29) return {0.6f, 0.2f};
    if (t >= 128 && t <= 135) return {101325.0f, 600.0f};   // Pa
    if (t >= 39 && t <= 43) return {0.0f, 2.0f};       // mm
    if (t >= 49 && t <= 54) return {120.0f, 40.0f};
    if (t >= 120 && t <= 125) return {120.0f, 40.0f};
    if (t == 55 || t == 126) return {0.0f, 400.0f};
    if (t >= 57 && t <= 59) return {0.0f, 30.0f};      // arc minutes
    if (t == 84 || t == 85) return {2500.0f, 600.0f};
    if (t == 86) return {4.7f, 0.5f};
    if (t >= 96 && t <= 103) return {500.0f, 80.0f};
    return {0.0f, 10.0f};
}

} // namespace

float plausibleValue(uint8_t type, uint16_t process, int reading, int channel)
{
    const Activity a = activityOf(type);
    // A slow daily-like swing plus a little noise; the phase differs per channel and process.
    double phase = reading * (2 * M_PI / 360.0) + channel * 0.7 + process * 1.3;
    // The hash modulo 2001 gives 0 to 2000, so after subtracting 1000 and dividing the noise lies
    // in -1 to 1.
    double noise = (int(mix(uint32_t(process) * 0x9E3779B1u ^ uint32_t(reading) * 0x85EBCA77u ^ uint32_t(channel) * 0xC2B2AE3Du) % 2001) - 1000) / 1000.0;
    // Noise is scaled to 4 % of the swing, so a swing of 6 moves the value by at most 0.24.
    double v = a.base + a.swing * std::sin(phase) + a.swing * 0.04 * noise;
    // Rounded to two decimals, so 20.456 becomes 20.46 before the float conversion.
    return float(std::round(v * 100.0) / 100.0);
}

QByteArray encodeVersionText(const QString &text, bool utf8)
{
    // Otherwise every character becomes exactly one byte: the default text with its numero sign
    // takes 14 bytes this way but 16 in UTF-8.
    if (utf8)
        return text.toUtf8();
    QByteArray out;
    for (QChar ch : text) {
        ushort u = ch.unicode();
        // ASCII is copied as is, the Cyrillic capitals and small letters map in one run onto
        // 0xC0-0xFF, and anything unmapped becomes '?'.
        if (u < 0x80)
            out.append(char(u));
        else if (u == 0x2116)
            out.append(char(0xB9));   // numero sign
        else if (u >= 0x0410 && u <= 0x044F)
            out.append(char(u - 0x0410 + 0xC0));
        else if (u == 0x0401)
            out.append(char(0xA8));
        else if (u == 0x0451)
            out.append(char(0xB8));
        else
            out.append('?');
    }
    return out;
}

namespace {

// Accepts a JSON number or a string; `out` is written even when the result is false.
bool toByte(const QJsonValue &v, int &out)
{
    if (v.isDouble()) {
        out = v.toInt(-1);
        return out >= 0 && out <= 255;
    }
    if (v.isString()) {
        bool ok = false;
        // Base 0 lets a string give "0x1F", "017" (octal) or "31".
        out = v.toString().toInt(&ok, 0);
        return ok && out >= 0 && out <= 255;
    }
    return false;
}

bool parsePeriod(const QJsonValue &v, uint8_t &code, QString &error)
{
    int c = 0;
    // A plain byte is taken as the raw period code, so 74 or "0x4A" skip the unit parsing.
    if (toByte(v, c)) {
        code = uint8_t(c);
        return true;
    }
    // "10 sec", "5 min", "2 hour"
    const QStringList parts = v.toString().split(' ', Qt::SkipEmptyParts);
    bool ok = false;
    int n = parts.value(0).toInt(&ok);
    if (parts.size() == 2 && ok && n >= 0 && n <= 63) {
        const QString u = parts[1];
        // The unit is chosen by its first letter only: "5 min" gives (1 << 6) | 5 = 0x45 and "2
        // hour" gives 0x82; the count must be 0 to 63.
        int unit = u.startsWith("s") ? 0 : u.startsWith("m") ? 1 : u.startsWith("h") ? 2 : -1;
        if (unit >= 0) {
            code = uint8_t((unit << 6) | n);
            return true;
        }
    }
    error = QStringLiteral("bad period: %1").arg(v.toVariant().toString());
    return false;
}

bool parseProcess(const QJsonObject &o, Process &p, bool isTemplate, QString &error)
{
    // Without a "number" key the value already in `p` stays, which lets the caller number
    // processes consecutively.
    p.number = uint16_t(o.value("number").toInt(p.number));
    if (o.contains("period") && !parsePeriod(o.value("period"), p.periodCode, error))
        return false;
    p.readings = o.value("readings").toInt(0);
    if (p.readings < 0 || p.readings > 65535) {
        error = QStringLiteral("process %1: readings out of 0-65535").arg(p.number);
        return false;
    }
    // A template has no start of its own, so its start is neither read nor checked.
    if (!isTemplate) {
        const QString start = o.value("start").toString();
        // "now": the process started just long enough ago to hold its readings.
        p.start = start == "now" ? QDateTime::currentDateTime().addSecs(-qint64(p.readings) * p.periodSeconds())
                                 : QDateTime::fromString(start, Qt::ISODate);
        if (start == "now")
            p.start.setTime(QTime(p.start.time().hour(), p.start.time().minute(), p.start.time().second()));
        if (!p.start.isValid()) {
            error = QStringLiteral("process %1: bad start date-time").arg(p.number);
            return false;
        }
        if (p.start.date().year() < 2000 || p.start.date().year() > 2255) {
            error = QStringLiteral("process %1: start year out of 2000-2255").arg(p.number);
            return false;
        }
    }
    const QJsonArray adapters = o.value("adapters").toArray();
    if (adapters.size() > 32) {
        error = QStringLiteral("process %1: more than 32 adapters").arg(p.number);
        return false;
    }
    // The adapter list is replaced, not merged, with what the JSON gives.
    p.adapters.clear();
    for (const QJsonValue &av : adapters) {
        const QJsonObject ao = av.toObject();
        Adapter a;
        int code = 0, off = 0;
        // A code of 0xFF is rejected; "off" is optional and defaults to 0, all sensors on.
        if (!toByte(ao.value("code"), code) || code == 0xFF || (ao.contains("off") && !toByte(ao.value("off"), off))) {
            error = QStringLiteral("process %1: bad adapter code or off mask").arg(p.number);
            return false;
        }
        a.code = uint8_t(code);
        a.offMask = uint8_t(off);
        const QJsonArray types = ao.value("types").toArray();
        if (types.size() > 8) {
            error = QStringLiteral("process %1: more than 8 sensors on adapter 0x%2").arg(p.number).arg(code, 2, 16, QChar('0'));
            return false;
        }
        // Slots past the listed types keep the default 138 and send no value.
        for (int s = 0; s < types.size(); ++s) {
            int t = 0;
            if (!toByte(types[s], t)) {
                error = QStringLiteral("process %1: bad sensor type").arg(p.number);
                return false;
            }
            a.types[s] = uint8_t(t);
        }
        p.adapters.append(a);
    }
    p.recording = o.value("recording").toBool(false);
    // -1 in either field keeps the default behaviour documented on Process.
    p.adapterPage = o.value("adapterPage").toInt(-1);
    p.headerDay = o.value("headerDay").toInt(-1);
    if (p.headerDay > 255) {
        error = QStringLiteral("process %1: headerDay is a byte").arg(p.number);
        return false;
    }
    // Placements are appended to those already in `p`; a missing "marker" keeps the all-ones
    // default, and base 0 accepts hexadecimal strings.
    for (const QJsonValue &ev : o.value("errors").toArray()) {
        const QJsonObject eo = ev.toObject();
        ErrorPlacement e;
        e.reading = eo.value("reading").toInt(0);
        e.every = eo.value("every").toInt(0);
        e.channel = eo.value("channel").toInt(0);
        bool ok = true;
        if (eo.contains("marker"))
            e.pattern = uint32_t(eo.value("marker").toString().toUInt(&ok, 0));
        if (!ok || e.reading < 0 || e.every < 0 || e.channel < 0) {
            error = QStringLiteral("process %1: bad error placement").arg(p.number);
            return false;
        }
        p.errors.append(e);
    }
    return true;
}

} // namespace

bool Scenario::load(const QString &path, Scenario &out, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    // The whole file is read at once and handed to parse.
    return parse(f.readAll(), out, error);
}

bool Scenario::parse(const QByteArray &json, Scenario &out, QString &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (!doc.isObject()) {
        error = QStringLiteral("not a JSON object: %1").arg(pe.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    // Everything is built in a local copy and assigned to `out` only at the end, so `out` is left
    // untouched by any error.
    Scenario s;
    const QString fam = o.value("family").toString().toLower();
    if (fam == "lcd")
        s.family = Family::Lcd;
    else if (fam == "tft")
        s.family = Family::Tft;
    else {
        error = QStringLiteral("family must be \"lcd\" or \"tft\"");
        return false;
    }
    s.firmwareDate = o.value("firmwareDate").toString(s.firmwareDate);
    // QChar::isDigit also accepts digits of other scripts, hence the extra check below 0x80.
    if (s.firmwareDate.size() != 6 || !std::all_of(s.firmwareDate.begin(), s.firmwareDate.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; })) {
        error = QStringLiteral("firmwareDate must be six digits DDMMYY");
        return false;
    }
    s.versionText = o.value("versionText").toString(s.versionText);
    s.versionUtf8 = o.value("versionEncoding").toString() == "utf8";
    // The limit applies to encoded bytes, so 25 Cyrillic letters fit in the single-byte encoding
    // but only 12 in UTF-8.
    const int textBytes = int(encodeVersionText(s.versionText, s.versionUtf8).size());
    if (textBytes < 3 || textBytes > 25) {
        error = QStringLiteral("versionText must take 3 to 25 bytes (the reply holds at most 31)");
        return false;
    }
    const QJsonObject m = o.value("memory").toObject();
    LcdGeometry &g = s.lcd;
    g.lowestPage = m.value("lowestPage").toInt(g.lowestPage);
    g.firstHeaderPage = m.value("firstHeaderPage").toInt(g.firstHeaderPage);
    g.lastHeaderPage = m.value("lastHeaderPage").toInt(g.lastHeaderPage);
    g.firstDataPage = m.value("firstDataPage").toInt(g.firstDataPage);
    g.lastDataPage = m.value("lastDataPage").toInt(g.lastDataPage);
    g.newestHeaderPage = m.value("newestHeaderPage").toInt(-1);
    g.firstAdapterPage = m.value("firstAdapterPage").toInt(-1);
    // The defaults pass: 0 < 1 < 100 <= 255, then 101 > 100 and 101 < 4095 <= 4095.
    if (!(g.lowestPage >= 0 && g.lowestPage < g.firstHeaderPage && g.firstHeaderPage < g.lastHeaderPage && g.lastHeaderPage <= 255
          && g.firstDataPage > g.lastHeaderPage && g.lastDataPage > g.firstDataPage && g.lastDataPage <= 4095)) {
        error = QStringLiteral("memory geometry breaks the page order lowest < header pages < data pages <= 4095");
        return false;
    }
    if (g.newestHeaderPage != -1 && (g.newestHeaderPage < g.firstHeaderPage || g.newestHeaderPage > g.lastHeaderPage)) {
        error = QStringLiteral("newestHeaderPage outside the header pages");
        return false;
    }
    if (g.firstAdapterPage != -1 && (g.firstAdapterPage < g.firstDataPage || g.firstAdapterPage > g.lastDataPage)) {
        error = QStringLiteral("firstAdapterPage outside the data pages");
        return false;
    }
    const QJsonArray procs = o.value("processes").toArray();
    // Each process defaults to the previous number plus one: an explicit 10 followed by an
    // unnumbered process gives 11.
    uint16_t nextNumber = 1;
    for (int i = 0; i < procs.size(); ++i) {
        Process p;
        p.number = nextNumber;
        if (!parseProcess(procs[i].toObject(), p, false, error))
            return false;
        // A recording process anywhere but last is rejected, which keeps Registrar::recording's
        // look at the last process valid.
        if (p.recording && i != procs.size() - 1) {
            error = QStringLiteral("only the newest (last) process may be recording");
            return false;
        }
        // Only the LCD family uses adapter pages, so TFT scenarios skip this range check.
        if (s.family == Family::Lcd && p.adapterPage != -1 && (p.adapterPage < g.firstDataPage || p.adapterPage > g.lastDataPage)) {
            error = QStringLiteral("process %1: adapterPage outside the data pages").arg(p.number);
            return false;
        }
        nextNumber = uint16_t(p.number + 1);
        s.processes.append(p);
    }
    if (s.family == Family::Lcd) {
        // With the default geometry the ring holds 100 header pages, so the limit is 100; a
        // smaller ring lowers it.
        const int ring = g.lastHeaderPage - g.firstHeaderPage + 1;
        if (s.processes.size() > std::min(ring, 100)) {
            error = QStringLiteral("more processes than header pages (or 100)");
            return false;
        }
    } else if (s.processes.size() > 985) {
        error = QStringLiteral("more than 985 processes");
        return false;
    }
    if (o.contains("newProcess")) {
        s.hasTemplate = true;
        // Parsed as a template, so no start is read and its number defaults to 1.
        if (!parseProcess(o.value("newProcess").toObject(), s.newProcess, true, error))
            return false;
    }
    s.growEvery = o.value("growEvery").toDouble(0);
    // Zero or negative values become 1, so each growth adds at least one reading.
    s.growBy = std::max(1, o.value("growBy").toInt(1));
    s.refuseClock = o.value("refuseClock").toBool(false);
    // Fractions of a second in the JSON are truncated.
    s.clockOffset = qint64(o.value("clockOffset").toDouble(0));
    out = s;
    return true;
}

} // namespace regsim
