#include "wire.h"

#include <array>

namespace sim {

uint16_t lcdChecksum(const uint8_t *data, size_t n, uint16_t state)
{
    // Taps at bits 15, 11, 8 and 6 of the register, xored with the incoming data bit.
    constexpr unsigned kTaps = (1u << 15) | (1u << 11) | (1u << 8) | (1u << 6);
    for (const uint8_t *p = data; p != data + n; ++p)
        for (unsigned d = *p, k = 0; k < 8; ++k, d >>= 1) {
            const unsigned feedback = (unsigned(__builtin_popcount(state & kTaps)) + (d & 1u)) & 1u;
            state = uint16_t((unsigned(state) << 1 | feedback) & 0xFFFFu);
        }
    return state;
}

namespace {

// Byte-wise table of the most-significant-first register: a word xored in whole and shifted
// 32 times equals its four bytes fed from the top byte down.
std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}

} // namespace

uint32_t tftChecksum(const uint8_t *data, size_t nBytes, uint32_t state)
{
    static const std::array<uint32_t, 256> table = makeTable();
    for (size_t w = 0; w + 4 <= nBytes; w += 4)
        for (int b = 3; b >= 0; --b)
            state = (state << 8) ^ table[(state >> 24) ^ data[w + size_t(b)]];
    return state;
}

} // namespace sim
