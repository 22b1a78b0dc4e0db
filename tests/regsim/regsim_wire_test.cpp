// The simulator seen from the line: reply lengths and checks of both families, the LCD
// memory rings read back page by page, live changes and injected faults.
#include "simclient.h"
#include "tempdir.h"
#include "waituntil.h"

#include "link/checksum.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <functional>

namespace {

// Views the array's bytes as unsigned for the proto helpers; the array must outlive any use of the
// pointer.
const uint8_t *u8(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

QByteArray req(std::initializer_list<int> l)
{
    QByteArray b;
    for (int v : l)
        b.append(char(v));
    return b;
}

// Layout shared by the page, sector, block and header requests: the command, its complement 0xFF -
// cmd, then the argument low byte first. For example, withArg16(0x03, 4095) gives 03 FC FF 0F.
QByteArray withArg16(int cmd, int arg)
{
    return req({cmd, 0xFF - cmd, arg & 0xFF, arg >> 8});
}

// LCD reply check: the state runs over the request as sent and then the reply's data.
bool frameGood(const QByteArray &request, const QByteArray &reply, bool fresh = false)
{
    // Fewer than two bytes cannot hold the trailing check.
    if (reply.size() < 2)
        return false;
    // With fresh, the state starts at 0x5AA5 and leaves out the request, which is how screen
    // replies are checked. Otherwise the request is summed first, from the default starting state.
    uint16_t st = fresh ? 0x5AA5 : proto::frameChecksum(u8(request), size_t(request.size()));
    st = proto::frameChecksum(u8(reply), size_t(reply.size() - 2), st);
    // The last two reply bytes hold the expected state, low byte first.
    return st == proto::getLe16(u8(reply) + reply.size() - 2);
}

bool wordsGood(const QByteArray &b)
{
    // A word-checked block ends in its own check, so the sum over the whole block is zero. An
    // empty block, or one whose length is not a multiple of 4, fails before any summing.
    return b.size() % 4 == 0 && !b.isEmpty() && proto::wordChecksum(u8(b), size_t(b.size())) == 0;
}

int le16(const QByteArray &b, int at) { return proto::getLe16(u8(b) + at); }

// Two processes; the second is recording with 1000 readings, and its count is what the parameters
// report as live.
const char *kRecordingLcd = R"({
  "family": "lcd", "firmwareDate": "050319",
  "processes": [
    {"number": 5, "start": "2024-02-01T09:00:00", "period": "10 sec", "readings": 500,
     "adapters": [{"code": "0x01", "types": [1, 1, 3]}, {"code": "0x03", "off": 2, "types": [4, 4]}, {"code": "0x12", "types": [9]}]},
    {"number": 6, "start": "2024-02-02T09:00:00", "period": "10 sec", "readings": 1000, "recording": true,
     "adapters": [{"code": "0x01", "types": [1, 1, 3]}, {"code": "0x03", "off": 2, "types": [4, 4]}, {"code": "0x12", "types": [9]}]}
  ]})";

// Process 8 records 250 readings at a 1 min period. Process 7 has 400 readings over three
// channels, 12 bytes each. The non-ASCII sign in versionText must arrive as a single Windows-1251
// byte.
const char *kRecordingTft = R"({
  "family": "tft", "versionText": "TFT 2.1 №01234",
  "processes": [
    {"number": 7, "start": "2024-06-01T08:00:00", "period": "10 sec", "readings": 400,
     "adapters": [{"code": 1, "types": [1, 1]}, {"code": 2, "types": [16]}]},
    {"number": 8, "start": "2024-06-02T08:00:00", "period": "1 min", "readings": 250, "recording": true,
     "adapters": [{"code": 1, "types": [1, 1]}, {"code": 2, "types": [16]}]}
  ]})";

// Fixed part first, then exactly the announced count, as the link reads it.
QByteArray readingsOf(Port &port, int index, int first)
{
    // The request is 0x0C, its complement, then the process index and first reading, each as a
    // 16-bit value with the low byte first. The fixed part of the reply is 263 bytes and ends with
    // a 32-bit byte count at offset 259.
    QByteArray r = port.exchange(req({0x0C, 0xF3, index & 0xFF, index >> 8, first & 0xFF, first >> 8}), 263);
    // A short fixed part is returned as it is, so callers assert at least 263 bytes before reading
    // the count.
    if (r.size() == 263)
        r += port.receive(int(proto::getLe32(u8(r) + 259)));
    return r;
}

class Regsim : public ::testing::Test
{
protected:
    // Every byte the simulator sent for the request, so a reply longer than its layout shows.
    QByteArray whole(const QByteArray &request) { return port.answer(request); }
    // This void helper uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
    // when the simulator or the port fails to come up.
    void startWith(const char *json, const QStringList &extra = {})
    {
        ASSERT_TRUE(sim.start(dir, json, extra)) << sim.errors.toStdString();
        ASSERT_TRUE(port.open(sim.link));
        port.sim = &sim;
    }
    // An LCD page reply is 256 data bytes and a 2-byte check. A short or badly checked reply gives
    // an empty array, which callers treat as an unreadable page.
    QByteArray page(int n)
    {
        const QByteArray r = withArg16(0x03, n);
        const QByteArray reply = port.exchange(r, 258);
        return reply.size() == 258 && frameGood(r, reply) ? reply.left(256) : QByteArray();
    }
    // A 32-byte block and its check. The tests read the data ring bounds at offsets 3 and 5, the
    // process count at 7, the newest header page at 8, the write offset within a page at 11 and
    // the live reading count at 15.
    QByteArray lcdParameters()
    {
        const QByteArray reply = port.exchange(req({0x02, 0xFD}), 34);
        return reply.size() == 34 && frameGood(req({0x02, 0xFD}), reply) ? reply.left(32) : QByteArray();
    }
    // The reply is a 0xAA lead byte and 92 word-checked bytes. Only the first 88 are returned; the
    // four after them are dropped.
    QByteArray tftHeader(int index)
    {
        const QByteArray reply = port.exchange(withArg16(0x0B, index), 93);
        return reply.size() == 93 && uint8_t(reply[0]) == 0xAA && wordsGood(reply.mid(1)) ? reply.mid(1, 88) : QByteArray();
    }
    // Delegates to readingsOf, which the ring tests also call on ports of their own.
    QByteArray tftReadings(int index, int first) { return readingsOf(port, index, first); }

