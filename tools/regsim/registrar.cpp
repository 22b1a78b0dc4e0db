/*
 * Simulates a data registrar answering a byte-framed serial protocol, either an LCD family with a
 * page-addressed memory image or a TFT family with sector-addressed flash. feed() splits buffered
 * bytes into requests and answer() builds each reply from the process list, the Panel screen and
 * the device clock, routing some through faulted() so a configured fault can drop or corrupt one.
 * grow(), finish() and startProcess() change the processes; the LCD image is rebuilt by layout()
 * or patched by writeRecords(), while TFT flash and screen caches are marked stale and rebuilt on
 * the next read.
 */
#include "registrar.h"

#include "wire.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace regsim {

namespace {

// TFT sector numbers from kFlashSectors up to kAllSectors are served as EEPROM sectors.
constexpr int kPageSize = 256;
constexpr int kPages = 4096;
constexpr int kSectorSize = 4096;
constexpr int kFlashSectors = 2048;
constexpr int kAllSectors = 2080;
constexpr int kTftMaxProcesses = 985;

// Total request length, command and complement byte included; 0 marks an unknown command, which
// feed() skips a byte at a time.
int requestLength(uint8_t cmd)
{
    switch (cmd) {
    case 0x01: case 0x02: return 2;
    case 0x03: case 0x08: case 0x09: case 0x0B: return 4;
    case 0x0C: return 6;
    case 0x0A: return 8;
    default: return 0;
    }
}

const uint8_t *u8(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }
uint8_t *u8(QByteArray &b) { return reinterpret_cast<uint8_t *>(b.data()); }

void appendLe16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void appendLe32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Frame checksum over the request as sent and then the reply's data, appended low byte first.
void appendFrameChecksum(QByteArray &reply, const QByteArray &req, bool fresh = false)
{
    uint16_t st = 0x5AA5;
    // With fresh set only the reply is covered, as for the LCD screen reply.
    if (!fresh)
        st = sim::lcdChecksum(u8(req), size_t(req.size()), st);
    st = sim::lcdChecksum(u8(reply), size_t(reply.size()), st);
    appendLe16(reply, st);
}

// Header replies pass from = 1 to leave their leading byte out.
void appendWordChecksum(QByteArray &reply, int from = 0)
{
    appendLe32(reply, sim::tftChecksum(u8(reply) + from, size_t(reply.size() - from)));
}

// An 88-byte header, a 256-byte type table and channels * 4 bytes per reading, rounded up: 1000
// readings of 3 channels need 12344 bytes, 4 sectors.
int tftSectorsOf(const Process &p)
{
    qint64 bytes = 88 + 256 + qint64(p.readings) * p.channels() * 4;
    return int((bytes + kSectorSize - 1) / kSectorSize);
}

} // namespace

// A geometry value of -1 means derived: three processes from header page 2 put the newest header
// at 4, and adapter pages start at the first data page.
Registrar::Registrar(const Scenario &s) : m_scenario(s), m_procs(s.processes), m_clockOffset(s.clockOffset)
{
    const LcdGeometry &g = s.lcd;
    m_newestHeader = g.newestHeaderPage != -1 ? g.newestHeaderPage : g.firstHeaderPage + std::max<int>(0, int(m_procs.size()) - 1);
    m_firstAdapter = g.firstAdapterPage != -1 ? g.firstAdapterPage : g.firstDataPage;
}

// TFT only checks that all processes fit and marks the flash stale for tftSector(); LCD builds the
// whole image through layout().
bool Registrar::build(QString &error)
{
    if (m_scenario.family == Family::Tft) {
        int sectors = 0;
        for (const Process &p : m_procs)
            sectors += tftSectorsOf(p);
        if (sectors > kFlashSectors) {
            error = QStringLiteral("the processes need %1 flash sectors, the registrar has %2").arg(sectors).arg(kFlashSectors);
            return false;
        }
        m_flashValid = false;
        return true;
    }
    return layout(error);
}

QDateTime Registrar::deviceNow() const
{
    return QDateTime::currentDateTime().addSecs(m_clockOffset);
}

// The double % keeps negative steps in range. With data pages 10 to 19, nextData(18, 3) is 10 +
// (11 % 10) = 11.
int Registrar::nextData(int page, int steps) const
{
    const LcdGeometry &g = m_scenario.lcd;
    const int ring = g.lastDataPage - g.firstDataPage + 1;
    return g.firstDataPage + ((page - g.firstDataPage + steps) % ring + ring) % ring;
}

