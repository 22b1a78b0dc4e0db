/*
 * Reads and writes a chart's scale settings in an ini file. Each adapter has eight sensor rows,
 * each with a minimum range, a minimum and a maximum, and each of those has a value and an
 * automatic flag. Keys are built from the alias name of the adapter and sensor. resolveLimits
 * starts from a sensor type's gauge defaults and lets any valid manual entry in the file replace
 * them.
 */
#include "scalesettings.h"

#include "base/inifile.h"
#include "base/numfmt.h"
#include "charts/chartkeys.h"
#include "measure/measurekeys.h"
#include "measure/sensortypes.h"

#include <utility>

namespace charts {

namespace {

const QString kMinRange = QLatin1String(settings::scale::MinRange);
const QString kMin = QLatin1String(settings::scale::Min);
const QString kMax = QLatin1String(settings::scale::Max);
// Flags are compared with this text exactly, so any other spelling counts as not automatic.
const QString kYes = QStringLiteral("Yes");

QString valKey(const QString &key) { return settings::scale::Value.name(key); }
QString autoKey(const QString &key) { return settings::scale::Automatic.name(key); }

} // namespace

QString scaleKey(int adapter, int sensor)
{
    return settings::alias::Name.name(adapter, sensor);
}

bool isScaleNumber(const QString &text) { return numfmt::parseStrict(text).has_value(); }

ScaleAdapter readScaleAdapter(const IniFile &ini, int adapter)
{
    ScaleAdapter rows;
    // Sensors are numbered 1 to 8 in the keys and stored at 0 to 7 in the array.
    for (int k = 1; k <= 8; ++k) {
        ScaleRow &r = rows[size_t(k - 1)];
        const QString key = scaleKey(adapter, k);
        r.minRange = ini.readString(kMinRange, valKey(key));
        r.min = ini.readString(kMin, valKey(key));
        r.max = ini.readString(kMax, valKey(key));
        // A missing minimum-range flag reads as automatic, while min and max count as automatic
        // only when their entry reads Yes.
        r.minRangeAuto = ini.readString(kMinRange, autoKey(key), kYes) == kYes;
        r.minAuto = ini.readString(kMin, autoKey(key)) == kYes;
        r.maxAuto = ini.readString(kMax, autoKey(key)) == kYes;
    }
    return rows;
}

bool writeScaleAdapter(IniFile &ini, int adapter, const ScaleAdapter &rows)
{
    // Text that does not parse strictly is stored as empty.
    const auto number = [](const QString &text) { return isScaleNumber(text) ? text : QString(); };
    using settings::yesNo;
    // The writes are grouped in one batch, and the result is true only if the commit and every
    // single write succeed.
    IniFile::Batch batch(ini);
    bool ok = true;
    // Uses &= rather than stopping early, so every entry is still attempted after a failure.
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMinRange, valKey(scaleKey(adapter, k)), number(rows[size_t(k - 1)].minRange));
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMin, valKey(scaleKey(adapter, k)), number(rows[size_t(k - 1)].min));
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMax, valKey(scaleKey(adapter, k)), number(rows[size_t(k - 1)].max));
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMinRange, autoKey(scaleKey(adapter, k)), yesNo(rows[size_t(k - 1)].minRangeAuto));
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMin, autoKey(scaleKey(adapter, k)), yesNo(rows[size_t(k - 1)].minAuto));
    for (int k = 1; k <= 8; ++k)
        ok &= ini.writeString(kMax, autoKey(scaleKey(adapter, k)), yesNo(rows[size_t(k - 1)].maxAuto));
    return batch.commit() && ok;
}

ValueLimits resolveLimits(uint8_t type, const IniFile &ini, const QString &key)
{
    const measure::GaugeRange range = measure::GetGaugeRange(type);
    ValueLimits l{range.min, range.max, measure::GetGaugeMinRange(type)};

    // A missing flag means automatic, the same default readScaleAdapter uses.
    const bool autoRange = !ini.valueExists(kMinRange, autoKey(key)) || ini.readString(kMinRange, autoKey(key)) == kYes;
    if (!autoRange) {
        const auto manual = numfmt::parseStrict(ini.readString(kMinRange, valKey(key)));
        // An unparseable or negative manual minimum range keeps the gauge default.
        if (manual && *manual >= 0)
            l.minRange = *manual;
    }
    const auto manualEnd = [&](const QString &section, double &end) {
        // A manual end applies only when its flag is not Yes and its value parses; otherwise the
        // gauge default stays.
        if (ini.readString(section, autoKey(key)) == kYes)
            return;
        if (const auto v = numfmt::parseStrict(ini.readString(section, valKey(key))))
            end = *v;
    };
    manualEnd(kMin, l.lower);
    manualEnd(kMax, l.upper);
    // Swapping keeps lower ≤ upper; for example, min 50 with max 10 becomes 10 to 50.
    if (l.upper < l.lower)
        std::swap(l.lower, l.upper);
    return l;
}

} // namespace charts
