// Makes the reply seeds of the fuzz corpus from the simulator's own answers to the program's
// own requests: fuzz_seeds SCENARIO... OUTDIR writes lcd_replies/ and tft_replies/ inputs in
// the layout the targets take apart. Run by hand when the reply layout changes.
#include "link/protocol.h"
#include "registrar.h"
#include "scenario.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Returns only the first of the simulator's replies, or an empty array when it answers nothing, so
// a silent request adds no bytes to the seed.
QByteArray ask(regsim::Registrar &r, const QByteArray &request)
{
    const QVector<QByteArray> replies = r.feed(request);
    return replies.isEmpty() ? QByteArray() : replies.first();
}

void save(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so lcd_replies/ and tft_replies/ need not exist. A file that
    // cannot be opened is skipped without a message.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The last argument is always the output folder and every earlier one is a scenario, so at
    // least one of each is needed.
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seeds SCENARIO... OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    for (int i = 1; i < argc - 1; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        regsim::Scenario s;
        QString error;
        // A scenario that fails to load or build stops the run with 1; seeds written for earlier
        // scenarios stay in place.
        if (!regsim::Scenario::load(path, s, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(error));
            return 1;
        }
        regsim::Registrar r(s);
        if (!r.build(error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(error));
            return 1;
        }
        // Only the last suffix is dropped: scenario a.b.ini gives seed a.b.
        const QString name = QFileInfo(path).completeBaseName();
        if (s.family == regsim::Family::Lcd) {
            // The LCD seed is a zero byte, then the version reply, the parameters reply, the
            // newest process header page and its first page, in request order.
            QByteArray seed(1, '\0');
            seed += ask(r, proto::versionRequest());
            const QByteArray params = ask(r, proto::parametersRequest());
            seed += params;
            proto::LcdParams p;
            if (proto::decodeLcdParams(reinterpret_cast<const uint8_t *>(params.constData()), p) != proto::ParamsCheck::Ok)
                return 1;
            const QByteArray header = ask(r, proto::pageRequest(p.newestHeader));
            const proto::ProcessHeader h = proto::decodeHeader(reinterpret_cast<const uint8_t *>(header.constData()));
            seed += header + ask(r, proto::pageRequest(h.firstPage));
            int page = h.firstPage;
            // The three pages after the first follow nextDataPage, and each one is cut to its
            // first kPageData bytes.
            for (int k = 0; k < 3; ++k) {
                page = proto::nextDataPage(p, page);
                seed += ask(r, proto::pageRequest(uint16_t(page))).left(proto::kPageData);
            }
            save(out + "/lcd_replies/" + name, seed);
        } else {
            const QByteArray version = ask(r, proto::versionRequest());
            // The TFT seed is a zero byte, then the version length as one byte and the version
            // itself; a 31-byte version gives the length byte 31.
            QByteArray seed(1, '\0');
            seed += char(version.size());
            seed += version;
            seed += ask(r, proto::parametersRequest());
            // The header reply goes in without its first byte.
            seed += ask(r, proto::headerRequest(0)).mid(1);
            const QByteArray readings = ask(r, proto::readingsRequest(0, 0));
            // The readings reply gives its type table from byte 3 on, then skips the four bytes
            // after the table and takes at most 4096 bytes of the rest.
            seed += readings.mid(3, proto::kTypeTable);
            seed += readings.mid(3 + proto::kTypeTable + 4, 4096);
            save(out + "/tft_replies/" + name, seed);
        }
    }
    return 0;
}