int Registrar::nextHeader(int page, int steps) const
{
    const LcdGeometry &g = m_scenario.lcd;
    const int ring = g.lastHeaderPage - g.firstHeaderPage + 1;
    return g.firstHeaderPage + ((page - g.firstHeaderPage + steps) % ring + ring) % ring;
}

// Records only, rounded up; callers add 1 for the adapter page.
int Registrar::dataPagesOf(const Process &p) const
{
    return int((qint64(p.readings) * p.channels() * 4 + kPageSize - 1) / kPageSize);
}

// Places processes oldest first, each an adapter page followed by its data pages around the data
// ring, with header pages counted back from m_newestHeader. span counts pages from the oldest
// adapter page, gaps before fixed adapterPage values included; if it exceeds the ring false is
// returned with the image untouched, otherwise the whole image is rewritten.
bool Registrar::layout(QString &error)
{
    const LcdGeometry &g = m_scenario.lcd;
    const int ring = g.lastDataPage - g.firstDataPage + 1;
    const int n = int(m_procs.size());
    m_headerPage.resize(n);
    m_adapterPage.resize(n);
    int pos = m_firstAdapter, span = 0;
    for (int i = 0; i < n; ++i) {
        const Process &p = m_procs[i];
        if (p.adapterPage != -1) {
            if (i > 0)
                span += ((p.adapterPage - pos) % ring + ring) % ring;
            pos = p.adapterPage;
        }
        // With n = 3, process 0 gets the header two pages before the newest.
        m_headerPage[i] = nextHeader(m_newestHeader, -(n - 1 - i));
        m_adapterPage[i] = pos;
        const int used = 1 + dataPagesOf(p);
        span += used;
        pos = nextData(pos, used);
    }
    if (span > ring) {
        error = QStringLiteral("the processes need %1 data pages, the data ring has %2").arg(span).arg(ring);
        return false;
    }
    if (n > 0)
        m_firstAdapter = m_adapterPage[0];
    // Erased memory reads as all ones; unused tails of pages stay that way.
    m_image.fill(char(0xFF), kPages * kPageSize);
    for (int i = 0; i < n; ++i) {
        // Only the first 86 of the 88 header bytes go into the page.
        const QByteArray h = header(m_procs[i], m_adapterPage[i]).left(86);
        std::copy(h.begin(), h.end(), m_image.begin() + m_headerPage[i] * kPageSize);
        const QByteArray t = typeTable(m_procs[i]);
        std::copy(t.begin(), t.end(), m_image.begin() + m_adapterPage[i] * kPageSize);
        writeRecords(i, 0, m_procs[i].readings);
    }
    return true;
}

// Writes readings from to to - 1 of process i at byte offset k * recSize from the page after its
// adapter page. With recSize 12, reading 21 starts at offset 252: four bytes end that page and
// eight start the next.
void Registrar::writeRecords(int i, int from, int to)
{
    const Process &p = m_procs[i];
    const int recSize = p.channels() * 4;
    if (recSize == 0)
        return;
    QByteArray rec(recSize, 0);
    char *image = m_image.data();
    for (int k = from; k < to; ++k) {
        p.record(k, u8(rec));
        // A record may run over the end of a page (and of the ring): copied a page's share at a time.
        qint64 off = qint64(k) * recSize;
        for (int j = 0; j < recSize;) {
            const int page = nextData(m_adapterPage[i], int(1 + off / kPageSize));
            const int at = int(off % kPageSize);
            const int n = std::min(recSize - j, kPageSize - at);
            std::memcpy(image + page * kPageSize + at, rec.constData() + j, size_t(n));
            j += n;
            off += n;
        }
    }
}

