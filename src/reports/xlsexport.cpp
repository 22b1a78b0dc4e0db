// The Excel 97 writer of exports.h: a BIFF8 workbook stream in a compound file, the small
// part of both formats that a report needs, written after their published descriptions.
// The workbook stream goes out as it is produced, right after the compound file's header
// sector; its sheets' positions, the sector table and the header are written when its size
// is known. The header block's texts (title, comment, headings) are shared strings, which
// may be as long as a cell holds; the data rows' texts are labels.
#include "reports/exportcells.h"
#include "reports/exports.h"
#include "reports/layouts.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

namespace reports {
namespace {

// Only sharedStrings checks this limit; a longer shared string table goes on in further records.
constexpr int kRecordMax = 8224; // bytes of a record's body
constexpr int kLabelMax = 255;   // characters of a label cell
// Longer header texts are cut before they become shared strings, which also keeps their lengths
// within the 16-bit length fields.
constexpr int kCellTextMax = 32767;
constexpr int kSector = 512;
// Values the sector table holds in place of a next-sector number: unused, last of a chain, a
// sector of the table itself, an extra sector listing table sectors.
constexpr quint32 kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kMaxDecimals = 9;
constexpr double kCharsPerCm = 5.0;

// Cell formats (XF indexes) after the fifteen style formats and the default cell format.
enum Xf : quint16 { XfTitle = 16, XfComment, XfHeading, XfDate, XfTime, XfText, XfNumber0 };

void put16(QByteArray &b, quint16 v)
{
    // Little-endian, low byte first: 0x1234 goes out as 0x34 then 0x12, and put32 and putDouble
    // build on it the same way.
    b += char(v & 0xFF);
    b += char(v >> 8);
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}
void putDouble(QByteArray &b, double v)
{
    // The double's IEEE bits are copied with memcpy and go out low 32 bits first.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(b, quint32(bits & 0xFFFFFFFFu));
    put32(b, quint32(bits >> 32));
}
void putUtf16(QByteArray &b, const QString &text)
{
    // UTF-16 code units as they are, so a character outside the basic plane takes two units and
    // four bytes; no terminator is added.
    for (const QChar c : text)
        put16(b, c.unicode());
}
void record(QByteArray &b, quint16 type, const QByteArray &body)
{
    put16(b, type);
    put16(b, quint16(body.size()));
    b += body;
}

// A string with a 16-bit length, always stored as UTF-16.
QByteArray unicodeString(const QString &text)
{
    QByteArray b;
    // The length counts UTF-16 code units, not bytes; flag byte 1 marks the characters as two-byte
    // units.
    put16(b, quint16(text.size()));
    b += char(1);
    putUtf16(b, text);
    return b;
}

// Used with kind 0x0005 for the globals substream and 0x0010 for each sheet.
QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 0x06);
    return b;
}

QByteArray font(int twentiethsOfPoint, bool bold)
{
    QByteArray b;
    // Height in twentieths of a point: 200 is 10 pt, 280 is 14 pt.
    put16(b, quint16(twentiethsOfPoint));
    put16(b, 0);
    put16(b, 0x7FFF);
    put16(b, bold ? 700 : 400);
    put16(b, 0);
    b += char(0);
    b += char(2); // swiss
    b += char(0);
    b += char(0);
    // The name's length in characters, five for Arial, and its UTF-16 flag byte precede the name.
    b += char(5);
    b += char(1);
    putUtf16(b, QStringLiteral("Arial"));
    return b;
}

QByteArray xf(quint16 fontIndex, quint16 formatIndex, bool style, quint8 alignment, bool framed)
{
    QByteArray b;
    put16(b, fontIndex);
    put16(b, formatIndex);
    put16(b, style ? 0xFFF5 : 0x0001);
    b += char(alignment);
    b += char(0);
    b += char(0);
    b += char(style ? 0x00 : 0xFC);
    const quint32 thin = 1u, black = 8u;
    // Framed cells get a thin line on all four sides, each in the colour index 8 named black here;
    // unframed cells get no border bits.
    put32(b, framed ? thin | thin << 4 | thin << 8 | thin << 12 | black << 16 | black << 23 : 0);
    put32(b, framed ? black | black << 7 : 0);
    put16(b, 64 | 65 << 7);
    return b;
}

constexpr quint8 kCentre = 2, kWrap = 0x08, kVCentre = 0x10, kTop = 0x00;

