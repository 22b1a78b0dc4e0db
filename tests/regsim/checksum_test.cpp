// The two checksums exist twice on purpose: in the program's link code and, written apart, in
// the simulator. Both must give the worked examples, and they must agree on any data.
#include "link/checksum.h"
#include "wire.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Builds a byte vector from int literals so characters and hex values can be mixed; each value is
// cut to its low 8 bits.
std::vector<uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<uint8_t> v;
    for (int b : l)
        v.push_back(uint8_t(b));
    return v;
}

// One implementation pair under test. The frame function carries a 16-bit running state and the
// word function a 32-bit one, and each takes the previous state as its last argument so calls can
// be chained.
struct Side
{
    const char *name;
    uint16_t (*frame)(const uint8_t *, size_t, uint16_t);
    uint32_t (*word)(const uint8_t *, size_t, uint32_t);
};
// Every test loops over both rows and streams the row's name into failure messages, so a report
// tells which side broke.
const Side kSides[] = {
    {"program", proto::frameChecksum, proto::wordChecksum},
    {"simulator", sim::lcdChecksum, sim::tftChecksum},
};

TEST(FrameChecksum, WorkedExamplesOnBothSides)
{
    // The empty case shows that no input leaves the 0x5AA5 starting state unchanged.
    struct Case
    {
        std::vector<uint8_t> data;
        uint16_t expected;
    } cases[] = {
        {bytes({'a', 'b', 'c'}), 0xDF95},
        {bytes({0x08, 0xF7}), 0xF91B},
        {{}, 0x5AA5},
    };
    for (const Side &s : kSides)
        for (const Case &c : cases)
            EXPECT_EQ(s.frame(c.data.data(), c.data.size(), 0x5AA5), c.expected) << s.name;
}

TEST(FrameChecksum, ContinuesAnExchangeAcrossCalls)
{
    // The reply's check covers the request too, so feeding in pieces must equal one pass.
    const auto all = bytes({0x03, 0xFC, 0x10, 0x00, 0xAB, 0xCD, 0xEF});
    for (const Side &s : kSides) {
        const uint16_t request = s.frame(all.data(), 4, 0x5AA5);
        EXPECT_EQ(s.frame(all.data() + 4, 3, request), s.frame(all.data(), all.size(), 0x5AA5)) << s.name;
        // Restarting from the starting state at the split must give a different result, or the
        // previous check could pass without the state being carried over.
        EXPECT_NE(s.frame(all.data() + 4, 3, 0x5AA5), s.frame(all.data(), all.size(), 0x5AA5)) << s.name;
    }
}

TEST(WordChecksum, WorkedExamplesAndZeroOverAnAppendedCheckOnBothSides)
{
    for (const Side &s : kSides) {
        auto one = bytes({0x61, 0x62, 0x63, 0x00});
        EXPECT_EQ(s.word(one.data(), 4, 0xFFFFFFFFu), 0xE1208697u) << s.name;

        // The first example's result 0xE1208697, appended low byte first as 97 86 20 E1, makes the
        // sum over the longer block come out zero.
        auto two = bytes({0x61, 0x62, 0x63, 0x00, 0x97, 0x86, 0x20, 0xE1});
        EXPECT_EQ(s.word(two.data(), 8, 0xFFFFFFFFu), 0u) << s.name;

        // Changing one bit of the data must move the sum away from zero.
        two[1] ^= 0x01; // any flipped bit must show
        EXPECT_NE(s.word(two.data(), 8, 0xFFFFFFFFu), 0u) << s.name;
    }
}

TEST(WordChecksum, WordsAreLittleEndian)
{
    auto le = bytes({0x61, 0x62, 0x63, 0x00});
    auto be = bytes({0x00, 0x63, 0x62, 0x61});
    // Reversing the bytes of one word must change the result, so input is taken as little-endian
    // words and not as a plain byte stream.
    EXPECT_NE(proto::wordChecksum(le.data(), 4), proto::wordChecksum(be.data(), 4));
    uint8_t buf[4];
    proto::putLe32(buf, 0x00636261);
    // The program's writer lays 0x00636261 down as 61 62 63 00, and with the default starting
    // state this gives the worked result.
    EXPECT_EQ(proto::wordChecksum(buf, 4), 0xE1208697u);
    EXPECT_EQ(proto::getLe32(buf), 0x00636261u);
    sim::setLe32(buf, 0x00636261);
    EXPECT_EQ(sim::tftChecksum(buf, 4), 0xE1208697u);
    // Two bytes read from offset 1 give 0x6362, so the simulator's writer also put the low byte
    // first.
    EXPECT_EQ(sim::le16(buf + 1), 0x6362u);
}

TEST(Checksums, ProgramAndSimulatorAgreeOnRandomData)
{
    // A fixed seed makes any failure repeat on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        // Lengths are multiples of 4 from 0 to 1196 bytes, because rng() % 300 runs from 0 to 299;
        // the zero length can occur.
        std::vector<uint8_t> data(size_t(4 * (rng() % 300)));
        for (uint8_t &b : data)
            b = uint8_t(rng());
        // Starting states are random too, so the two sides must agree for any seed, not only the
        // usual ones.
        const uint16_t fs = uint16_t(rng());
        const uint32_t ws = uint32_t(rng());
        // ASSERT stops at the first disagreement instead of reporting it up to 500 times.
        ASSERT_EQ(proto::frameChecksum(data.data(), data.size(), fs), sim::lcdChecksum(data.data(), data.size(), fs));
        ASSERT_EQ(proto::wordChecksum(data.data(), data.size(), ws), sim::tftChecksum(data.data(), data.size(), ws));
    }
}

} // namespace