    TempFolder dir;
    SimProcess sim;
    Port port;
};

TEST_F(Regsim, LcdRepliesHaveTheirLengthsChecksumsAndConsistentParameters)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));

    // Up to 64 bytes are asked for, and exchange returns what came: an LCD version reply is the
    // six-character firmware date and its check.
    const QByteArray version = port.exchange(req({0x01, 0xFE}), 64);
    ASSERT_EQ(version.size(), 8);
    EXPECT_EQ(version.left(6), "050319");
    EXPECT_TRUE(frameGood(req({0x01, 0xFE}), version));

    const QByteArray p = lcdParameters();
    ASSERT_EQ(p.size(), 32);
    const int lowest = uint8_t(p[0]), firstH = uint8_t(p[1]), lastH = uint8_t(p[2]);
    const int firstD = le16(p, 3), lastD = le16(p, 5), count = uint8_t(p[7]), newest = uint8_t(p[8]);
    // These order checks place the header ring above the lowest page and the data ring above the
    // header ring, without overlap.
    EXPECT_LT(lowest, firstH);
    EXPECT_GT(lastH, firstH);
    EXPECT_GT(firstD, lastH);
    EXPECT_GT(lastD, firstD);
    EXPECT_EQ(count, 2);
    // The process count can exceed neither the number of header pages nor 100.
    EXPECT_LE(count, std::min(lastH - firstH + 1, 100));
    EXPECT_GE(newest, firstH);
    EXPECT_LE(newest, lastH);
    // Offsets 9 and 13 hold page numbers that must lie inside the data ring.
    for (int at : {9, 13}) {
        EXPECT_GE(le16(p, at), firstD);
        EXPECT_LE(le16(p, at), lastD);
    }
    // Offset 11 is a byte position inside a page, so it stays below 256.
    EXPECT_LT(le16(p, 11), 256);
    EXPECT_EQ(le16(p, 15), 1000) << "live count of the recording process";

    // whole() shows that the simulator sent nothing beyond the laid-out reply lengths.
    EXPECT_EQ(whole(req({0x02, 0xFD})).size(), 34);
    EXPECT_EQ(whole(withArg16(0x03, 0)).size(), 258);
    EXPECT_EQ(page(0).size(), 256);
    EXPECT_EQ(page(4095).size(), 256);
    // Pages run 0..4095; one past the end gets no reply at all, not an error frame.
    EXPECT_TRUE(port.exchange(withArg16(0x03, 4096), 258).isEmpty()) << "pages end at 4095";

    // The screen request carries two bytes after the command and its complement. The reply is 1024
    // screen bytes and a check.
    const QByteArray screen = whole(req({0x08, 0xF7, 0x1B, 0xF9}));
    ASSERT_EQ(screen.size(), 1026);
    EXPECT_TRUE(frameGood({}, screen, true)) << "the screen check starts afresh after the request";
    // A change to the last byte gets no reply, so those two bytes are checked as well.
    EXPECT_TRUE(port.exchange(req({0x08, 0xF7, 0x1B, 0xF8}), 1026).isEmpty()) << "a garbled screen request";

    // The key request pairs a key with its complement, 85 with 0xAA. The reply echoes the command
    // and the key as two bytes with no check.
    EXPECT_EQ(whole(req({0x09, 0xF6, 85, 0xAA})), req({0x09, 85}));
    EXPECT_TRUE(port.exchange(req({0x09, 0xF6, 85, 0xAB}), 4).isEmpty()) << "key without its complement";

    // An LCD registrar never answers the clock command, and the bytes after it do not confuse it.
    EXPECT_TRUE(port.exchange(req({0x0A, 0xF5, 1, 0xFE, 12, 5, 3, 24}), 8).isEmpty());
    // Had the clock bytes been kept as the start of a new request, this version request would not
    // be answered in full.
    EXPECT_EQ(port.exchange(req({0x01, 0xFE}), 8).size(), 8);
}