// The shared string table: strings split over CONTINUE records where a record fills up, a
// continued string's characters led by their flags byte.
QByteArray sharedStrings(const QStringList &strings)
{
    QByteArray out, body;
    bool first = true;
    const auto flush = [&] {
        // The first record carries the table's own type 0x00FC; every later one is a CONTINUE
        // record.
        record(out, first ? 0x00FC : 0x003C, body);
        first = false;
        body.clear();
    };
    // Total and unique counts are both the list size: strings are not merged, so duplicates keep
    // separate entries.
    put32(body, quint32(strings.size()));
    put32(body, quint32(strings.size()));
    for (const QString &s : strings) {
        // A new string needs its 3-byte header and at least one 2-byte character in the same
        // record; when those 5 bytes don't fit, the record is closed first.
        if (body.size() + 5 > kRecordMax)
            flush();
        put16(body, quint16(s.size()));
        body += char(1);
        qsizetype at = 0;
        while (at < s.size()) {
            // Characters that still fit: with 8200 bytes used, (8224 − 8200) / 2 = 12.
            qsizetype room = (kRecordMax - body.size()) / 2;
            if (room == 0) {
                // A continued string restarts in the new record with its flags byte, leaving (8224
                // − 1) / 2 = 4111 characters of room.
                flush();
                body += char(1);
                room = (kRecordMax - 1) / 2;
            }
            // A surrogate pair stays in one record.
            qsizetype take = std::min(room, s.size() - at);
            // When the cut would fall right after a high surrogate, the pair moves whole to the
            // next record; take > 1 keeps at least one unit so the loop advances.
            if (take < s.size() - at && s[at + take - 1].isHighSurrogate() && take > 1)
                --take;
            putUtf16(body, s.mid(at, take));
            at += take;
        }
    }
    flush();
    return out;
}

QString cut(const QString &text, int max)
{
    // Example: max 255 with a high surrogate at index 254 keeps 254 units, dropping the whole pair
    // instead of half of it.
    if (text.size() <= max)
        return text;
    return text.left(text[max - 1].isHighSurrogate() ? max - 1 : max);
}

class Workbook
{
public:
    Workbook(const ReportRows &rows, int sheetRows) : m_rows(rows), m_perSheet(dataRowsPerSheet(sheetRows))
    {
        const ReportSnapshot &s = rows.snapshot();
        // Shared string indexes are fixed, and sheetHead relies on them: 0 the title, 1 the
        // comment, then one heading per column from 2, including the date and time columns before
        // the report's own.
        m_strings << cut(s.title, kCellTextMax) << cut(s.comment, kCellTextMax);
        for (int c = 0; c < rows.columns() + 2; ++c)
            m_strings << cut(headingOf(rows, c), kCellTextMax);
        // Ceiling division with at least one sheet: 2500 rows at 1000 per sheet give 3 sheets, and
        // no rows give 1.
        m_sheets = std::max(1, (rows.count() + m_perSheet - 1) / m_perSheet);
    }

