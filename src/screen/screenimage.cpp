/*
 * Turns raw display memory into framed pictures at single or double size. FillLCDMatrix unpacks a
 * monochrome dump byte by byte into dots, drawLcd paints them in two colours, and drawTft reads
 * 16-bit pixels and maps each through a colour table. Both first make the picture with framed(),
 * whose border rings come from DrawBorderZoom1 or DrawBorderZoom2, then fill() writes the pixels
 * inside the border, each one a 2 x 2 block at double size.
 */
#include "screen/screenimage.h"

#include <algorithm>
#include <array>

namespace screen {

namespace {
constexpr QRgb kFrameBlue = 0xFF0000FF;
constexpr QRgb kFrameWhite = 0xFFFFFFFF;

void ring(QImage &p, int inset, QRgb color)
{
    const int w = p.width(), h = p.height();
    // A ring that would not fit inside the picture is skipped.
    if (w <= 2 * inset || h <= 2 * inset)
        return;
    auto *top = reinterpret_cast<QRgb *>(p.scanLine(inset));
    auto *bottom = reinterpret_cast<QRgb *>(p.scanLine(h - 1 - inset));
    for (int x = inset; x < w - inset; ++x)
        top[x] = bottom[x] = color;
    for (int y = inset; y < h - inset; ++y) {
        auto *line = reinterpret_cast<QRgb *>(p.scanLine(y));
        line[inset] = line[w - 1 - inset] = color;
    }
}

QImage framed(QSize size, bool twice)
{
    // Format_RGB32 so each scan line is an array of QRgb that ring() and fill() write directly.
    QImage p(size, QImage::Format_RGB32);
    if (twice)
        DrawBorderZoom2(p);
    else
        DrawBorderZoom1(p);
    return p;
}

// Sets the image pixel (x, y) of a picture: (x + 2, y + 2) at single size, the 2 x 2 block at
// (2x + 4, 2y + 4) at double size. Row by row for speed.
template <typename PixelOf>
void fill(QImage &p, int width, int height, bool twice, PixelOf pixelOf)
{
    const int zoom = twice ? 2 : 1;
    const int offset = kBorder * zoom;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(p.scanLine(offset + y * zoom)) + offset;
        if (twice) {
            for (int x = 0; x < width; ++x)
                line[2 * x] = line[2 * x + 1] = pixelOf(x, y);
            auto *next = reinterpret_cast<QRgb *>(p.scanLine(offset + y * zoom + 1)) + offset;
            // The second line of a doubled row is a copy of the first.
            std::copy(line, line + 2 * width, next);
        } else {
            for (int x = 0; x < width; ++x)
                line[x] = pixelOf(x, y);
        }
    }
}
} // namespace

LcdMatrix FillLCDMatrix(const uint8_t *data, size_t n)
{
    LcdMatrix m;
    const size_t used = std::min(n, kLcdBytes);
    for (size_t k = 0; k < used; ++k) {
        // Byte k is column k % kLcdWidth of band k / kLcdWidth, a band being 8 rows: bit b sets
        // the dot in row band * 8 + b. Bytes past kLcdBytes are ignored and a short dump leaves
        // the rest clear.
        const int x = int(k % kLcdWidth), band = int(k / kLcdWidth);
        for (int b = 0; b < 8; ++b)
            if (data[k] >> b & 1)
                m.set(size_t((band * 8 + b) * kLcdWidth + x));
    }
    return m;
}

QRgb tftColor(uint16_t v)
{
    // Red from bits 11 to 15, green from bits 6 to 10, blue from bits 0 to 4, each scaled from
    // 0..31 to 0..255: 0xFFFF is white, and 0x8000 gives red 16 * 255 / 31 = 131.
    const int r = (v >> 11) * 255 / 31;
    const int g = ((v >> 6) & 31) * 255 / 31;
    const int b = (v & 31) * 255 / 31;
    return qRgb(r, g, b);
}

QSize lcdPictureSize(bool twice)
{
    const int z = twice ? 2 : 1;
    return {z * (kLcdWidth + 2 * kBorder), z * (kLcdHeight + 2 * kBorder)};
}

QSize tftPictureSize(bool twice)
{
    const int z = twice ? 2 : 1;
    return {z * (kTftWidth + 2 * kBorder), z * (kTftHeight + 2 * kBorder)};
}

void DrawBorderZoom1(QImage &p)
{
    ring(p, 0, kFrameBlue);
    ring(p, 1, kFrameWhite);
}

void DrawBorderZoom2(QImage &p)
{
    ring(p, 0, kFrameBlue);
    ring(p, 1, kFrameBlue);
    ring(p, 2, kFrameWhite);
    ring(p, 3, kFrameWhite);
}

QImage drawLcd(const LcdMatrix &dots, bool twice, QRgb ink, QRgb background)
{
    QImage p = framed(lcdPictureSize(twice), twice);
    fill(p, kLcdWidth, kLcdHeight, twice, [&](int x, int y) { return dot(dots, x, y) ? ink : background; });
    return p;
}

QImage drawTft(const uint8_t *data, size_t n, bool twice)
{
    QImage p = framed(tftPictureSize(twice), twice);
    // A colour per pixel value: two table look-ups instead of three divisions per pixel.
    static const auto table = [] {
        std::array<QRgb, 65536> t{};
        for (uint32_t v = 0; v < t.size(); ++v)
            t[v] = tftColor(uint16_t(v));
        return t;
    }();
    fill(p, kTftWidth, kTftHeight, twice, [&](int x, int y) {
        const size_t at = 2 * (size_t(y) * kTftWidth + size_t(x));
        // Pixels are little-endian byte pairs, row by row; a pixel beyond the n bytes gets value
        // 0, which is black.
        const uint16_t v = at + 1 < n ? uint16_t(data[at] | data[at + 1] << 8) : 0;
        return table[v];
    });
    return p;
}

} // namespace screen
