// A message of any bytes on the collector's topics (readings, a device's process list) and on the
// publisher's resend topic, through their decoders: refused with a reason, or what the encoder
// writes back into a message decoding to the very same contents. A batch's records fit its process.
#include "fuzzinput.h"

#include "publish/messages.h"

#include <cstdlib>

namespace {

void checkProcesses(const QByteArray &message)
{
    QString error;
    const std::optional<publish::ProcessList> list = publish::decodeProcesses(message, &error);
    if (!list) {
        if (error.isEmpty())
            std::abort();
        return;
    }
    if (!publish::validDevice(list->device) || list->processes.size() > size_t(publish::kMaxListed))
        std::abort();
    const std::optional<publish::ProcessList> again
        = publish::decodeProcesses(publish::encodeProcesses(list->device, list->processes), &error);
    if (!again || again->device != list->device || again->processes.size() != list->processes.size())
        std::abort();
    for (size_t i = 0; i < list->processes.size(); ++i) {
        const publish::ProcessInfo &a = list->processes[i], &b = again->processes[i];
        if (a.name != b.name || a.readings != b.readings || a.recording != b.recording || !a.sameLayout(b))
            std::abort();
    }
}

void checkResend(const QByteArray &message)
{
    const std::optional<publish::ResendRequest> r = publish::decodeResend(message);
    if (!r)
        return;
    const std::optional<publish::ResendRequest> again = publish::decodeResend(publish::encodeResend(*r));
    if (!again || again->process != r->process || again->from != r->from)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    checkProcesses(message);
    checkResend(message);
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
