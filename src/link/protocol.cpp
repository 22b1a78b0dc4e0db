/*
 * Builds request frames and checks and decodes replies as pure byte work. Every request is the
 * command byte, its complement, then arguments low byte first. The LCD screen request also appends
 * a frame checksum of its first two bytes. LCD replies are checked with a frame checksum chained
 * over the request and then the reply data; TFT parameters use a word checksum. Decoders read
 * little-endian fields at fixed offsets. The ring helpers wrap page numbers between the bounds
 * taken from LcdParams.
 */
#include "link/protocol.h"

#include "base/inifile.h"
#include "base/lang.h"

namespace proto {

namespace {

// For example, CmdVersion gives 01 FE followed by any argument bytes.
QByteArray frame(uint8_t cmd, std::initializer_list<uint8_t> args = {})
{
    QByteArray r;
    r.append(char(cmd)).append(char(uint8_t(~cmd)));
    for (uint8_t a : args)
        r.append(char(a));
    return r;
}

// For example, 0x0102 is sent as 02 01 after the two command bytes.
QByteArray frame16(uint8_t cmd, uint16_t v) { return frame(cmd, {uint8_t(v), uint8_t(v >> 8)}); }

// Does no digit check; the callers validate the bytes first. "05" gives 5.
int digitPair(const uint8_t *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

} // namespace

QByteArray versionRequest() { return frame(CmdVersion); }
QByteArray parametersRequest() { return frame(CmdParameters); }
// Pages and sectors share the command and its encoding; only the argument's meaning differs by
// family.
QByteArray pageRequest(uint16_t page) { return frame16(CmdMemory, page); }
QByteArray sectorRequest(uint16_t sector) { return frame16(CmdMemory, sector); }
QByteArray headerRequest(uint16_t index) { return frame16(CmdHeader, index); }
QByteArray readingsRequest(uint16_t index, uint16_t first)
{
    return frame(CmdReadings, {uint8_t(index), uint8_t(index >> 8), uint8_t(first), uint8_t(first >> 8)});
}
QByteArray lcdScreenRequest()
{
    QByteArray r = frame(CmdScreen);
    const uint16_t c = frameChecksum(reinterpret_cast<const uint8_t *>(r.constData()), 2);
    r.append(char(uint8_t(c))).append(char(uint8_t(c >> 8)));
    return r;
}
QByteArray tftScreenBlockRequest(uint16_t block) { return frame16(CmdScreen, block); }
QByteArray keyRequest(uint8_t key) { return frame(CmdKey, {key, uint8_t(~key)}); }
QByteArray clockRequest(int second, int minute, int hour, int day, int month, int year)
{
    // Each field is cut to one byte, so year - 2000 must lie from 0 to 255.
    return frame(CmdClock, {uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month),
                            uint8_t(year - 2000)});
}

bool wordChecksumGood(const uint8_t *data, size_t nBytes)
{
    // The sum runs over words, so the length must be a positive multiple of 4. Any other length is
    // false without summing.
    return nBytes >= 4 && nBytes % 4 == 0 && wordChecksum(data, nBytes) == 0;
}

bool frameChecksumGood(const QByteArray &request, const uint8_t *reply, size_t replySize)
{
    if (replySize < 2)
        return false;
    // The seed is the request's checksum, continued over the reply minus its last two bytes, then
    // compared with those two bytes read little-endian.
    uint16_t s = frameChecksum(reinterpret_cast<const uint8_t *>(request.constData()), size_t(request.size()));
    s = frameChecksum(reply, replySize - 2, s);
    return s == getLe16(reply + replySize - 2);
}

bool lcdScreenGood(const uint8_t *reply, size_t n)
{
    // Unlike frameChecksumGood, this sum starts fresh over the 1024 image bytes.
    return n == size_t(kLcdScreenReply) && frameChecksum(reply, kLcdScreenData) == getLe16(reply + kLcdScreenData);
}

// ---- version ----

bool lcdVersionLooksGood(const uint8_t *r)
{
    for (int i = 0; i < 6; ++i)
        if (r[i] < '0' || r[i] > '9')
            return false;
    // The digit test comes first, so non-digit bytes are rejected without summing.
    return frameChecksumGood(versionRequest(), r, kLcdVersionReply);
}

bool lcdVersionMonthGood(const uint8_t *r)
{
    const int m = digitPair(r + 2);
    return m >= 1 && m <= 12;
}

QString lcdDateText(int day, int month, int year2)
{
    static const TextPair months[12] = {
        {"января", "january"}, {"февраля", "february"}, {"марта", "march"},     {"апреля", "april"},
        {"мая", "may"},        {"июня", "june"},         {"июля", "july"},       {"августа", "august"},
        {"сентября", "september"}, {"октября", "october"}, {"ноября", "november"}, {"декабря", "december"}};
    const QString dd = QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    // The day is zero-padded and then has a leading zero removed: 5 becomes "05" and then "5". A
    // month outside 1 to 12 gives empty month text, and the year is printed as two digits after
    // "20".
    const QString dayText = dd.startsWith('0') ? dd.mid(1) : dd;
    const QString monthText = month >= 1 && month <= 12 ? months[month - 1].text() : QString();
    return dayText + ' ' + monthText + QStringLiteral(" 20") + QStringLiteral("%1").arg(year2, 2, 10, QLatin1Char('0'));
}

VersionInfo decodeLcdVersion(const uint8_t *r)
{
    VersionInfo v;
    v.family = Family::LCD;
    v.deviceId = QStringLiteral("LCD") + QString::fromLatin1(reinterpret_cast<const char *>(r), 6);
    const int day = digitPair(r), month = digitPair(r + 2), year = digitPair(r + 4);
    // Packs the day into bits 0 to 4, the month into bits 5 to 8, and the year from bit 9 up.
    // versionText unpacks it with % 32, / 32 % 16 and / 512.
    v.firmwareDate = year * 512 + month * 32 + day;
    v.text = lcdDateText(day, month, year);
    return v;
}

// The wraparound is 8-bit, so byte 4 = 0xFF requires byte 0 = 0x00. The reply must also be longer
// than the 8-byte LCD reply.
bool tftVersionGood(const uint8_t *r, int n) { return n > kLcdVersionReply && uint8_t(r[4] + 1) == r[0]; }

VersionInfo decodeTftVersion(const uint8_t *r, int n)
{
    VersionInfo v;
    v.family = Family::TFT;
    QByteArray raw;
    for (int i = 5; i < n && r[i] != 0; ++i)
        raw.append(char(r[i]));
    v.text = IniFile::decode(raw);
    const int at = v.text.indexOf(QChar(0x2116)); // "№"
    // Uses the text from "№" onward when it is present, and the whole text otherwise.
    v.deviceId = QStringLiteral("TFT") + (at >= 0 ? v.text.mid(at) : v.text);
    return v;
}

QString versionText(const VersionInfo &v)
{
    // LCD text is rebuilt from firmwareDate, so it follows the current language rather than the
    // one in use when the version was decoded.
    const QString text = v.family == Family::LCD ? lcdDateText(v.firmwareDate % 32, (v.firmwareDate / 32) % 16, v.firmwareDate / 512)
                                                 : v.text;
    return tr2("Версия Зарво-3.2: ", "Zarvo-3.2 version: ") + text;
}

// ---- parameters ----

ParamsCheck decodeLcdParams(const uint8_t *r, LcdParams &p)
{
    // Fields are decoded into q and copied out only when every check passes, so p is unchanged on
    // either failure.
    if (!frameChecksumGood(parametersRequest(), r, kLcdParamsReply))
        return ParamsCheck::BadChecksum;
    LcdParams q;
    q.lowestPage = r[0];
    q.firstHeader = r[1];
    q.lastHeader = r[2];
    q.firstData = getLe16(r + 3);
    q.lastData = getLe16(r + 5);
    q.processCount = r[7];
    q.newestHeader = r[8];
    q.writePage = getLe16(r + 9);
    q.writeOffset = getLe16(r + 11);
    q.otherPage = getLe16(r + 13);
    q.liveCount = getLe16(r + 15);
    std::copy(r, r + 32, q.raw.begin());
    // The order must be lowestPage < firstHeader < lastHeader < firstData < lastData. Write and
    // other pages must lie inside the data ring. processCount must fit the header range and be at
    // most 100, and the newest header must lie within the header range.
    const bool ok = q.lowestPage < q.firstHeader && q.lastHeader > q.firstHeader && q.firstData > q.lastHeader
                    && q.lastData > q.firstData && q.processCount <= q.lastHeader - q.firstHeader + 1
                    && q.processCount <= 100 && q.newestHeader >= q.firstHeader && q.newestHeader <= q.lastHeader
                    && q.writePage >= q.firstData && q.writePage <= q.lastData && q.writeOffset < 256
                    && q.otherPage >= q.firstData && q.otherPage <= q.lastData;
    if (!ok)
        return ParamsCheck::BadFields;
    p = q;
    return ParamsCheck::Ok;
}

std::optional<uint16_t> decodeTftParams(const uint8_t *r)
{
    if (!wordChecksumGood(r, kTftParamsReply))
        return std::nullopt;
    // The first word counts only after the checksum over all 12 bytes holds.
    return getLe16(r);
}

// ---- header ----

ProcessHeader decodeHeader(const uint8_t *d)
{
    ProcessHeader h;
    h.number = getLe16(d);
    h.firstPage = getLe16(d + 2);
    h.second = d[4];
    h.minute = d[5];
    h.hour = d[6];
    h.day = d[7];
    h.month = d[8];
    h.year = d[9];
    h.recording = d[10] == 0xFF;
    h.readings = getLe16(d + 16);
    h.valuesPerReading = getLe16(d + 18);
    h.periodCode = d[20];
    h.adapterCount = d[21];
    // Bytes 0 to 21 are kept raw; bytes 11 to 15 exist only there. The adapters take bytes 22 to
    // 53 and the masks take 54 to 85, so 86 bytes are read. A TFT header's last two bytes are not
    // used here.
    std::copy(d, d + 22, h.raw.begin());
    std::copy(d + 22, d + 54, h.adapters.begin());
    std::copy(d + 54, d + 86, h.offMasks.begin());
    return h;
}

// ---- ring ----

int nextHeaderPage(const LcdParams &p, int page) { return page >= p.lastHeader ? p.firstHeader : page + 1; }
// Both ends wrap. With firstHeader 2 and lastHeader 9, next of 9 is 2 and prev of 2 is 9. Pages
// beyond a bound also wrap.
int prevHeaderPage(const LcdParams &p, int page) { return page <= p.firstHeader ? p.lastHeader : page - 1; }
int nextDataPage(const LcdParams &p, int page) { return page >= p.lastData ? p.firstData : page + 1; }
int prevDataPage(const LcdParams &p, int page) { return page <= p.firstData ? p.lastData : page - 1; }

bool firstPageInRing(const LcdParams &p, const ProcessHeader &h) { return h.firstPage >= p.firstData && h.firstPage <= p.lastData; }

int liveReadingCount(const LcdParams &p, int headerPage, const ProcessHeader &h)
{
    // Only the newest header's 0xFFFF is replaced; on any other header it comes back as 65535.
    if (headerPage == p.newestHeader && h.readings == 0xFFFF)
        return p.liveCount;
    return h.readings;
}

} // namespace proto