TEST_F(Regsim, TftRepliesHaveTheirLengthsAndChecksums)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingTft));

    const QByteArray v = port.exchange(req({0x01, 0xFE}), 64);
    ASSERT_GE(v.size(), 9);
    ASSERT_LE(v.size(), 31);
    // The reply is bounded to 9..31 bytes. Byte 0 is one more than byte 4, and the text from byte
    // 5 runs to a zero byte.
    EXPECT_EQ(uint8_t(v[0]), uint8_t(v[4]) + 1);
    EXPECT_EQ(v.mid(5), QByteArray("TFT 2.1 \xB9" "01234") + '\0') << "text in Windows-1251, zero-ended";

    // TFT parameters are a 12-byte word-checked block whose first 16-bit value is the process
    // count.
    const QByteArray p = whole(req({0x02, 0xFD}));
    ASSERT_EQ(p.size(), 12);
    EXPECT_TRUE(wordsGood(p));
    EXPECT_EQ(le16(p, 0), 2);

    // The 0xAA lead byte and 92 word-checked bytes.
    ASSERT_EQ(whole(withArg16(0x0B, 0)).size(), 93);
    const QByteArray h = tftHeader(0);
    ASSERT_EQ(h.size(), 88);
    // Index 0 holds the newest process, 8, not the first one listed.
    EXPECT_EQ(le16(h, 0), 8);
    EXPECT_EQ(uint8_t(h[10]), 0xFF) << "recording";
    // A TFT header holds the running count here, where an LCD header holds 0xFFFF until the
    // process is finished.
    EXPECT_EQ(le16(h, 16), 250) << "a TFT header counts the readings so far";
    // Three channels, from the adapters' types [1, 1] and [16].
    EXPECT_EQ(le16(h, 18), 3);
    EXPECT_EQ(uint8_t(h[20]), 0x41) << "1 min";
    // Bytes 21..24 are the adapter count, the two adapter codes and 0xFF.
    EXPECT_EQ(h.mid(21, 4), req({2, 0x01, 0x02, 0xFF}));
    EXPECT_TRUE(port.exchange(withArg16(0x0B, 2), 93).isEmpty()) << "no process at index 2";

    // Index 1 is process 7, with 400 readings.
    const QByteArray all = tftReadings(1, 0);
    ASSERT_GE(all.size(), 263);
    EXPECT_EQ(uint8_t(all[0]), 0xAA);
    // The 256 bytes from offset 3 are the adapter and type table, which the ring test compares
    // with an LCD adapter page.
    EXPECT_EQ(all.mid(3, 10), req({1, 1, 138, 138, 138, 138, 138, 138, 16, 138}));
    const uint32_t n = proto::getLe32(u8(all) + 259);
    // 400 readings of three 4-byte values make 4800 bytes.
    EXPECT_EQ(n, 400u * 3 * 4);
    EXPECT_EQ(all.size(), 263 + int(n));
    // From reading 100, 300 readings remain (3600 bytes), and they must equal the full stream with
    // its first 1200 bytes skipped.
    const QByteArray tail = tftReadings(1, 100);
    EXPECT_EQ(proto::getLe32(u8(tail) + 259), 300u * 3 * 4);
    EXPECT_EQ(tail.mid(263), all.mid(263 + 100 * 12)) << "readings from a first reading on";
    // Starting at the reading count gives an empty stream, not a missing reply.
    EXPECT_EQ(proto::getLe32(u8(tftReadings(1, 400)) + 259), 0u);

    // Sectors are 4096 bytes and a 4-byte check, numbered 0..2079; these values probe both ends
    // and the step from 2047 to 2048.
    for (int sector : {0, 2047, 2048, 2079}) {
        const QByteArray s = whole(withArg16(0x03, sector));
        EXPECT_EQ(s.size(), 4100) << sector;
        EXPECT_TRUE(wordsGood(s)) << sector;
    }
    EXPECT_TRUE(port.exchange(withArg16(0x03, 2080), 4100).isEmpty());

    // Blocks 0..319 are screen rows: 240 two-byte pixels and a 4-byte check.
    for (int block : {0, 319}) {
        const QByteArray b = whole(withArg16(0x08, block));
        EXPECT_EQ(b.size(), 484) << block;
        EXPECT_TRUE(wordsGood(b)) << block;
    }
    EXPECT_TRUE(port.exchange(withArg16(0x08, 320), 484).isEmpty());

    // The bytes are seconds, minutes, hours, day, month and two-digit year, so 30, 15, 10, 5, 3,
    // 24 is 2024-03-05 10:15:30.
    const QByteArray clock = req({0x0A, 0xF5, 30, 15, 10, 5, 3, 24});
    // An accepted clock gets the single byte 0xAA, a refused one 0x02.
    EXPECT_EQ(whole(clock), req({0xAA}));
    EXPECT_EQ(sim.state().value("clock").toString().left(16), "2024-03-05T10:15");
    EXPECT_EQ(sim.command("refuse-clock on"), "ok refuse-clock on");
    EXPECT_EQ(whole(clock), req({0x02}));

    EXPECT_EQ(whole(req({0x09, 0xF6, 7, 0xF8})), req({0x09, 7}));
}

// Reads one LCD process the way a download walks memory: header page, adapter page, then
// the record stream over the following data pages, ring-wise.
struct LcdProcess
{
    // header is the first 86 bytes of the header page, types the whole adapter page, and stream
    // the records cut to their exact length.
    QByteArray header, types, stream;
    // Set once the walk steps from the last data page back onto the first.
    bool wrapped = false;
};

// The count is taken from header offset 16. If that reads 0xFFFF, the process is still recording
// and the caller's live count is used. The stream length is count × channels (offset 18) × 4
// bytes.
LcdProcess readLcdProcess(const std::function<QByteArray(int)> &page, const QByteArray &params, int headerPage, int liveCount)
{
    LcdProcess p;
    const int firstD = le16(params, 3), lastD = le16(params, 5);
    p.header = page(headerPage).left(86);
    // Offset 2 names the adapter page; records begin on the page after it.
    const int adapterPage = le16(p.header, 2);
    p.types = page(adapterPage);
    const int count = le16(p.header, 16) == 0xFFFF ? liveCount : le16(p.header, 16);
    const int bytes = count * le16(p.header, 18) * 4;
    int cursor = adapterPage;
    while (p.stream.size() < bytes) {
        // The cursor advances before each read, wrapping from lastD to firstD, so the adapter page
        // itself is never taken as data.
        cursor = cursor == lastD ? firstD : cursor + 1;
        p.wrapped = p.wrapped || cursor == firstD;
        const QByteArray data = page(cursor);
        // One unreadable page abandons the whole read, and the empty header is what callers assert
        // on.
        if (data.isEmpty())
            return {};
        p.stream.append(data);
    }
    // The last page usually holds more than is needed. For example, 60 readings of 3 values are
    // 720 bytes: three pages (768 bytes) are read, then cut to 720.
    p.stream.truncate(bytes);
    return p;
}

