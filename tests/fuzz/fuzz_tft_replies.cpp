// TFT replies as the link and the download take them apart: the version reply of any length,
// the parameters, a header (its word checksum made right on request), the type table of a
// readings reply, and the records laid out as the archive stores them.
#include "fuzzinput.h"

#include "archive/procwriter.h"
#include "station/downloader.h"
#include "link/protocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const int versionLength = in.byte() % (proto::kTftVersionMax + 1);
    const auto version = in.take(size_t(versionLength));
    if (proto::tftVersionGood(version.data(), versionLength)) {
        const proto::VersionInfo v = proto::decodeTftVersion(version.data(), versionLength);
        if (!v.deviceId.startsWith(QLatin1String("TFT")))
            std::abort();
        (void)proto::versionText(v);
    }
    (void)proto::decodeTftParams(in.take(proto::kTftParamsReply).data());

    auto header = in.take(proto::kHeaderReply);
    if (flags & 1)
        proto::putLe32(header.data() + 88, proto::wordChecksum(header.data(), 88));
    if (proto::wordChecksumGood(header.data(), header.size()) != bool(flags & 1) && (flags & 1))
        std::abort();
    const proto::ProcessHeader h = proto::decodeHeader(header.data());
    const auto types = in.take(proto::kTypeTable);

    archive::StartStamp stamp{h.year, h.month, h.day, h.hour, h.minute, h.second};
    archive::ValidateDateTime(stamp);
    (void)archive::GetProcStartTimeString(stamp);
    const archive::ProcessSource source = station::processSource(h, stamp, h.recording, types.data());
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