    // The globals substream, its sheet positions left 0; where each position sits.
    QByteArray globals(std::vector<qint64> &positionAt) const
    {
        QByteArray b;
        record(b, 0x0809, bof(0x0005));
        QByteArray v;
        put16(v, 1200);
        record(b, 0x0042, v); // UTF-16
        v.clear();
        put16(v, 0);
        put16(v, 0);
        put16(v, 0x4000);
        put16(v, 0x2000);
        put16(v, 0x0038);
        put16(v, 0);
        put16(v, 0);
        put16(v, 1);
        put16(v, 0x0258);
        record(b, 0x003D, v);
        v.clear();
        put16(v, 0);
        record(b, 0x0022, v); // dates counted from 1900
        for (int i = 0; i < 4; ++i)
            record(b, 0x0031, font(200, false));
        record(b, 0x0031, font(200, true));  // index 5: the table's
        record(b, 0x0031, font(280, true));  // index 6: the title's
        const auto format = [&](quint16 index, const QString &pattern) {
            QByteArray f;
            put16(f, index);
            f += unicodeString(pattern);
            record(b, 0x041E, f);
        };
        // 164 and 165 are the date and time patterns, and 166 + d shows d decimals, so 169 is
        // "0.000".
        format(164, QStringLiteral("D.M.YYYY"));
        format(165, m_rows.timeWithSeconds() ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
        for (int d = 0; d <= kMaxDecimals; ++d)
            format(quint16(166 + d), d ? QStringLiteral("0.") + QString(d, QLatin1Char('0')) : QStringLiteral("0"));
        // The fifteen style formats and the default cell format take XF indexes 0 to 15, which is
        // why the enum starts at 16; the records after them must keep the enum's order, so that
        // XfNumber0 + d uses format 166 + d.
        for (int i = 0; i < 15; ++i)
            record(b, 0x00E0, xf(0, 0, true, 0x20, false));
        record(b, 0x00E0, xf(0, 0, false, 0x20, false));
        record(b, 0x00E0, xf(6, 0, false, 0x20, false));                     // title
        record(b, 0x00E0, xf(0, 0, false, kWrap | kTop, false));              // comment
        record(b, 0x00E0, xf(5, 0, false, kCentre | kWrap | kVCentre, true)); // heading
        record(b, 0x00E0, xf(5, 164, false, kCentre | 0x20, true));           // date
        record(b, 0x00E0, xf(5, 165, false, kCentre | 0x20, true));           // time
        record(b, 0x00E0, xf(5, 0, false, kCentre | 0x20, true));             // text
        for (int d = 0; d <= kMaxDecimals; ++d)
            record(b, 0x00E0, xf(5, quint16(166 + d), false, kCentre | 0x20, true));
        v.clear();
        put16(v, 0x8000);
        v += char(0);
        v += char(0xFF);
        record(b, 0x0293, v); // the Normal style
        // Each sheet's name record starts with a 32-bit stream position written as 0; positionAt
        // keeps its offset in this substream, 4 bytes past the record's type and length.
        for (int sheet = 1; sheet <= m_sheets; ++sheet) {
            const QString name = sheetName(m_rows.snapshot().title, sheet);
            QByteArray s;
            put32(s, 0);
            s += char(0);
            s += char(0);
            s += char(name.size());
            s += char(1);
            putUtf16(s, name);
            positionAt.push_back(b.size() + 4);
            record(b, 0x0085, s);
        }
        b += sharedStrings(m_strings);
        record(b, 0x000A, {});
        return b;
    }

    int sheets() const { return m_sheets; }
    int perSheet() const { return m_perSheet; }

    QByteArray sheetHead(int sheet) const
    {
        const PageLayout &layout = layoutFor(m_rows.columns());
        const int columns = m_rows.columns() + 2;
        // Readings on this sheet: 2500 rows at 1000 per sheet leave 500 for sheet 3.
        const int readings = std::min(m_perSheet, m_rows.count() - (sheet - 1) * m_perSheet);
        QByteArray b;
        record(b, 0x0809, bof(0x0010));
        record(b, 0x0015, unicodeString(QStringLiteral("&C- &P -"))); // footer
        for (const auto &[type, mm] : {std::pair{0x26, kMarginLeftMm}, std::pair{0x27, kMarginRightMm},
                                       std::pair{0x28, kMarginTopMm}, std::pair{0x29, kMarginBottomMm}}) {
            QByteArray m;
            // Margins are stored in inches: 20 mm becomes 20 / 25.4 ≈ 0.787.
            putDouble(m, mm / 25.4);
            record(b, quint16(type), m);
        }
        QByteArray v;
        put16(v, 9); // A4
        put16(v, 100);
        put16(v, 1);
        put16(v, 1);
        put16(v, 1);
        put16(v, layout.landscape ? 0x0000 : 0x0002);
        put16(v, 600);
        put16(v, 600);
        putDouble(v, 0.3);
        putDouble(v, 0.3);
        put16(v, 1);
        record(b, 0x00A1, v);
        for (int c = 0; c < columns; ++c) {
            // Columns beyond the layout's widths get 2 cm; widths go out in 1/256 of a character
            // at kCharsPerCm, so 2 cm becomes 2 × 5 × 256 = 2560.
            const double width = size_t(c) < layout.widthsCm.size() ? layout.widthsCm[size_t(c)] : 2.0;
            v.clear();
            put16(v, quint16(c));
            put16(v, quint16(c));
            put16(v, quint16(width * kCharsPerCm * 256));
            put16(v, 15);
            put16(v, 0);
            put16(v, 0);
            record(b, 0x007D, v);
        }
        v.clear();
        put32(v, 0);
        // The row bound counts the title, comment and heading rows plus this sheet's readings, one
        // past the last row used; columns likewise.
        put32(v, quint32(3 + std::max(0, readings)));
        put16(v, 0);
        put16(v, quint16(columns));
        put16(v, 0);
        record(b, 0x0200, v);
        const auto shared = [&](quint16 row, quint16 column, quint16 format, quint32 index) {
            QByteArray l;
            put16(l, row);
            put16(l, column);
            put16(l, format);
            put32(l, index);
            record(b, 0x00FD, l);
        };
        // Title in row 0, comment in row 1 only when there is one, headings in row 2; data rows
        // start at sheet row 3.
        shared(0, 0, XfTitle, 0);
        if (!m_rows.snapshot().comment.isEmpty())
            shared(1, 0, XfComment, 1);
        for (int c = 0; c < columns; ++c)
            shared(2, quint16(c), XfHeading, quint32(2 + c));
        return b;
    }

    void row(QByteArray &b, quint16 at, int r) const
    {
        // The day goes out as a whole number and the time as a fraction of a day: 18:00:00 is
        // 64800 / 86400 = 0.75.
        const DaySecond t = daySecondOf(m_rows.time(r));
        number(b, at, 0, XfDate, double(t.day));
        number(b, at, 1, XfTime, double(t.second) / 86400.0);
        for (int c = 2; c < m_rows.columns() + 2; ++c) {
            const QString text = m_rows.cell(r, c);
            double value = 0;
            int decimals = 0;
            // A number keeps its decimal count for the format, capped at 9; other non-empty texts
            // become label records of at most 255 characters, and empty cells write nothing.
            if (tableNumber(text, value, decimals)) {
                number(b, at, quint16(c), quint16(XfNumber0 + std::min(decimals, kMaxDecimals)), value);
            } else if (!text.isEmpty()) {
                QByteArray l;
                put16(l, at);
                put16(l, quint16(c));
                put16(l, XfText);
                l += unicodeString(cut(text, kLabelMax));
                record(b, 0x0204, l);
            }
        }
    }

    static QByteArray sheetTail()
    {
        // Every sheet ends with these same fixed bytes, the last being its end record.
        QByteArray b, v;
        put16(v, 0x02B6);
        put16(v, 0);
        put16(v, 0);
        put32(v, 64);
        put16(v, 0);
        put16(v, 0);
        put32(v, 0);
        record(b, 0x023E, v);
        record(b, 0x000A, {});
        return b;
    }

private:
    static void number(QByteArray &b, quint16 row, quint16 column, quint16 format, double value)
    {
        // The record is written in place: body length 14 is row, column and format at 2 bytes each
        // plus the 8-byte value.
        put16(b, 0x0203);
        put16(b, 14);
        put16(b, row);
        put16(b, column);
        put16(b, format);
        putDouble(b, value);
    }

    // A reference: the Workbook must not outlive the ReportRows it was built from.
    const ReportRows &m_rows;
    const int m_perSheet;
    int m_sheets = 1;
    QStringList m_strings;
};

QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    // Each entry is 128 bytes: the name in UTF-16 with a terminating zero, padded to 64 bytes,
    // then its byte length including the zero, so "Workbook" stores 18 and an empty name 0.
    QByteArray e;
    QByteArray n;
    putUtf16(n, name);
    if (!name.isEmpty())
        put16(n, 0);
    e += n;
    e += QByteArray(64 - n.size(), '\0');
    put16(e, quint16(n.size()));
    e += char(type);
    e += char(1); // black
    put32(e, kNoStream);
    put32(e, kNoStream);
    put32(e, child);
    e += QByteArray(16 + 4 + 8 + 8, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
}

// Sector table, its own sectors, the extra sectors listing them and the directory after the
// stream's `streamSectors`; then the header that points at them.
bool writeCompoundTail(ByteBlocks &out, qint64 streamSize)
{
    // Sector 0 is the first one after the header, so the stream takes sectors 0 to streamSectors −
    // 1 and everything else follows it.
    const quint32 streamSectors = quint32((streamSize + kSector - 1) / kSector);
    quint32 fat = 1, difat = 0;
    // The table must also count its own sectors, the extra sectors and the one directory sector. A
    // 4096-byte stream has 8 sectors, and one table sector gives 10 entries, which fit in 128, so
    // it settles at once with the table in sector 8 and the directory in 9. Past 109 table
    // sectors, extra sectors of 127 entries each are needed.
    for (;;) {
        const quint32 entries = streamSectors + fat + difat + 1;
        const quint32 f = (entries + 127) / 128;
        const quint32 d = f > 109 ? (f - 109 + 126) / 127 : 0;
        if (f == fat && d == difat)
            break;
        fat = f;
        difat = d;
    }
    const quint32 fatFirst = streamSectors, difatFirst = fatFirst + fat, directory = difatFirst + difat;
    QByteArray &b = out.data();
    for (quint32 i = 0; i < fat * 128; ++i) {
        quint32 next = kFreeSect;
        if (i < streamSectors)
            next = i + 1 == streamSectors ? kEndOfChain : i + 1;
        else if (i < difatFirst)
            next = kFatSect;
        else if (i < directory)
            next = kDifSect;
        else if (i == directory)
            next = kEndOfChain;
        put32(b, next);
        // A false from step stops the tail here.
        if (!out.step())
            return false;
    }
    // Each extra sector lists 127 table sectors beyond the 109 in the header and ends with the
    // next extra sector's number or the end marker.
    for (quint32 d = 0; d < difat; ++d) {
        for (quint32 k = 0; k < 127; ++k) {
            const quint32 index = 109 + d * 127 + k;
            put32(b, index < fat ? fatFirst + index : kFreeSect);
        }
        put32(b, d + 1 < difat ? difatFirst + d + 1 : kEndOfChain);
    }
    // Four 128-byte entries fill the single directory sector: the root, whose child 1 is the
    // Workbook entry, and two empty entries; with no mini stream, the root starts at the end
    // marker.
    b += directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    b += directoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, quint32(streamSize));
    b += directoryEntry(QString(), 0, kNoStream, 0, 0);
    b += directoryEntry(QString(), 0, kNoStream, 0, 0);

