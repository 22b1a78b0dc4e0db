/*
 * Checks the device protocol helpers byte by byte: both checksums, every request frame, and the
 * decoders for version, parameter and header replies. It also checks the ring arithmetic that
 * steps through header and data pages. Replies are built by hand or with the fake device helpers,
 * then given the matching checksum, so each decoder sees exactly the bytes a test means. Version
 * text is checked under a fixed language that is restored afterwards.
 */
#include "fakedevice.h"
#include "link/protocol.h"
#include "base/lang.h"

#include <gtest/gtest.h>

using namespace proto;

namespace {
// Views a byte array as unsigned bytes for the decoders; the pointer lives only as long as the
// array.
const uint8_t *u8(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

// Switches the global language for one scope and restores the previous one on destruction, so text
// checks cannot leak into later tests.
struct LangGuard
{
    explicit LangGuard(lang::Index i) : old(lang::current()) { lang::set(i); }
    ~LangGuard() { lang::set(old); }
    lang::Index old;
};

// Seeds the two-byte frame checksum with the request bytes, continues it over the reply data, and
// appends the result low byte first.
QByteArray withFrameChecksum(const QByteArray &request, QByteArray data)
{
    uint16_t s = frameChecksum(u8(request), size_t(request.size()));
    s = frameChecksum(u8(data), size_t(data.size()), s);
    return data.append(char(uint8_t(s))).append(char(uint8_t(s >> 8)));
}

// Appends the 32-bit word checksum of the data, least significant byte first.
QByteArray withWordChecksum(QByteArray data)
{
    const uint32_t c = wordChecksum(u8(data), size_t(data.size()));
    for (int i = 0; i < 4; ++i)
        data.append(char(uint8_t(c >> (8 * i))));
    return data;
}

// A consistent parameters block: headers 1..100, data 101..4095, newest header 7.
QByteArray lcdParamsData()
{
    // Offsets: 0 lowest page, 1 and 2 header range, 3 and 5 data range, 7 stored processes, 8
    // newest header. Then 9, 11, 13 and 15 hold the 16-bit write page, byte offset, second data
    // page and live count.
    QByteArray d(32, 0);
    auto *p = reinterpret_cast<uint8_t *>(d.data());
    p[0] = 0; p[1] = 1; p[2] = 100;
    putLe16(p + 3, 101); putLe16(p + 5, 4095);
    p[7] = 5; p[8] = 7;
    putLe16(p + 9, 200); putLe16(p + 11, 12); putLe16(p + 13, 150); putLe16(p + 15, 1003);
    return d;
}
} // namespace

TEST(Checksums, WorkedExamples)
{
    EXPECT_EQ(frameChecksum(u8(QByteArray("abc")), 3), 0xDF95);
    EXPECT_EQ(frameChecksum(u8(QByteArray("\x08\xF7", 2)), 2), 0xF91B);
    // Feeding in two parts continues the same state: request then reply.
    EXPECT_EQ(frameChecksum(u8(QByteArray("c")), 1, frameChecksum(u8(QByteArray("ab")), 2)), 0xDF95);
    const QByteArray word("\x61\x62\x63\x00", 4);
    EXPECT_EQ(wordChecksum(u8(word), 4), 0xE1208697u);
    EXPECT_TRUE(wordChecksumGood(u8(withWordChecksum(word)), 8));
    QByteArray bad = withWordChecksum(word);
    bad[1] = 'x';
    EXPECT_FALSE(wordChecksumGood(u8(bad), 8));
    EXPECT_FALSE(wordChecksumGood(u8(word), 3)); // not whole words
}

// In every expected frame the command byte is followed by its bitwise complement, then the
// arguments. 16-bit arguments go low byte first, so 2079 becomes 1F 08 and 319 becomes 3F 01. The
// clock year 2025 goes out as the single byte 0x19.
TEST(Frames, EveryRequestByteForByte)
{
    struct Case
    {
        QByteArray built;
        QByteArray expected;
    } cases[] = {
        {versionRequest(), QByteArray::fromHex("01fe")},
        {parametersRequest(), QByteArray::fromHex("02fd")},
        {pageRequest(0x1234), QByteArray::fromHex("03fc3412")},
        {sectorRequest(2079), QByteArray::fromHex("03fc1f08")},
        {headerRequest(5), QByteArray::fromHex("0bf40500")},
        {readingsRequest(1, 0x0302), QByteArray::fromHex("0cf301000203")},
        {lcdScreenRequest(), QByteArray::fromHex("08f71bf9")},
        {tftScreenBlockRequest(319), QByteArray::fromHex("08f73f01")},
        {keyRequest(0x31), QByteArray::fromHex("09f631ce")},
        {clockRequest(5, 4, 3, 2, 1, 2025), QByteArray::fromHex("0af50504030201" "19")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.built.toHex(), c.expected.toHex());
}

TEST(Version, LcdReplyDecodesAndChecks)
{
    const LangGuard en(lang::English);
    const QByteArray good = lcdVersionReply("050319");
    ASSERT_TRUE(lcdVersionLooksGood(u8(good)));
    ASSERT_TRUE(lcdVersionMonthGood(u8(good)));
    const VersionInfo v = decodeLcdVersion(u8(good));
    EXPECT_EQ(v.deviceId, "LCD050319");
    // The date packs as year*512 + month*32 + day: 19*512 + 3*32 + 5 = 9829.
    EXPECT_EQ(v.firmwareDate, 19 * 512 + 3 * 32 + 5);
    EXPECT_EQ(versionText(v), "Zarvo-3.2 version: 5 march 2019");
    {
        const LangGuard ru(lang::Russian);
        EXPECT_EQ(versionText(decodeLcdVersion(u8(lcdVersionReply("251224")))), "Версия Зарво-3.2: 25 декабря 2024");
    }
    // Month 13: a well-formed reply (the port is remembered) that is then rejected.
    const QByteArray month13 = lcdVersionReply("051319");
    EXPECT_TRUE(lcdVersionLooksGood(u8(month13)));
    EXPECT_FALSE(lcdVersionMonthGood(u8(month13)));
    QByteArray corrupt = good;
    // Flipping one bit of byte 7 fails the well-formedness check.
    corrupt[7] = char(corrupt[7] ^ 1);
    EXPECT_FALSE(lcdVersionLooksGood(u8(corrupt)));
}

TEST(Version, TftReplyDecodesIdAndText)
{
    const LangGuard en(lang::English);
    const QByteArray reply = tftVersionReply(QString::fromUtf8("TFT 2.1 №01234").toUtf8());
    ASSERT_TRUE(tftVersionGood(u8(reply), int(reply.size())));
    const VersionInfo v = decodeTftVersion(u8(reply), int(reply.size()));
    EXPECT_EQ(v.family, Family::TFT);
    // The id is "TFT" followed by the text from "№" onward, so the version words before it are
    // dropped.
    EXPECT_EQ(v.deviceId, QString::fromUtf8("TFT№01234"));
    EXPECT_EQ(versionText(v), QString::fromUtf8("Zarvo-3.2 version: TFT 2.1 №01234"));
    // Windows-1251 text (0xB9 is "№") and no zero byte within the 31 bytes read.
    QByteArray cp = tftVersionReply(QByteArray("Old \xB9") + QByteArray(30, '7'));
    EXPECT_EQ(cp.size(), 31);
    EXPECT_EQ(decodeTftVersion(u8(cp), 31).deviceId, QString::fromUtf8("TFT№") + QString(21, '7'));
    // Text with no "№" is kept whole, here read from an 11-byte reply.
    EXPECT_EQ(decodeTftVersion(u8(tftVersionReply("plain")), 11).deviceId, "TFTplain");
    QByteArray bad = reply;
    // Changing the first byte makes the reply fail its check.
    bad[0] = 0x30;
    EXPECT_FALSE(tftVersionGood(u8(bad), int(bad.size())));
}

TEST(Parameters, LcdFieldChecksInOrder)
{
    LcdParams p;
    const QByteArray good = withFrameChecksum(parametersRequest(), lcdParamsData());
    ASSERT_EQ(decodeLcdParams(u8(good), p), ParamsCheck::Ok);
    EXPECT_EQ(p.firstHeader, 1);
    EXPECT_EQ(p.lastData, 4095);
    EXPECT_EQ(p.newestHeader, 7);
    EXPECT_EQ(p.liveCount, 1003);

    struct Case
    {
        const char *what;
        int offset;
        int value;
        bool wide;
    } cases[] = {
        {"lowest page not below first header", 0, 1, false},
        {"last header not above first", 2, 1, false},
        {"first data not above last header", 3, 100, true},
        {"last data not above first data", 5, 101, true},
        {"101 stored processes", 7, 101, false},
        {"newest header outside the header pages", 8, 101, false},
        {"write page outside the data pages", 9, 100, true},
        {"byte offset 256", 11, 256, true},
        {"second data page outside the data pages", 13, 4096, true},
    };
    // Each case breaks one field of an otherwise valid block, writing two bytes where the field is
    // 16-bit. The frame checksum is recomputed, so only the field checks can reject it.
    for (const Case &c : cases) {
        QByteArray d = lcdParamsData();
        auto *q = reinterpret_cast<uint8_t *>(d.data());
        if (c.wide)
            putLe16(q + c.offset, uint16_t(c.value));
        else
            q[c.offset] = uint8_t(c.value);
        LcdParams out;
        // 77 is a sentinel showing that the output is left untouched on rejection.
        out.liveCount = 77;
        EXPECT_EQ(decodeLcdParams(u8(withFrameChecksum(parametersRequest(), d)), out), ParamsCheck::BadFields) << c.what;
        EXPECT_EQ(out.liveCount, 77) << "a rejected reply is not stored: " << c.what;
    }
    QByteArray corrupt = good;
    // A flipped bit in the zero padding leaves every field valid but breaks the checksum.
    corrupt[20] = char(corrupt[20] ^ 0x10);
    EXPECT_EQ(decodeLcdParams(u8(corrupt), p), ParamsCheck::BadChecksum);
}

TEST(Parameters, TftProcessCount)
{
    // Eight data bytes: the count 3 sits in the low 16 bits, and 0x7F in byte 2 does not reach it.
    // The word checksum follows.
    QByteArray d(8, 0);
    d[0] = 3;
    d[2] = 0x7F;
    const QByteArray reply = withWordChecksum(d);
    EXPECT_EQ(decodeTftParams(u8(reply)), std::optional<uint16_t>(3));
    QByteArray bad = reply;
    // Changing a data byte after the checksum was computed makes decoding yield no value.
    bad[4] = 1;
    EXPECT_FALSE(decodeTftParams(u8(bad)).has_value());
}

TEST(Header, FieldsAtTheirOffsets)
{
    QByteArray d(88, 0);
    auto *p = reinterpret_cast<uint8_t *>(d.data());
    putLe16(p, 42); putLe16(p + 2, 333);
    // Seconds through year run from byte 4 to byte 9, and byte 10 set to 0xFF reads as recording.
    p[4] = 59; p[5] = 30; p[6] = 14; p[7] = 5; p[8] = 3; p[9] = 23; p[10] = 0xFF;
    putLe16(p + 16, 0xFFFF); putLe16(p + 18, 7); p[20] = 0x4A; p[21] = 2;
    p[22] = 0x01; p[23] = 0x33; p[24] = 0xFF; p[54] = 0x02;
    const ProcessHeader h = decodeHeader(p);
    EXPECT_EQ(h.number, 42);
    EXPECT_EQ(h.firstPage, 333);
    EXPECT_EQ(h.second, 59); EXPECT_EQ(h.minute, 30); EXPECT_EQ(h.hour, 14);
    EXPECT_EQ(h.day, 5); EXPECT_EQ(h.month, 3); EXPECT_EQ(h.year, 23);
    EXPECT_TRUE(h.recording);
    EXPECT_EQ(h.readings, 0xFFFF);
    EXPECT_EQ(h.valuesPerReading, 7);
    EXPECT_EQ(h.periodCode, 0x4A);
    EXPECT_EQ(h.adapters[1], 0x33);
    EXPECT_EQ(h.offMasks[0], 0x02);
}

TEST(Ring, SteppingAndLiveCount)
{
    LcdParams p;
    p.firstHeader = 1; p.lastHeader = 100; p.firstData = 101; p.lastData = 4095;
    p.newestHeader = 7; p.liveCount = 1003;
    // Header pages 1..100 and data pages 101..4095 each wrap at their ends in both directions.
    EXPECT_EQ(nextHeaderPage(p, 100), 1);
    EXPECT_EQ(nextHeaderPage(p, 7), 8);
    EXPECT_EQ(prevHeaderPage(p, 1), 100);
    EXPECT_EQ(prevHeaderPage(p, 7), 6);
    EXPECT_EQ(nextDataPage(p, 4095), 101);
    EXPECT_EQ(prevDataPage(p, 101), 4095);
    EXPECT_EQ(nextDataPage(p, 200), 201);
    ProcessHeader h;
    h.readings = 0xFFFF;
    // With readings 0xFFFF, the newest header takes its count from the parameters' live count; a
    // stored count such as 500 is used as is.
    EXPECT_EQ(liveReadingCount(p, 7, h), 1003);
    EXPECT_EQ(liveReadingCount(p, 6, h), 0xFFFF); // only the newest header is live
    h.readings = 500;
    EXPECT_EQ(liveReadingCount(p, 7, h), 500);
    // A first page among the header pages or past the flash is a damaged header.
    for (const auto &[page, inRing] : {std::pair{100, false}, {101, true}, {4095, true}, {4096, false}, {0, false}}) {
        h.firstPage = page;
        EXPECT_EQ(firstPageInRing(p, h), inRing) << page;
    }
}
