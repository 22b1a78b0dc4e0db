// The registrar's screen: one redraw of each picture, and whole screen reads from the
// simulator, unpaced and at the real line rate (where the TFT read's time is compared with
// the time its bytes need on the line). Takes about a minute, mostly the paced TFT read.
// "bench_screen draw" runs the redraws alone.
#include "simbench.h"
#include "screen/screenimage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLineBaud = 38400;
constexpr int kDrawRounds = 200;

// Mean microseconds of one call of draw over kDrawRounds, after one warm-up call.
template<class Draw>
double meanUs(Draw draw)
{
    draw();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kDrawRounds; ++i)
        draw();
    return double(t.nsecsElapsed()) / 1e3 / kDrawRounds;
}

void drawFigures()
{
    std::vector<uint8_t> lcd(screen::kLcdBytes), tft(screen::kTftBytes);
    QRandomGenerator rng(7);
    for (uint8_t &b : lcd)
        b = uint8_t(rng.bounded(256));
    for (uint8_t &b : tft)
        b = uint8_t(rng.bounded(256));
    qint64 sink = 0; // keeps the pictures from being optimised away
    const double lcdUs = meanUs([&] {
        const QImage p = screen::drawLcd(screen::FillLCDMatrix(lcd.data(), lcd.size()), false, screen::kDefaultInk,
                                         screen::kDefaultBackground);
        sink += p.pixel(2, 2);
    });
    const double lcdDoubleUs = meanUs([&] {
        const QImage p = screen::drawLcd(screen::FillLCDMatrix(lcd.data(), lcd.size()), true, screen::kDefaultInk,
                                         screen::kDefaultBackground);
        sink += p.pixel(4, 4);
    });
    const double tftUs = meanUs([&] { sink += screen::drawTft(tft.data(), tft.size(), false).pixel(2, 2); });
    const double tftDoubleUs = meanUs([&] { sink += screen::drawTft(tft.data(), tft.size(), true).pixel(4, 4); });
    std::printf("screen.lcd_draw_us: %.1f us\n", lcdUs);
    std::printf("screen.lcd_draw_double_us: %.1f us\n", lcdDoubleUs);
    std::printf("screen.tft_draw_us: %.1f us\n", tftUs);
    std::printf("screen.tft_draw_double_us: %.1f us\n", tftDoubleUs);
    if (sink == 42)
        std::printf("\n");
}

struct Read
{
    double ms = 0;
    double bytes = 0;
    int result = -1;
};

// One screen read through the link as the window asks for it.
Read readScreen(Bench &b)
{
    const bool tft = b.link->state().family() == proto::Family::TFT;
    std::vector<uint8_t> buffer(tft ? proto::kTftScreenData : proto::kLcdScreenData);
    const double before = bytesOnLine(b);
    QElapsedTimer t;
    t.start();
    Read r;
    r.result = b.link->proc().ScreenRd(buffer.data(), uint32_t(buffer.size()));
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.bytes = bytesOnLine(b) - before;
    return r;
}


int readFigures()
{
    int rc = 0;
    auto check = [&](const Read &r, const char *what) {
        if (r.result != devlink::TLinkThread::Ok) {
            std::fprintf(stderr, "bench_screen: the %s read ended with result %d\n", what, r.result);
            rc = 1;
        }
    };
    {
        Bench b;
        if (!openBench(b, "bench_screen", "basic-tft.json"))
            return 1;
        const Read unpaced = readScreen(b);
        check(unpaced, "unpaced TFT");
        std::printf("screen.tft_read_unpaced_ms: %.0f ms\n", unpaced.ms);
        b.sim.command(QStringLiteral("baud %1").arg(kLineBaud));
        const Read paced = readScreen(b);
        check(paced, "paced TFT");
        const double wireS = paced.bytes * 10 / kLineBaud;
        std::printf("screen.tft_read_38400_bytes: %.0f bytes\n", paced.bytes);
        std::printf("screen.tft_read_38400_wire_s: %.2f s\n", wireS);
        std::printf("screen.tft_read_38400_s: %.2f s\n", paced.ms / 1000);
        std::printf("screen.tft_read_38400_ratio: %.3f\n", wireS * 1000 / paced.ms);
    }
    {
        Bench b;
        if (!openBench(b, "bench_screen", "basic-lcd.json"))
            return 1;
        const Read unpaced = readScreen(b);
        check(unpaced, "unpaced LCD");
        std::printf("screen.lcd_read_unpaced_ms: %.1f ms\n", unpaced.ms);
        b.sim.command(QStringLiteral("baud %1").arg(kLineBaud));
        constexpr int kRounds = 5;
        double ms = 0;
        for (int i = 0; i < kRounds; ++i) {
            const Read paced = readScreen(b);
            check(paced, "paced LCD");
            ms += paced.ms;
        }
        std::printf("screen.lcd_read_38400_ms: %.1f ms\n", ms / kRounds);
    }
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    useBuildTree();
    drawFigures();
    if (argc > 1 && QString(argv[1]) == QLatin1String("draw"))
        return 0;
    return readFigures();
}
