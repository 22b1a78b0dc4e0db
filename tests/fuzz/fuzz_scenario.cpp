// A scenario file of any bytes read by the simulator and laid out as it lays out its memory,
// then asked for its state.
#include "fuzzinput.h"

#include "registrar.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    regsim::Scenario s;
    QString error;
    if (!regsim::Scenario::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), s, error))
        return 0;
    regsim::Registrar r(s);
    if (r.build(error))
        (void)r.state();
    return 0;
}