    // The header can only be built now that the table's size and the directory's sector are known;
    // out.at puts it at offset 0, into the sector writeXls reserved.
    QByteArray h("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h += QByteArray(16, '\0');
    put16(h, 0x003E);
    put16(h, 0x0003);
    put16(h, 0xFFFE);
    put16(h, 9);
    put16(h, 6);
    h += QByteArray(6, '\0');
    put32(h, 0);
    put32(h, fat);
    put32(h, directory);
    put32(h, 0);
    // This cutoff equals the 4096 bytes the stream is padded to, so the Workbook never falls below
    // it.
    put32(h, 0x1000);
    put32(h, kEndOfChain);
    put32(h, 0);
    put32(h, difat ? difatFirst : kEndOfChain);
    put32(h, difat);
    // The first 109 table sectors are listed in the header itself; more go into the extra sectors.
    for (quint32 i = 0; i < 109; ++i)
        put32(h, i < fat ? fatFirst + i : kFreeSect);
    return out.flush() && out.at(0, h);
}

} // namespace

bool writeXls(const ReportRows &rows, QIODevice &device, int sheetRows, ExportProgress &progress, QString &error)
{
    progress.setTotal(rows.count());
    // A sheet holds at most 65536 rows, however many sheetRows asks for.
    const Workbook book(rows, std::min(sheetRows, 65536));
    ByteBlocks out(device);
    QByteArray &b = out.data();
    b += QByteArray(kSector, '\0'); // the header, written last
    std::vector<qint64> positionAt;
    b += book.globals(positionAt);
    std::vector<qint64> sheetStart;
    bool ok = out.step();
    for (int sheet = 1, r = 0; ok && sheet <= book.sheets(); ++sheet) {
        // Each sheet's start is taken within the Workbook stream, that is, the file position less
        // the header sector.
        sheetStart.push_back(out.position() - kSector);
        b += book.sheetHead(sheet);
        // Rows fill a sheet up to perSheet and then go on at row 3 of the next one, while r runs
        // over the whole report.
        for (int at = 0; ok && at < book.perSheet() && r < rows.count(); ++at, ++r) {
            if (!stepRow(r, progress))
                return true;
            book.row(b, quint16(3 + at), r);
            ok = out.step();
        }
        b += Workbook::sheetTail();
    }
    qint64 size = out.position() - kSector;
    // A stream this small would belong in the mini stream; padding it keeps one kind of sector.
    const qint64 padded = std::max<qint64>(size, 4096);
    // Padding to 4096 and then to a whole sector: a 5000-byte stream gets 120 bytes to reach 5120,
    // yet size stays 5000 for the directory.
    b += QByteArray(padded - size + (kSector - padded % kSector) % kSector, '\0');
    size = padded;
    ok = ok && out.flush() && writeCompoundTail(out, size);
    // Each sheet position is patched in once everything else is written, 512 bytes further into
    // the file than its offset in the stream.
    for (size_t i = 0; ok && i < sheetStart.size(); ++i) {
        QByteArray at;
        put32(at, quint32(sheetStart[i]));
        ok = out.at(kSector + positionAt[i], at);
    }
    // A failed step, flush or patch reports the device's error string.
    if (!ok) {
        error = device.errorString();
        return false;
    }
    progress.setDone(rows.count());
    return true;
}

} // namespace reports