// Number at 0, first page at 2, seconds, minutes and hours at 4 to 6, day, month and year minus
// 2000 at 7 to 9, recording flag at 10, count at 16, channels at 18, period code at 20, adapter
// count at 21, adapter codes from 22 over 0xFF and off masks from 54.
QByteArray Registrar::header(const Process &p, int firstPage) const
{
    QByteArray h(88, 0);
    uint8_t *d = u8(h);
    sim::setLe16(d, p.number);
    sim::setLe16(d + 2, uint16_t(firstPage));
    const QTime t = p.start.time();
    const QDate dt = p.start.date();
    d[4] = uint8_t(t.second());
    d[5] = uint8_t(t.minute());
    d[6] = uint8_t(t.hour());
    d[7] = p.headerDay >= 0 ? uint8_t(p.headerDay) : uint8_t(dt.day());
    d[8] = uint8_t(dt.month());
    d[9] = uint8_t(dt.year() - 2000);
    d[10] = p.recording ? 0xFF : 0x00;
    const bool lcdLive = m_scenario.family == Family::Lcd && p.recording;
    // A recording LCD process stores 0xFFFF, so its header stays the same as readings grow.
    sim::setLe16(d + 16, lcdLive ? 0xFFFF : uint16_t(p.readings));
    sim::setLe16(d + 18, uint16_t(p.channels()));
    d[20] = p.periodCode;
    d[21] = uint8_t(p.adapters.size());
    std::fill(d + 22, d + 54, 0xFF);
    for (int i = 0; i < p.adapters.size(); ++i) {
        d[22 + i] = p.adapters[i].code;
        d[54 + i] = p.adapters[i].offMask;
    }
    return h;
}

QByteArray Registrar::typeTable(const Process &p) const
{
    QByteArray t(256, char(0xFF));
    for (int i = 0; i < p.adapters.size(); ++i)
        for (int s = 0; s < 8; ++s)
            t[i * 8 + s] = char(p.adapters[i].types[s]);
    return t;
}

QByteArray Registrar::lcdVersion() const
{
    return m_scenario.firmwareDate.toLatin1();
}

// Single-byte fields keep only their low 8 bits. The write position follows the newest records:
// adapter page 100, 3 channels and 30 readings end at byte 360, so two pages on at offset 104.
QByteArray Registrar::lcdParameters() const
{
    const LcdGeometry &g = m_scenario.lcd;
    QByteArray r(32, 0);
    uint8_t *d = u8(r);
    d[0] = uint8_t(g.lowestPage);
    d[1] = uint8_t(g.firstHeaderPage);
    d[2] = uint8_t(g.lastHeaderPage);
    sim::setLe16(d + 3, uint16_t(g.firstDataPage));
    sim::setLe16(d + 5, uint16_t(g.lastDataPage));
    d[7] = uint8_t(m_procs.size());
    d[8] = uint8_t(m_newestHeader);
    int adapterPage = g.firstDataPage, writePage = g.firstDataPage, writeOffset = 0;
    if (!m_procs.isEmpty()) {
        const Process &p = m_procs.last();
        const qint64 end = qint64(p.readings) * p.channels() * 4;
        adapterPage = m_adapterPage.last();
        writePage = nextData(adapterPage, int(1 + end / kPageSize));
        writeOffset = int(end % kPageSize);
    }
    sim::setLe16(d + 9, uint16_t(adapterPage));
    sim::setLe16(d + 11, uint16_t(writeOffset));
    sim::setLe16(d + 13, uint16_t(writePage));
    sim::setLe16(d + 15, recording() ? uint16_t(m_procs.last().readings) : 0);
    return r;
}

QByteArray Registrar::tftVersion() const
{
    // Byte 0 = byte 4 + 1 is what tells a TFT reply apart; the others carry a hardware revision.
    QByteArray r;
    r.append(char(0x22)).append(char(0x03)).append(char(0x00)).append(char(0x10)).append(char(0x21));
    r.append(encodeVersionText(m_scenario.versionText, m_scenario.versionUtf8));
    // At most one zero byte is added, and only below 31 bytes.
    if (r.size() < 31)
        r.append('\0');
    return r;
}

// Two 16-bit counts, four zero bytes and the checksum: 12 bytes.
QByteArray Registrar::tftParameters() const
{
    QByteArray r(8, 0);
    sim::setLe16(u8(r), uint16_t(m_procs.size()));
    sim::setLe16(u8(r) + 2, uint16_t(kFlashSectors));
    appendWordChecksum(r);
    return r;
}

