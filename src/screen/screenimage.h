// The registrar's screen as data and as a picture, without widgets. An LCD screen is 1024
// bytes: 8 bands of 8 rows, 128 column bytes each, bit 0 the band's top row. A TFT screen is
// 320 rows of 240 pixels, RGB565 little-endian. Pictures carry a frame: one blue and one white
// ring at single size, two of each at double size. Decoding takes bytes as they are, any
// length (missing bytes read as 0), so it is safe on whatever a link delivers.
#pragma once

#include <QImage>
#include <QSize>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace screen {

constexpr int kLcdWidth = 128, kLcdHeight = 64;
constexpr int kTftWidth = 240, kTftHeight = 320;
constexpr size_t kLcdBytes = 1024;
constexpr size_t kTftBytes = size_t(kTftWidth) * kTftHeight * 2;
// The frame is this many pixels wide at single size, twice that at double size.
constexpr int kBorder = 2;

// Default LCD colours, as their stored integers 2436127 and 15395553 have them.
constexpr QRgb kDefaultInk = 0xFF1F2C25;        // RGB(31, 44, 37)
constexpr QRgb kDefaultBackground = 0xFFE1EAEA; // RGB(225, 234, 234)

// The LCD dot matrix: dot (x, y) at y * 128 + x, true when on.
using LcdMatrix = std::bitset<kLcdWidth * kLcdHeight>;
inline bool dot(const LcdMatrix &m, int x, int y) { return m[size_t(y * kLcdWidth + x)]; }

// FillLCDMatrix: byte k, bit b is the dot at column k mod 128, row 8 * (k div 128) + b.
LcdMatrix FillLCDMatrix(const uint8_t *data, size_t n);

// A TFT pixel as 8-bit RGB: each 5-bit field times 255 / 31, truncating; green from its upper
// 5 bits (its lowest bit is not shown).
QRgb tftColor(uint16_t v);

// Picture sizes (image and frame): LCD 132 x 68 / 264 x 136, TFT 244 x 324 / 488 x 648.
QSize lcdPictureSize(bool twice);
QSize tftPictureSize(bool twice);

// The frame rings on a picture of any size.
void DrawBorderZoom1(QImage &picture);
void DrawBorderZoom2(QImage &picture);

// Whole pictures, frame included.
QImage drawLcd(const LcdMatrix &dots, bool twice, QRgb ink, QRgb background);
QImage drawTft(const uint8_t *data, size_t n, bool twice);

} // namespace screen
