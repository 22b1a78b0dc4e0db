/*
 * Computes the two reply checksums, a bit-serial 16-bit register and a word-wise 32-bit walk; each
 * takes and returns its running state, so one check can span several buffers.
 */
#include "link/checksum.h"

namespace proto {

uint16_t frameChecksum(const uint8_t *data, size_t n, uint16_t state)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            unsigned f = ((state >> 15) ^ (state >> 11) ^ (state >> 8) ^ (state >> 6) ^ (byte >> bit)) & 1u;
            state = uint16_t((state << 1) | f);
        }
    }
    return state;
}

uint32_t wordChecksum(const uint8_t *data, size_t nBytes, uint32_t state)
{
    // Bytes past the last whole word are not summed.
    for (size_t i = 0; i + 4 <= nBytes; i += 4) {
        state ^= getLe32(data + i);
        for (int k = 0; k < 32; ++k)
            state = (state & 0x80000000u) ? (state << 1) ^ 0x04C11DB7u : (state << 1);
    }
    return state;
}

} // namespace proto