// 0xAA, two zero bytes, type table at 3, byte count at 259, records from 263; tftSector() relies
// on these offsets. A first at or past the count gives length 0.
QByteArray Registrar::tftReadings(const Process &p, int first) const
{
    QByteArray r;
    r.append(char(0xAA)).append('\0').append('\0');
    r.append(typeTable(p));
    const int recSize = p.channels() * 4;
    const int count = std::max(0, p.readings - first);
    appendLe32(r, uint32_t(count * recSize));
    const int at = int(r.size());
    r.resize(at + count * recSize);
    for (int k = 0; k < count; ++k)
        p.record(first + k, u8(r) + at + k * recSize);
    return r;
}

// Beyond the flash, sectors read 0xFF except the first, which holds the version text and at byte
// 32 the process count. Flash sectors come from m_flash, rebuilt when m_flashValid is cleared;
// m_flashSector keeps each process's first sector.
QByteArray Registrar::tftSector(int sector)
{
    if (sector >= kFlashSectors) {
        QByteArray s(kSectorSize, char(0xFF));
        if (sector == kFlashSectors) {
            const QByteArray id = encodeVersionText(m_scenario.versionText, m_scenario.versionUtf8);
            std::copy(id.begin(), id.end(), s.begin());
            sim::setLe16(u8(s) + 32, uint16_t(m_procs.size()));
        }
        return s;
    }
    if (!m_flashValid) {
        // Processes lie oldest first, each from a sector boundary: header, type table, records.
        m_flash.clear();
        m_flashSector.clear();
        for (const Process &p : m_procs) {
            m_flashSector.append(int(m_flash.size() / kSectorSize));
            const QByteArray rd = tftReadings(p, 0);
            m_flash.append(header(p, m_flashSector.last()));
            m_flash.append(rd.mid(3, 256));
            m_flash.append(rd.mid(3 + 256 + 4));
            // The outer % makes the padding 0 when aligned; a size of 12344 gets 4040 bytes.
            m_flash.append(QByteArray((kSectorSize - m_flash.size() % kSectorSize) % kSectorSize, char(0xFF)));
        }
        m_flashValid = true;
    }
    QByteArray s = m_flash.mid(sector * kSectorSize, kSectorSize);
    // Sectors past the built data come back short or empty and are filled with 0xFF.
    s.append(QByteArray(kSectorSize - s.size(), char(0xFF)));
    return s;
}

PanelContext Registrar::panelContext() const
{
    PanelContext c;
    const QDateTime now = deviceNow();
    c.clock = now.toString("HH:mm:ss");
    c.date = now.toString("dd.MM.yy");
    c.firmware = m_scenario.family == Family::Lcd
        ? QStringLiteral("%1.%2.20%3").arg(m_scenario.firmwareDate.mid(0, 2), m_scenario.firmwareDate.mid(2, 2), m_scenario.firmwareDate.mid(4, 2))
        : m_scenario.versionText.left(20);
    c.processes = int(m_procs.size());
    if (!m_procs.isEmpty()) {
        const Process &p = m_procs.last();
        c.newestNumber = p.number;
        c.readings = p.readings;
        c.recording = p.recording;
        if (p.readings > 0) {
            int ch = 0;
            for (const Adapter &a : p.adapters)
                for (int s = 0; s < 8; ++s) {
                    // Skipped channels do not advance ch, which counts only channels passed to
                    // valueBits().
                    if (a.types[s] >= 138 || (a.offMask & (1u << s)))
                        continue;
                    const uint32_t bits = p.valueBits(p.readings - 1, ch++);
                    float v;
                    std::memcpy(&v, &bits, 4);
                    const bool marker = bits == 0xFFFFFFFF || (bits & 0xFFFFFF00u) == 0x7E967600u || !std::isfinite(v);
                    // Adapter 0x01, slot index 2 and 23.5 give "A01D3 23.50".
                    c.values.append(QStringLiteral("A%1D%2 %3").arg(a.code, 2, 16, QChar('0')).arg(s + 1).arg(marker ? QStringLiteral("...") : QString::number(double(v), 'f', 2)));
                }
        }
    }
    return c;
}

