// LCD replies as the link and the download take them apart: the version reply, the parameters
// (their checksum made right on request, so the field checks are reached), the memory ring
// walked from the parameters, a header page and an adapter page, and reading records laid
// out as the archive stores them from what the header and the adapter page say.
#include "fuzzinput.h"

#include "archive/procwriter.h"
#include "station/downloader.h"
#include "link/protocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const auto version = in.take(proto::kLcdVersionReply);
    if (proto::lcdVersionLooksGood(version.data()) && proto::lcdVersionMonthGood(version.data()))
        (void)proto::versionText(proto::decodeLcdVersion(version.data()));

    auto params = in.take(proto::kLcdParamsReply);
    if (flags & 1) {
        const QByteArray req = proto::parametersRequest();
        uint16_t s = proto::frameChecksum(reinterpret_cast<const uint8_t *>(req.constData()), size_t(req.size()));
        proto::putLe16(params.data() + 32, proto::frameChecksum(params.data(), 32, s));
    }
    proto::LcdParams p;
    const bool paramsOk = proto::decodeLcdParams(params.data(), p) == proto::ParamsCheck::Ok;

    auto headerPage = in.take(proto::kPageReply);
    auto adapterPage = in.take(proto::kPageReply);
    (void)proto::frameChecksumGood(proto::pageRequest(1), headerPage.data(), headerPage.size());
    const proto::ProcessHeader h = proto::decodeHeader(headerPage.data());
    int page = h.firstPage;
    if (paramsOk) {
        // The walks the download makes stay inside their rings.
        int header = p.newestHeader;
        for (int k = 0; k < p.processCount; ++k) {
            header = proto::prevHeaderPage(p, header);
            if (header < p.firstHeader || header > p.lastHeader)
                std::abort();
        }
        // The download follows a process's pages only from a first page in the ring.
        if (proto::firstPageInRing(p, h)) {
            page = h.firstPage;
            for (int k = 0; k < 300; ++k) {
                page = proto::nextDataPage(p, page);
                if (page < p.firstData || page > p.lastData)
                    std::abort();
            }
        }
        (void)proto::liveReadingCount(p, p.newestHeader, h);
    }

    archive::StartStamp stamp{h.year, h.month, h.day, h.hour, h.minute, h.second};
    archive::ValidateDateTime(stamp);
    (void)archive::startTime(stamp);
    const archive::ProcessSource source = station::processSource(h, stamp, h.readings == 0xFFFF, adapterPage.data());
    const archive::RecordLayout layout(source);
    const QByteArray records = in.rest();
    if (layout.wireRecord() > 0) {
        const int64_t count = records.size() / layout.wireRecord();
        std::vector<char> stored;
        layout.store(records.constData(), count, stored);
        if (int64_t(stored.size()) != count * layout.storedRecord())
            std::abort();
    }
    return 0;
}