// Three processes in small rings: the header ring wraps (newest at page 2 of 1..6) and the
// data ring wraps (the oldest starts at page 38 of 20..40); 12-byte records straddle pages.
QByteArray ringScenario(const char *family)
{
    // %1 picks the family, so the same processes make both the LCD rings and the TFT reference;
    // the memory layout applies to the LCD family.
    return QStringLiteral(R"({
      "family": "%1", "versionText": "TFT 2.1",
      "memory": {"firstHeaderPage": 1, "lastHeaderPage": 6, "firstDataPage": 20, "lastDataPage": 40,
                 "newestHeaderPage": 2, "firstAdapterPage": 38},
      "processes": [
        {"number": 31, "start": "2021-06-12T10:00:00", "readings": 60, "adapters": [{"code": 1, "types": [1, 1, 16]}],
         "errors": [{"reading": 21, "channel": 2, "marker": "0x7E967612"}]},
        {"number": 32, "start": "2021-06-12T11:00:00", "readings": 50, "adapters": [{"code": "0x04", "types": [19]}, {"code": "0x33", "off": 1, "types": [1, 3, 3]}]},
        {"number": 33, "start": "2021-06-12T12:00:00", "readings": 43, "period": "2 hour", "adapters": [{"code": 1, "types": [1, 1, 16]}]}
      ]})").arg(family).toUtf8();
}

TEST_F(Regsim, LcdRingsHoldTheSameRecordsTheTftFamilySends)
{
    // The same processes on a TFT registrar come as one block per process: the reference.
    QVector<QByteArray> expectedRecords, expectedTypes, expectedHeaders;
    {
        TempFolder tdir;
        SimProcess tft;
        Port tport;
        ASSERT_TRUE(tft.start(tdir, ringScenario("tft"))) << tft.errors.toStdString();
        ASSERT_TRUE(tport.open(tft.link));
        tport.sim = &tft;
        // TFT index i is the same process as the i-th LCD header read below, newest first, so the
        // three lists line up with headerPages.
        for (int i = 0; i < 3; ++i) {
            const QByteArray r = readingsOf(tport, i, 0);
            ASSERT_GE(r.size(), 263);
            expectedTypes.append(r.mid(3, 256));
            expectedRecords.append(r.mid(263));
            // Each process is read over a freshly reopened port.
            tport.close();
            ASSERT_TRUE(tport.open(tft.link));
            const QByteArray h = tport.exchange(withArg16(0x0B, i), 93);
            ASSERT_EQ(h.size(), 93);
            // The 86 header bytes after the 0xAA lead byte: the same span the LCD walk keeps.
            expectedHeaders.append(h.mid(1, 86));
        }
    }

    ASSERT_NO_FATAL_FAILURE(startWith(ringScenario("lcd")));
    const QByteArray params = lcdParameters();
    ASSERT_EQ(params.size(), 32);
    // The scenario makes page 2 the newest header page.
    ASSERT_EQ(uint8_t(params[8]), 2);
    const auto pageFn = [this](int n) { return page(n); };
    const int headerPages[] = {2, 1, 6};   // newest first, stepping back round the header ring
    bool anyWrapped = false;
    for (int i = 0; i < 3; ++i) {
        // None of these processes records, so each count comes from its own header and the live
        // count goes unused.
        const LcdProcess p = readLcdProcess(pageFn, params, headerPages[i], le16(params, 15));
        ASSERT_FALSE(p.header.isEmpty()) << i;
        anyWrapped = anyWrapped || p.wrapped;
        // Process numbers come out as 33, 32 and 31.
        EXPECT_EQ(le16(p.header, 0), 33 - i);
        EXPECT_EQ(p.types, expectedTypes[i]) << i;
        EXPECT_EQ(p.stream, expectedRecords[i]) << "process " << 33 - i;
        // Headers agree field by field except the first page, which is family-specific.
        EXPECT_EQ(p.header.left(2) + p.header.mid(4), expectedHeaders[i].left(2) + expectedHeaders[i].mid(4)) << i;
    }
    EXPECT_TRUE(anyWrapped) << "the fixture must make a process cross from the last data page to the first";

    // Record 21 of process 31 begins 4 bytes before a page end; its third value is the marker.
    const LcdProcess oldest = readLcdProcess(pageFn, params, 6, 0);
    // 21 × 12 = 252 is four bytes short of the first page end at 256, so the marker at bytes
    // 260..263 lies wholly on the next page of the stream.
    EXPECT_EQ(proto::getLe32(u8(oldest.stream) + 21 * 12 + 8), 0x7E967612u);
}

TEST_F(Regsim, LcdRecordingGrowsInPlaceAndFinishes)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));
    QByteArray params = lcdParameters();
    // Parameter offset 8 points at the recording process 6.
    const QByteArray header = page(uint8_t(params[8]));
    ASSERT_EQ(le16(header, 16), 0xFFFF);
    ASSERT_EQ(uint8_t(header[10]), 0xFF);
    const int adapterPage = le16(header, 2), firstD = le16(params, 3), lastD = le16(params, 5);
    // Pages in the data ring, used for wrapping page arithmetic.
    const int ring = lastD - firstD + 1;
    // 1000 readings of 5 values end at byte 20000 of the stream: page 78 of the stream, offset 32.
    const int streamPage78 = firstD + (adapterPage + 1 + 78 - firstD) % ring;
    QByteArray before = page(streamPage78);
    ASSERT_EQ(before.size(), 256);
    EXPECT_NE(before.left(32), QByteArray(32, char(0xFF)));
    EXPECT_EQ(before.mid(32), QByteArray(224, char(0xFF))) << "unwritten memory reads as erased";

    // Three readings of 5 values add 60 bytes, so the stream now ends at byte 20060.
    EXPECT_EQ(sim.command("grow 3"), "ok readings 1003");
    params = lcdParameters();
    EXPECT_EQ(le16(params, 15), 1003);
    // 20060 − 78 × 256 = 92.
    EXPECT_EQ(le16(params, 11), 92) << "write offset follows the stream";
    const QByteArray after = page(streamPage78);
    // Growth writes in place: the earlier bytes stay, and only bytes 32..91 leave the erased
    // state.
    EXPECT_EQ(after.left(32), before.left(32));
    EXPECT_EQ(after.mid(92), QByteArray(164, char(0xFF)));
    EXPECT_NE(after.mid(32, 60), QByteArray(60, char(0xFF)));
    EXPECT_EQ(le16(page(uint8_t(params[8])), 16), 0xFFFF) << "the header keeps saying recording";

    // Finishing writes the final count and a 0x00 flag into the header and sets the live count to
    // 0; growing afterwards is an error.
    EXPECT_EQ(sim.command("finish"), "ok finished");
    params = lcdParameters();
    const QByteArray done = page(uint8_t(params[8]));
    EXPECT_EQ(le16(done, 16), 1003);
    EXPECT_EQ(uint8_t(done[10]), 0x00);
    EXPECT_EQ(le16(params, 15), 0);
    EXPECT_TRUE(sim.command("grow 1").startsWith("error"));

    // A new process takes the next header page and starts on the page after the old one's data.
    EXPECT_EQ(sim.command("start-process"), "ok process 7");
    params = lcdParameters();
    EXPECT_EQ(uint8_t(params[7]), 3);
    const QByteArray fresh = page(uint8_t(params[8]));
    EXPECT_EQ(le16(fresh, 0), 7);
    // The new adapter page is stream page 79 of the old process, the page after the one holding
    // its last byte.
    EXPECT_EQ(le16(fresh, 2), firstD + (adapterPage + 1 + 79 - firstD) % ring);
}

