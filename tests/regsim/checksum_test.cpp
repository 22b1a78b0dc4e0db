#include "link/checksum.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<uint8_t> v;
    for (int b : l)
        v.push_back(uint8_t(b));
    return v;
}

TEST(FrameChecksum, WorkedExamples)
{
    struct Case
    {
        std::vector<uint8_t> data;
        uint16_t expected;
    } cases[] = {
        {bytes({'a', 'b', 'c'}), 0xDF95},
        {bytes({0x08, 0xF7}), 0xF91B},
        {{}, 0x5AA5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(proto::frameChecksum(c.data.data(), c.data.size()), c.expected);
}

TEST(FrameChecksum, ContinuesAnExchangeAcrossCalls)
{
    // The reply's check covers the request too, so feeding in pieces must equal one pass.
    const auto all = bytes({0x03, 0xFC, 0x10, 0x00, 0xAB, 0xCD, 0xEF});
    const uint16_t request = proto::frameChecksum(all.data(), 4);
    EXPECT_EQ(proto::frameChecksum(all.data() + 4, 3, request), proto::frameChecksum(all.data(), all.size()));
    EXPECT_NE(proto::frameChecksum(all.data() + 4, 3), proto::frameChecksum(all.data(), all.size()));
}

TEST(WordChecksum, WorkedExamplesAndZeroOverAnAppendedCheck)
{
    auto one = bytes({0x61, 0x62, 0x63, 0x00});
    EXPECT_EQ(proto::wordChecksum(one.data(), 4), 0xE1208697u);

    auto two = bytes({0x61, 0x62, 0x63, 0x00, 0x97, 0x86, 0x20, 0xE1});
    EXPECT_EQ(proto::wordChecksum(two.data(), 8), 0u);

    two[1] ^= 0x01;   // any flipped bit must show
    EXPECT_NE(proto::wordChecksum(two.data(), 8), 0u);
}

TEST(WordChecksum, WordsAreLittleEndian)
{
    auto le = bytes({0x61, 0x62, 0x63, 0x00});
    auto be = bytes({0x00, 0x63, 0x62, 0x61});
    EXPECT_NE(proto::wordChecksum(le.data(), 4), proto::wordChecksum(be.data(), 4));
    uint8_t buf[4];
    proto::putLe32(buf, 0x00636261);
    EXPECT_EQ(proto::wordChecksum(buf, 4), 0xE1208697u);
    EXPECT_EQ(proto::getLe32(buf), 0x00636261u);
}

} // namespace
