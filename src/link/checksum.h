// The two integrity checks of the registrar's replies, plus little-endian helpers.
// Shared by the link and by the simulator so both sides agree bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace proto {

// LCD family: 16-bit shift register fed bit by bit, least significant bit first.
// Returns the new state so an exchange can be continued (request, then reply).
uint16_t frameChecksum(const uint8_t *data, size_t n, uint16_t state = 0x5AA5);

// TFT family: CRC-style walk over little-endian 32-bit words, no final inversion.
// nBytes must be a multiple of 4; a reply with its checksum word appended sums to 0.
uint32_t wordChecksum(const uint8_t *data, size_t nBytes, uint32_t state = 0xFFFFFFFF);

inline uint16_t getLe16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putLe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace proto
