// The registrar's own arithmetic of the wire: its two checksums and little-endian fields.
// Written here apart from the program's link code on purpose: the simulator is the program's
// independent peer, so a fault in the program's checksum must show up as a failed exchange
// instead of being mirrored on both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// LCD frame checksum: 16-bit feedback register, bits fed least significant first, 0x5AA5 at
// the start of an exchange; the state continues from the request into the reply.
uint16_t lcdChecksum(const uint8_t *data, size_t n, uint16_t state = 0x5AA5);

// TFT word checksum over whole little-endian 32-bit words (nBytes a multiple of 4), from
// 0xFFFFFFFF, polynomial 0x04C11DB7, no final inversion: words plus their checksum sum to 0.
uint32_t tftChecksum(const uint8_t *data, size_t nBytes, uint32_t state = 0xFFFFFFFFu);

inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] + 256 * p[1]); }
inline void setLe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}
inline void setLe32(uint8_t *p, uint32_t v)
{
    setLe16(p, uint16_t(v & 0xFFFF));
    setLe16(p + 2, uint16_t(v >> 16));
}

} // namespace sim