// A recording process in a small data ring: it grows across the ring's end in place, and
// when it runs into the oldest process that process is given up, as a registrar overwrites it.
TEST_F(Regsim, LcdRecordingWrapsTheDataRingAndOverwritesTheOldest)
{
    // %1 is the reading count and %2 the recording flag; three channels give 12-byte records.
    const char *recording = R"({"number": 2, "start": "2024-01-02T00:00:00", "readings": %1, "recording": %2,
                                "adapters": [{"code": 1, "types": [1, 16, 19]}]})";
    // The reference stream comes from a one-process TFT simulator with the same adapters, not
    // recording. An empty array means it could not start.
    auto expectedStream = [&](int readings) {
        TempFolder tdir;
        SimProcess tft;
        Port tport;
        const QString json = QStringLiteral(R"({"family": "tft", "processes": [%1]})").arg(QString(recording).arg(readings).arg("false"));
        if (!tft.start(tdir, json.toUtf8()) || !tport.open(tft.link))
            return QByteArray();
        tport.sim = &tft;
        return readingsOf(tport, 0, 0).mid(263);
    };
    // The data ring 20..30 is eleven pages. Process 1 (100 one-value readings, 400 bytes) needs
    // its adapter page and two data pages, and the recording process follows it.
    const QString lcd = QStringLiteral(R"({"family": "lcd",
        "memory": {"firstHeaderPage": 1, "lastHeaderPage": 4, "firstDataPage": 20, "lastDataPage": 30, "firstAdapterPage": 26},
        "processes": [{"number": 1, "start": "2024-01-01T00:00:00", "readings": 100, "adapters": [{"code": 1, "types": [1]}]}, %1]})")
                            .arg(QString(recording).arg(30).arg("true"));
    ASSERT_NO_FATAL_FAILURE(startWith(lcd.toUtf8()));
    const auto pageFn = [this](int n) { return page(n); };

    // 50 readings are 600 bytes, enough to cross the ring's end while process 1 stays whole.
    EXPECT_EQ(sim.command("grow 20"), "ok readings 50");
    QByteArray params = lcdParameters();
    EXPECT_EQ(uint8_t(params[7]), 2);
    LcdProcess p = readLcdProcess(pageFn, params, uint8_t(params[8]), le16(params, 15));
    EXPECT_TRUE(p.wrapped);
    EXPECT_EQ(p.stream, expectedStream(50));
    // The header page before the newest one (wrapping from 1 to 4) still holds process 1.
    EXPECT_EQ(le16(page(uint8_t(params[8]) == 1 ? 4 : uint8_t(params[8]) - 1), 0), 1) << "the oldest is still there";

    // 180 readings are 2160 bytes: nine data pages plus the adapter page. That leaves one of the
    // eleven pages, against the three that process 1 needs.
    EXPECT_EQ(sim.command("grow 130"), "ok readings 180");
    params = lcdParameters();
    EXPECT_EQ(uint8_t(params[7]), 1) << "the oldest process was overwritten";
    EXPECT_EQ(le16(params, 15), 180);
    p = readLcdProcess(pageFn, params, uint8_t(params[8]), le16(params, 15));
    EXPECT_EQ(le16(p.header, 0), 2);
    EXPECT_EQ(p.stream, expectedStream(180));
}

TEST_F(Regsim, TftNewProcessShiftsIndexes)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingTft));
    EXPECT_EQ(sim.command("grow 5"), "ok readings 255");
    EXPECT_EQ(le16(tftHeader(0), 16), 255);
    // From reading 250 of 255, five readings of 12 bytes remain.
    EXPECT_EQ(proto::getLe32(u8(tftReadings(0, 250)) + 259), 5u * 12);

    // The new process 9 takes index 0 and moves 8 and 7 to indexes 1 and 2.
    EXPECT_EQ(sim.command("start-process"), "ok process 9");
    // The reply's first 16-bit value is the process count.
    EXPECT_EQ(le16(port.exchange(req({0x02, 0xFD}), 12), 0), 3);
    const QByteArray h0 = tftHeader(0), h1 = tftHeader(1), h2 = tftHeader(2);
    EXPECT_EQ(le16(h0, 0), 9);
    EXPECT_EQ(uint8_t(h0[10]), 0xFF);
    EXPECT_EQ(le16(h0, 16), 0);
    EXPECT_EQ(le16(h1, 0), 8);
    EXPECT_EQ(uint8_t(h1[10]), 0x00) << "starting a process ends the one recording";
    EXPECT_EQ(le16(h1, 16), 255);
    EXPECT_EQ(le16(h2, 0), 7);
}

