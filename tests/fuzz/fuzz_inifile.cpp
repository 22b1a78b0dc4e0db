// A settings or process file of any bytes, read as every reader reads it: UTF-8 or the
// Windows-1251 fallback, sections and keys, and the archive's reading rules over the result
// (adapters, start, period, state, the process list's label).
#include "fuzzinput.h"

#include "archive/procfile.h"
#include "base/inifile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFolder() + QStringLiteral("Fuzz.ini");
    writeFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const IniFile ini(path);
    for (const QString &section : ini.sections()) {
        if (!ini.sectionExists(section))
            std::abort();
        for (const QString &key : ini.readSection(section)) {
            if (!ini.valueExists(section, key))
                std::abort();
            (void)ini.readInteger(section, key, 0);
        }
    }
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    for (const archive::Channel &c : archive::activeChannels(table))
        if (!archive::isSensorType(c.type) || c.sensor >= archive::kSensorsPerAdapter)
            std::abort();
    (void)archive::GetTDT(ini);
    (void)archive::readPeriod(ini);
    (void)archive::processState(ini);
    (void)archive::processLabel(ini);
    (void)archive::OneToCRLF(ini.readString(QStringLiteral("Note"), QStringLiteral("Comment")));
    return 0;
}