// Every complete request counts in m_requests even without a reply; an incomplete one stays
// buffered for the next call.
QVector<QByteArray> Registrar::feed(const QByteArray &bytes)
{
    QVector<QByteArray> replies;
    m_in.append(bytes);
    while (!m_in.isEmpty()) {
        const uint8_t cmd = uint8_t(m_in[0]);
        const int len = requestLength(cmd);
        if (len == 0 || (m_in.size() >= 2 && uint8_t(m_in[1]) != uint8_t(~cmd))) {
            m_in.remove(0, 1);   // not the start of a request: resynchronise on the next byte
            continue;
        }
        if (m_in.size() < len)
            break;
        const QByteArray req = m_in.left(len);
        m_in.remove(0, len);
        ++m_requests;
        if (auto r = answer(req))
            replies.append(*r);
    }
    return replies;
}

// On a match the reply is dropped or its middle byte inverted, e.g. byte 6 of 12.
std::optional<QByteArray> Registrar::faulted(FaultKind kind, int number, QByteArray reply) const
{
    if (!m_fault || m_fault->kind != kind || m_fault->number != number)
        return reply;
    if (m_fault->drop)
        return std::nullopt;
    reply[reply.size() / 2] = char(reply[reply.size() / 2] ^ 0xFF);
    return reply;
}

QByteArray Registrar::flashImage()
{
    if (m_scenario.family == Family::Lcd)
        return m_image;
    QByteArray flash;
    flash.reserve(kFlashSectors * kSectorSize);
    for (int i = 0; i < kFlashSectors; ++i)
        flash.append(tftSector(i));
    return flash;
}

QByteArray Registrar::eepromImage()
{
    QByteArray eeprom;
    if (m_scenario.family == Family::Lcd)
        return eeprom;
    for (int i = kFlashSectors; i < kAllSectors; ++i)
        eeprom.append(tftSector(i));
    return eeprom;
}

// nullopt means no reply. Replies to 0x01, 0x02, 0x09, 0x0C and the LCD screen request never pass
// through faulted().
std::optional<QByteArray> Registrar::answer(const QByteArray &req)
{
    const uint8_t *q = u8(req);
    const bool lcd = m_scenario.family == Family::Lcd;
    QByteArray r;
    switch (q[0]) {
    case 0x01:
        if (!lcd)
            return tftVersion();
        r = lcdVersion();
        appendFrameChecksum(r, req);
        return r;
    case 0x02:
        if (!lcd)
            return tftParameters();
        r = lcdParameters();
        appendFrameChecksum(r, req);
        return r;
    case 0x03: {
        // An LCD reply is 256 bytes plus 2 of checksum, a TFT reply 4096 plus 4.
        const int n = sim::le16(q + 2);
        if (lcd) {
            if (n >= kPages)
                return std::nullopt;
            r = m_image.mid(n * kPageSize, kPageSize);
            appendFrameChecksum(r, req);
            return faulted(FaultKind::Page, n, r);
        }
        if (n >= kAllSectors)
            return std::nullopt;
        r = tftSector(n);
        appendWordChecksum(r);
        return faulted(FaultKind::Sector, n, r);
    }
    case 0x08: {
        const int n = sim::le16(q + 2);
        if (lcd) {
            // The request carries its own frame checksum; a garbled one goes unanswered.
            if (n != sim::lcdChecksum(q, 2))
                return std::nullopt;
            r = m_panel.lcdImage(panelContext());
            appendFrameChecksum(r, req, true);
            return r;
        }
        // 320 blocks of 480 bytes, one 240-pixel row each.
        if (n >= 320)
            return std::nullopt;
        // Block 0 or a cleared cache takes a new snapshot, so a pass reads one image unless a key
        // or process change clears it.
        if (n == 0 || m_tftScreen.isEmpty())
            m_tftScreen = m_panel.tftImage(panelContext());
        r = m_tftScreen.mid(n * 480, 480);
        appendWordChecksum(r);
        return faulted(FaultKind::Block, n, r);
    }
    // Byte 3 must complement the key code; the echo has no checksum, and the TFT screen cache is
    // dropped.
    case 0x09:
        if (q[3] != uint8_t(~q[2]))
            return std::nullopt;
        m_panel.key(q[2]);
        m_tftScreen.clear();
        r.append(char(0x09)).append(char(q[2]));
        return r;
    case 0x0A: {
        if (lcd)
            return std::nullopt;   // LCD registrars have no settable clock
        // Bytes 2 to 7: seconds, minutes, hours, day, month, year minus 2000.
        const QDateTime wanted(QDate(2000 + q[7], q[6], q[5]), QTime(q[4], q[3], q[2]));
        ++m_clockRequests;
        m_lastClock = wanted;
        m_lastClockAtMs = QDateTime::currentMSecsSinceEpoch();
        // Refused or invalid times answer 0x02 and leave the clock; success answers 0xAA.
        if (m_scenario.refuseClock || !wanted.isValid())
            return faulted(FaultKind::Clock, 0, QByteArray(1, char(0x02)));
        ++m_clockSets;
        m_clockOffset = QDateTime::currentDateTime().secsTo(wanted);
        return faulted(FaultKind::Clock, 0, QByteArray(1, char(0xAA)));
    }
    case 0x0B: {
        const int idx = sim::le16(q + 2);
        if (lcd || idx >= m_procs.size())
            return std::nullopt;
        tftSector(0);   // places the processes, for the first-sector field
        // Index 0 is the newest process.
        const int i = int(m_procs.size()) - 1 - idx;
        r.append(char(0xAA));
        r.append(header(m_procs[i], m_flashSector.value(i)));
        appendWordChecksum(r, 1);
        return faulted(FaultKind::Header, idx, r);
    }
    case 0x0C: {
        const int idx = sim::le16(q + 2);
        if (lcd || idx >= m_procs.size())
            return std::nullopt;
        return tftReadings(m_procs[m_procs.size() - 1 - idx], sim::le16(q + 4));
    }
    }
    return std::nullopt;
}

