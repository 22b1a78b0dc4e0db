// Memory dumps from the simulator: the whole memory of each family unpaced, and the first
// pages (LCD) and sectors (TFT) at the real line rate, compared with the time their bytes
// need on the line; the full dump's time at that rate follows from them. Takes about a
// minute and a half, mostly the paced reads.
#include "simbench.h"
#include "station/memorydump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLineBaud = 38400;
constexpr int kPacedPages = 256;
constexpr int kPacedSectors = 32;
constexpr int kTftSectors = station::MemoryDump::kFlashSectors + station::MemoryDump::kEepromSectors;


// The whole dump as the window runs it; seconds, or -1 when it did not complete.
double fullDump(Bench &b)
{
    station::MemoryDump dump(b.link->proc(), b.link->state(), b.ui, b.t.path());
    QElapsedTimer t;
    t.start();
    const station::MemoryDump::Outcome outcome = dump.run();
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (outcome != station::MemoryDump::Outcome::Complete) {
        std::fprintf(stderr, "bench_dump: the dump did not complete: %s\n", qPrintable(dump.reason()));
        return -1;
    }
    return s;
}

struct Paced
{
    double s = 0, wireS = 0;
    bool ok = true;
};

// The first count pages or sectors at the line rate, read as the dump reads them.
Paced pacedReads(Bench &b, bool pages, int count)
{
    b.sim.command(QStringLiteral("baud %1").arg(kLineBaud));
    std::vector<uint8_t> buffer(pages ? proto::kPageReply : proto::kSectorReply);
    const double before = bytesOnLine(b);
    Paced p;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count && p.ok; ++i)
        p.ok = (pages ? b.link->proc().FlashPageRd(uint16_t(i), buffer.data())
                      : b.link->proc().FlashSectorRd(uint16_t(i), buffer.data()))
            == devlink::TLinkThread::Ok;
    p.s = double(t.nsecsElapsed()) / 1e9;
    p.wireS = (bytesOnLine(b) - before) * 10 / kLineBaud;
    if (!p.ok)
        std::fprintf(stderr, "bench_dump: a paced %s read failed\n", pages ? "page" : "sector");
    return p;
}

int run(const char *family)
{
    const bool lcd = QByteArray(family) == "lcd";
    Bench b;
    if (!openBench(b, "bench_dump", lcd ? "basic-lcd.json" : "basic-tft.json"))
        return 1;
    const double full = fullDump(b);
    std::printf("dump.%s_full_unpaced_s: %.2f s\n", family, full);
    const int count = lcd ? kPacedPages : kPacedSectors;
    const Paced p = pacedReads(b, lcd, count);
    const int total = lcd ? station::MemoryDump::kLcdPages : kTftSectors;
    std::printf("dump.%s_first_%d_38400_s: %.2f s\n", family, count, p.s);
    std::printf("dump.%s_first_%d_38400_wire_s: %.2f s\n", family, count, p.wireS);
    std::printf("dump.%s_ratio_38400: %.3f\n", family, p.wireS / p.s);
    std::printf("dump.%s_full_38400_implied_s: %.0f s\n", family, p.s * total / count);
    return full >= 0 && p.ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    useBuildTree();
    int rc = 0;
    for (const char *family : {"lcd", "tft"})
        if (argc < 2 || QString(argv[1]) == family)
            rc |= run(family);
    return rc;
}