TEST_F(Regsim, FaultsAreVisibleOnTheWire)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));
    // The page 200 request is reused throughout, so each fault is seen on the same exchange.
    const QByteArray r = withArg16(0x03, 200);

    // Corruption keeps the reply length, so only the check shows it.
    EXPECT_EQ(sim.command("corrupt-next"), "ok corrupt-next 1");
    QByteArray bad = port.exchange(r, 258);
    ASSERT_EQ(bad.size(), 258);
    EXPECT_FALSE(frameGood(r, bad));
    EXPECT_TRUE(frameGood(r, port.exchange(r, 258))) << "only the next reply is corrupted";
    EXPECT_EQ(sim.command("corrupt-next 2"), "ok corrupt-next 2");
    EXPECT_FALSE(frameGood(r, port.exchange(r, 258)));
    EXPECT_FALSE(frameGood(r, port.exchange(r, 258)));
    EXPECT_TRUE(frameGood(r, port.exchange(r, 258))) << "two replies corrupted, then good ones";
    EXPECT_EQ(sim.command("drop-next 2"), "ok drop-next 2");
    // A dropped reply brings no bytes within exchange's wait.
    EXPECT_TRUE(port.exchange(r, 258).isEmpty());
    EXPECT_TRUE(port.exchange(r, 258).isEmpty());

    // A fault on one address stays there, whatever the retries, and nowhere else.
    EXPECT_EQ(sim.command("fault page 200 corrupt"), "ok fault page 200 corrupt");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray again = port.exchange(r, 258);
        EXPECT_EQ(again.size(), 258);
        EXPECT_FALSE(frameGood(r, again)) << attempt;
    }
    // The neighbouring page 201 still reads cleanly.
    EXPECT_FALSE(page(201).isEmpty());
    EXPECT_EQ(sim.command("fault page 200 drop"), "ok fault page 200 drop");
    EXPECT_TRUE(port.exchange(r, 258).isEmpty());
    EXPECT_EQ(sim.command("fault off"), "ok fault off");
    EXPECT_TRUE(frameGood(r, port.exchange(r, 258)));
    // An unknown fault target is answered with an error.
    EXPECT_TRUE(sim.command("fault lamp 3 corrupt").startsWith("error"));

    // The reply is cut to its first 10 bytes, too short to hold a page.
    sim.command("truncate-next 10");
    EXPECT_EQ(port.exchange(r, 258).size(), 10);
    // Without a count only one reply is dropped; the one after it comes whole.
    sim.command("drop-next");
    EXPECT_TRUE(port.exchange(r, 258).isEmpty());
    EXPECT_EQ(port.exchange(r, 258).size(), 258);

    // While silence is on, no request is answered.
    sim.command("silence on");
    EXPECT_TRUE(port.exchange(req({0x01, 0xFE}), 8).isEmpty());
    sim.command("silence off");
    EXPECT_EQ(port.exchange(req({0x01, 0xFE}), 8).size(), 8);

    // A request cut short is forgotten, so the next whole one is answered.
    port.send(req({0x03, 0xFC, 0x10}));
    // Waits 1300 ms for a page reply that never comes, because the request lacks its page bytes.
    EXPECT_TRUE(port.receive(258, 1300).isEmpty());
    EXPECT_EQ(port.exchange(req({0x01, 0xFE}), 8).size(), 8);

    // Unplugging removes the link path, and a read on the old terminal then fails and sets
    // lostDevice.
    EXPECT_EQ(sim.command("unplug"), "ok unplugged");
    EXPECT_FALSE(QFileInfo::exists(sim.link));
    port.send(req({0x01, 0xFE}));
    EXPECT_TRUE(port.receive(8).isEmpty());
    EXPECT_TRUE(port.lostDevice) << "reading an unplugged device fails";
    EXPECT_FALSE(sim.state().value("plugged").toBool());

    // Plugging makes a new terminal and points the link at it, so the port must be reopened.
    EXPECT_TRUE(sim.command("plug").startsWith("ok plugged /dev/"));
    ASSERT_TRUE(port.open(sim.link)) << "the link points at the new terminal";
    EXPECT_EQ(port.exchange(req({0x01, 0xFE}), 8).size(), 8);
}

TEST_F(Regsim, PacingSpreadsReplyBytesOverTime)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));
    // The pause is long because a busy machine can hold terminal bytes back for over a second
    // before the reader sees them; by then a short pause would have let the second byte go.
    sim.command("trickle on 2400");
    // The count of bytes sent, taken before the request, so the held-back second byte can be told
    // apart from a slow reader.
    const double sentBefore = sim.state().value("bytesOut").toDouble();
    port.send(req({0x09, 0xF6, 85, 0xAA}));
    EXPECT_EQ(port.receive(1, 5000).size(), 1);
    // The simulator's own count, not the reader's timing: the second byte is still held back.
    EXPECT_EQ(sim.state().value("bytesOut").toDouble(), sentBefore + 1) << "one byte, then a pause";
    EXPECT_EQ(port.receive(1, 5000), req({85})) << "the rest comes after the pause";
    sim.command("trickle off");

    // 1026 bytes × 10 bits / 38400 baud is 267 ms; the bound is 250 to leave room for timer
    // rounding.
    sim.command("baud 38400");
    QElapsedTimer t;
    t.start();
    const QByteArray screen = port.exchange(req({0x08, 0xF7, 0x1B, 0xF9}), 1026);
    EXPECT_EQ(screen.size(), 1026);
    EXPECT_GE(t.elapsed(), 250) << "1026 bytes of 10 bits at 38400 baud take 267 ms";
}

TEST_F(Regsim, GrowsOnItsOwnWhenAskedTo)
{
    // The extra arguments go to the simulator's command line.
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingTft, {"--grow-every", "0.1", "--grow-by", "2"}));
    int readings = 250;
    // A cap far beyond the 0.1 s of growth asked for, not a timing.
    EXPECT_TRUE(waitUntil([&] {
        // The first entry of the state's process list, whose count starts at 250.
        readings = sim.state().value("processes").toArray().at(0).toObject().value("readings").toInt();
        return readings > 250;
    }, 30000));
    // Growth comes in steps of two, so the increase is even however many steps ran.
    EXPECT_EQ((readings - 250) % 2, 0);
}

