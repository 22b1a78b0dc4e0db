#include "aliases.h"

#include "base/inifile.h"
#include "measure/measurekeys.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace measure {

namespace {
std::atomic<int> g_colWidth{65};

// Names were read into a 255-byte buffer by earlier versions, so longer ones never showed.
constexpr int kNameRoom = 254;
} // namespace

QString adapterDigits(uint8_t adapterCode)
{
    if (adapterCode <= 9)
        return QString::number(adapterCode);
    return QStringLiteral("%1").arg(adapterCode, 2, 16, QLatin1Char('0')).toUpper();
}

QString shortSensorCode(uint8_t adapterCode, int index)
{
    return tr2("Ад", "Ad") + adapterDigits(adapterCode) + tr2("Д", "D") + QString::number(index + 1);
}

QString sensorKey(uint8_t adapterCode, int index)
{
    return settings::alias::Name.name(adapterDigits(adapterCode), index + 1);
}

QString GetGaugeDisplayName(uint8_t adapterCode, int index)
{
    const QString code = shortSensorCode(adapterCode, index);
    const QString path = paths::aliasIni();
    if (!QFileInfo::exists(path))
        return code;

    // Table headings ask for every column at each fill: keep one parsed file and let IniFile
    // notice when it changed on disk. The lock covers callers outside the UI thread.
    static std::mutex mutex;
    static std::unique_ptr<IniFile> ini;
    QString name;
    {
        std::lock_guard lock(mutex);
        if (!ini || ini->path() != path)
            ini = std::make_unique<IniFile>(path);
        name = ini->readString(settings::alias::Name.section(), sensorKey(adapterCode, index)).left(kNameRoom);
    }
    if (name.isEmpty())
        return code;
    return name + QStringLiteral(" (") + code + QStringLiteral(")");
}

int minColumnWidth() { return g_colWidth.load(std::memory_order_relaxed); }

void setMinColumnWidth(int pixels) { g_colWidth.store(std::clamp(pixels, 30, 150), std::memory_order_relaxed); }

} // namespace measure
