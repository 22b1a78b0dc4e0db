// A message of any bytes on the collector's readings topic, through its decoder: refused with a
// reason, or a batch whose records fit its process and that the encoder writes back into a
// message decoding to the very same records.
#include "fuzzinput.h"

#include "publish/messages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<publish::Batch> b = publish::decodeBatch(message, &error);
    if (!b) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const int channels = b->process.channels();
    if (channels <= 0 || channels > publish::kMaxChannels || b->records.size() != qsizetype(b->count()) * channels * 4
        || b->first + b->count() > b->process.readings || b->count() > publish::kMaxBatch)
        std::abort();
    const std::optional<publish::Batch> again = publish::decodeBatch(publish::encodeBatch(*b, units::Choice()), &error);
    if (!again || again->records != b->records || again->first != b->first || !again->process.sameLayout(b->process))
        std::abort();
    return 0;
}