TEST_F(Regsim, KeysMoveTheLcdMenu)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));
    // The highlighted menu line is drawn inverted: the band with the most dots on.
    auto highlighted = [this] {
        const QByteArray s = port.exchange(req({0x08, 0xF7, 0x1B, 0xF9}), 1026);
        int best = -1, bestDots = -1;
        // The 1024 screen bytes form 8 bands of 128 columns, each byte eight dots. Bands 1..6 are
        // scanned, and a tie keeps the earlier band because the comparison is strict.
        for (int band = 1; band < 7; ++band) {
            int dots = 0;
            for (int x = 0; x < 128; ++x)
                dots += __builtin_popcount(uint8_t(s[band * 128 + x]));
            if (dots > bestDots)
                best = band, bestDots = dots;
        }
        return best;
    };
    const int first = highlighted();
    // Key 68 with its complement 0xBB; the two-byte echo is awaited before the screen is read
    // again.
    port.exchange(req({0x09, 0xF6, 68, 0xBB}), 2);   // down
    EXPECT_EQ(highlighted(), first + 1);
    port.exchange(req({0x09, 0xF6, 85, 0xAA}), 2);   // up
    EXPECT_EQ(highlighted(), first);
}

TEST(RegsimMemory, CommandWritesExactlyWhatPagesAndSectorsServe)
{
    // Both families run in one test, each with its own folder, simulator and port, torn down at
    // the end of the loop body.
    for (const char *json : {kRecordingLcd, kRecordingTft}) {
        const bool lcd = json == kRecordingLcd;
        SCOPED_TRACE(lcd ? "lcd" : "tft");
        TempFolder dir;
        SimProcess sim;
        Port port;
        ASSERT_TRUE(sim.start(dir, json)) << sim.errors.toStdString();
        ASSERT_TRUE(port.open(sim.link));
        port.sim = &sim;
        const QString out = dir.file("out");
        QDir().mkpath(out);
        // The command writes Flash.bin and EEPROM.bin into a folder that already exists.
        EXPECT_EQ(sim.command("memory " + out), "ok memory " + out);
        QFile flash(out + "/Flash.bin");
        ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
        const QByteArray image = flash.readAll();
        // LCD flash is 4096 pages of 256 bytes (1 MiB); TFT flash is 2048 sectors of 4096 bytes (8
        // MiB).
        EXPECT_EQ(image.size(), lcd ? 1048576 : 8388608);
        // The TFT EEPROM's 131072 bytes are the 32 sectors 2048..2079; for the LCD the size reads
        // as 0.
        EXPECT_EQ(QFileInfo(out + "/EEPROM.bin").size(), lcd ? 0 : 131072);
        for (int n : {0, 1, 101, 2047}) {
            const QByteArray r = withArg16(0x03, n);
            const QByteArray reply = port.exchange(r, lcd ? 258 : 4100);
            if (lcd) {
                EXPECT_TRUE(frameGood(r, reply));
                EXPECT_EQ(reply.left(256), image.mid(n * 256, 256)) << n;
            } else {
                EXPECT_TRUE(wordsGood(reply));
                EXPECT_EQ(reply.left(4096), image.mid(n * 4096, 4096)) << n;
            }
        }
        if (!lcd) {
            QFile eeprom(out + "/EEPROM.bin");
            ASSERT_TRUE(eeprom.open(QIODevice::ReadOnly));
            // Sector 2049 serves the second 4096 bytes of the EEPROM image.
            EXPECT_EQ(port.exchange(withArg16(0x03, 2049), 4100).left(4096), eeprom.readAll().mid(4096, 4096));
        }
        // A folder that does not exist makes the command fail.
        EXPECT_TRUE(sim.command("memory " + dir.file("no/such/folder")).startsWith("error cannot write"));
    }
}