// The ring start moves to the next process's adapter page when there is one.
void Registrar::dropOldest()
{
    if (m_procs.size() > 1)
        m_firstAdapter = m_adapterPage.value(1, m_firstAdapter);
    m_procs.removeFirst();
    if (!m_adapterPage.isEmpty())
        m_adapterPage.removeFirst();
    if (!m_headerPage.isEmpty())
        m_headerPage.removeFirst();
}

// TFT drops oldest processes until build() succeeds or one is left. LCD restores the count and
// fails if the process alone exceeds the ring; otherwise new records go in place if all still
// fits, else oldest processes are dropped and the image laid out again.
bool Registrar::grow(int n, QString &error)
{
    if (!recording()) {
        error = QStringLiteral("no process is recording");
        return false;
    }
    if (n <= 0) {
        error = QStringLiteral("grow needs a positive count");
        return false;
    }
    Process &p = m_procs.last();
    // An LCD registrar goes on recording past 65535 readings while its 16-bit live count wraps;
    // a TFT header has no room for more.
    if (m_scenario.family == Family::Tft && p.readings + n > 65535) {
        error = QStringLiteral("the reading count would pass 65535");
        return false;
    }
    const int before = p.readings;
    p.readings += n;
    m_flashValid = false;
    m_tftScreen.clear();
    if (m_scenario.family == Family::Tft) {
        QString e;
        while (m_procs.size() > 1 && !build(e))
            m_procs.removeFirst();   // flash full: the oldest process gives way
        return true;
    }
    const int i = int(m_procs.size()) - 1;
    const int ring = m_scenario.lcd.lastDataPage - m_scenario.lcd.firstDataPage + 1;
    if (1 + dataPagesOf(p) > ring) {
        p.readings = before;
        error = QStringLiteral("the recording process would overrun the whole data ring");
        return false;
    }
    // Room in the ring: append in place; otherwise the oldest processes are overwritten.
    auto span = [&] {
        const int last = int(m_procs.size()) - 1;
        const int lead = ((m_adapterPage[last] - m_adapterPage[0]) % ring + ring) % ring;
        return lead + 1 + dataPagesOf(m_procs[last]);
    };
    if (span() <= ring) {
        // The header holds 0xFFFF while recording and lcdParameters() derives the write position,
        // so only records change.
        writeRecords(i, before, p.readings);
        return true;
    }
    while (m_procs.size() > 1 && span() > ring)
        dropOldest();
    return layout(error);
}

bool Registrar::finish(QString &error)
{
    if (!recording()) {
        error = QStringLiteral("no process is recording");
        return false;
    }
    m_procs.last().recording = false;
    m_flashValid = false;
    m_tftScreen.clear();
    // LCD lays out again so the header gets the real count; || skips layout() for TFT.
    return m_scenario.family == Family::Tft || layout(error);
}

// The new process gets one above the highest number (3, 7, 5 give 8), starts now at whole seconds
// and takes adapters from the template, the newest process or a single adapter 0x01.
bool Registrar::startProcess(QString &error)
{
    if (recording()) {
        m_procs.last().recording = false;
        if (m_scenario.family == Family::Lcd)
            layout(error);
    }
    Process p;
    if (m_scenario.hasTemplate) {
        p = m_scenario.newProcess;
    } else if (!m_procs.isEmpty()) {
        p.adapters = m_procs.last().adapters;
        p.periodCode = m_procs.last().periodCode;
    } else {
        Adapter a;
        a.code = 0x01;
        a.types[0] = 1;
        p.adapters.append(a);
    }
    uint16_t number = 1;
    for (const Process &o : m_procs)
        number = std::max<uint16_t>(number, uint16_t(o.number + 1));
    p.number = number ? number : 1;
    p.start = deviceNow();
    p.start.setTime(QTime(p.start.time().hour(), p.start.time().minute(), p.start.time().second()));
    p.readings = 0;
    p.recording = true;
    p.adapterPage = -1;
    p.errors.clear();
    m_flashValid = false;
    m_tftScreen.clear();
    if (m_scenario.family == Family::Tft) {
        if (m_procs.size() >= kTftMaxProcesses)
            m_procs.removeFirst();
        m_procs.append(p);
        return true;
    }
    const LcdGeometry &g = m_scenario.lcd;
    const int headerRing = g.lastHeaderPage - g.firstHeaderPage + 1;
    // The new adapter page follows the newest data and the header advances one page; old processes
    // give way at the header ring size or 100.
    if (!m_procs.isEmpty()) {
        const int i = int(m_procs.size()) - 1;
        p.adapterPage = nextData(m_adapterPage[i], 1 + dataPagesOf(m_procs[i]));
        m_newestHeader = nextHeader(m_newestHeader);
    }
    while (m_procs.size() >= std::min(headerRing, 100))
        dropOldest();
    if (m_procs.isEmpty())
        m_firstAdapter = p.adapterPage != -1 ? p.adapterPage : m_firstAdapter;
    m_procs.append(p);
    QString e;
    // The repeated layout() reports any remaining error.
    while (m_procs.size() > 1 && !layout(e))
        dropOldest();
    return layout(error);
}

// TFT processes get the index that commands 0x0B and 0x0C use.
QJsonObject Registrar::state() const
{
    QJsonObject o;
    const bool lcd = m_scenario.family == Family::Lcd;
    o["family"] = lcd ? "lcd" : "tft";
    o["requests"] = double(m_requests);
    o["refuseClock"] = m_scenario.refuseClock;
    o["clock"] = deviceNow().toString(Qt::ISODate);
    o["clockOffset"] = double(m_clockOffset);
    o["clockRequests"] = m_clockRequests;
    o["clockSets"] = m_clockSets;
    o["lastClock"] = m_lastClock.isValid() ? m_lastClock.toString(Qt::ISODate) : QString();
    o["lastClockAtMs"] = double(m_lastClockAtMs);
    o["screen"] = m_panel.pattern() ? "pattern" : "menu";
    o["lastKey"] = m_panel.lastKey();
    if (lcd) {
        o["newestHeaderPage"] = m_newestHeader;
        o["firstHeaderPage"] = m_scenario.lcd.firstHeaderPage;
        o["lastHeaderPage"] = m_scenario.lcd.lastHeaderPage;
        o["firstDataPage"] = m_scenario.lcd.firstDataPage;
        o["lastDataPage"] = m_scenario.lcd.lastDataPage;
    }
    QJsonArray arr;
    for (int i = int(m_procs.size()) - 1; i >= 0; --i) {
        const Process &p = m_procs[i];
        QJsonObject po;
        po["number"] = p.number;
        po["start"] = p.start.toString(Qt::ISODate);
        po["readings"] = p.readings;
        po["channels"] = p.channels();
        po["recording"] = p.recording;
        po["periodCode"] = p.periodCode;
        if (lcd) {
            po["headerPage"] = m_headerPage.value(i);
            po["adapterPage"] = m_adapterPage.value(i);
            po["dataPages"] = dataPagesOf(p);
        } else {
            po["index"] = int(m_procs.size()) - 1 - i;
        }
        arr.append(po);
    }
    o["processes"] = arr;   // newest first
    return o;
}

} // namespace regsim