TEST_F(Regsim, TestPatternScreensAndTheClockAsReceived)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingLcd));
    EXPECT_EQ(sim.command("screen pattern"), "ok screen pattern");
    const QByteArray lcd = port.exchange(req({0x08, 0xF7, 0x1B, 0xF9}), 1026);
    ASSERT_TRUE(frameGood({}, lcd, true));
    EXPECT_EQ(uint8_t(lcd[0]), 0x01);
    EXPECT_EQ(uint8_t(lcd[128]), 0x80);
    // Of the 1024 bytes, 4 corner bytes and 64 checkerboard bytes are non-zero.
    EXPECT_EQ(lcd.count(char(0)), 1024 - 4 - 64) << "four corner dots and the checkerboard, nothing else";
    EXPECT_EQ(sim.command("screen menu"), "ok screen menu");
    EXPECT_NE(port.exchange(req({0x08, 0xF7, 0x1B, 0xF9}), 1026).left(1024), lcd.left(1024));
    // One byte is awaited for 300 ms, and the clock request is not even counted in clockRequests.
    EXPECT_EQ(port.exchange(req({0x0A, 0xF5, 0, 0, 12, 1, 1, 24}), 1, 300).size(), 0) << "an LCD registrar has no clock command";
    EXPECT_EQ(sim.state()["clockRequests"].toInt(), 0);

    // The fixture's folder and port are reused for a TFT simulator once the LCD one has stopped.
    port.close();
    ASSERT_TRUE(sim.stop());
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingTft));
    sim.command("screen pattern");
    // A block is a row of 16-bit pixels, low byte first, with pixel x at byte 2x.
    auto pixel = [](const QByteArray &block, int x) { return proto::getLe16(u8(block) + 2 * x); };
    const QByteArray row0 = port.exchange(withArg16(0x08, 0), 484);
    ASSERT_TRUE(wordsGood(row0));
    const QByteArray row15 = port.exchange(withArg16(0x08, 15), 484);
    const QByteArray row319 = port.exchange(withArg16(0x08, 319), 484);
    // Row 0 carries the five colours in pixels 0..4, and pixel 5 is zero. Row 15 shows them again
    // at x = 48i + 20, one in each 48-pixel stretch.
    const int colours[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pixel(row0, i), colours[i]) << i;
        EXPECT_EQ(pixel(row15, 48 * i + 20), colours[i]) << i;
    }
    EXPECT_EQ(pixel(row0, 5), 0);
    EXPECT_EQ(pixel(row319, 239), 0xFFFF);

    EXPECT_EQ(sim.command("clock-offset 3600"), "ok clock-offset 3600");
    EXPECT_EQ(sim.state()["clockOffset"].toInt(), 3600);
    const QDateTime sent(QDate(2024, 3, 5), QTime(14, 30, 15));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Sends 14:30:15 on 2024-03-05. The simulator records it together with the millisecond time at
    // which it took the request.
    EXPECT_EQ(port.exchange(req({0x0A, 0xF5, 15, 30, 14, 5, 3, 24}), 1), req({0xAA}));
    QJsonObject st = sim.state();
    EXPECT_EQ(st["clockSets"].toInt(), 1);
    EXPECT_EQ(st["lastClock"].toString(), sent.toString(Qt::ISODate));
    EXPECT_GE(qint64(st["lastClockAtMs"].toDouble()), before);
    // The offset as of the moment the simulator took the request, however late the test asks;
    // the two clock reads there may straddle a second.
    const QDateTime takenAt = QDateTime::fromMSecsSinceEpoch(qint64(st["lastClockAtMs"].toDouble()));
    EXPECT_NEAR(st["clockOffset"].toDouble(), double(takenAt.secsTo(sent)), 1);
    sim.command("refuse-clock on");
    EXPECT_EQ(port.exchange(req({0x0A, 0xF5, 15, 30, 14, 5, 3, 24}), 1), req({0x02}));
    st = sim.state();
    // Both clock requests so far are counted, the refused one too.
    EXPECT_EQ(st["clockRequests"].toInt(), 2);
    EXPECT_EQ(st["clockSets"].toInt(), 1) << "a refused request sets nothing";
    sim.command("refuse-clock off");
    EXPECT_EQ(sim.command("fault clock drop"), "ok fault clock drop");
    // Only the reply is dropped, so the 300 ms wait comes back empty.
    EXPECT_TRUE(port.exchange(req({0x0A, 0xF5, 15, 30, 14, 5, 3, 24}), 1, 300).isEmpty());
    EXPECT_EQ(sim.state()["clockSets"].toInt(), 2) << "set, only the reply was lost";
}

TEST_F(Regsim, EndsCleanlyOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(startWith(kRecordingTft));
    // After stop(), neither the terminal link nor the control path may remain.
    EXPECT_TRUE(sim.stop());
    EXPECT_FALSE(QFileInfo::exists(sim.link));
    EXPECT_FALSE(QFileInfo::exists(sim.control));
}

TEST(RegsimScenarios, ShippedOnesLoad)
{
    // Every scenario in tools/regsim/scenarios must pass --check with exit status 0.
    const QDir dir(sourceFolder() + "/tools/regsim/scenarios");
    const QStringList files = dir.entryList({"*.json"});
    ASSERT_FALSE(files.isEmpty());
    for (const QString &f : files) {
        QByteArray out, err;
        EXPECT_EQ(runSimulator({"--check", dir.filePath(f)}, &out, &err), 0) << f.toStdString() << ": " << err.toStdString();
        // Files named large must hold over 900000 bytes of readings, summed from the checker's
        // output as readings × channels × 4.
        if (f.startsWith("large")) {
            qint64 bytes = 0;
            for (const QJsonValue &p : QJsonDocument::fromJson(out).object().value("processes").toArray())
                bytes += qint64(p["readings"].toInt()) * p["channels"].toInt() * 4;
            EXPECT_GT(bytes, 900000) << f.toStdString();
        }
    }
}

TEST(RegsimScenarios, InconsistentOnesAreRefused)
{
    QString many;
    // 101 processes with only a start time: one more than a parameter block may count.
    for (int i = 0; i < 101; ++i)
        many += QStringLiteral("%1{\"start\": \"2024-01-01T00:00:00\"}").arg(i ? "," : "");
    // Each case breaks one rule: too many processes, a header ring reaching the first data page, a
    // data page past 4095, a recording process followed by another, 4000 bytes of readings in a
    // ten-page ring of 2560 bytes, a version text longer than the reply holds, a firmware date
    // that is not six characters, an unknown family, and an unreadable start time.
    const QString cases[] = {
        QStringLiteral(R"({"family": "lcd", "memory": {"firstHeaderPage": 1, "lastHeaderPage": 200, "firstDataPage": 201}, "processes": [%1]})").arg(many),
        R"({"family": "lcd", "memory": {"firstHeaderPage": 1, "lastHeaderPage": 100, "firstDataPage": 100}})",
        R"({"family": "lcd", "memory": {"lastDataPage": 4096}})",
        R"({"family": "lcd", "processes": [{"start": "2024-01-01T00:00:00", "recording": true}, {"start": "2024-01-02T00:00:00"}]})",
        R"({"family": "lcd", "memory": {"firstDataPage": 101, "lastDataPage": 110},
            "processes": [{"start": "2024-01-01T00:00:00", "readings": 1000, "adapters": [{"code": 1, "types": [1]}]}]})",
        R"({"family": "tft", "versionText": "a version text far too long for the reply"})",
        R"({"family": "lcd", "firmwareDate": "5319"})",
        R"({"family": "usb"})",
        R"({"family": "tft", "processes": [{"start": "yesterday"}]})",
    };
    TempFolder dir;
    for (const QString &c : cases) {
        QByteArray err;
        // dir.write returns the written file's path; the checker must exit with status 1 and write
        // an explanation to stderr.
        EXPECT_EQ(runSimulator({"--check", dir.write("bad.json", c.toUtf8())}, nullptr, &err), 1) << c.toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
}

} // namespace
