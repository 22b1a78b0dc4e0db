// Scale settings, limit and bound resolution, unit changes and the channel walk of a graph.
#include "charts/columnparams.h"
#include "charts/scalesettings.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "tempdir.h"
#include "../measure_units/unitsguard.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace charts;

namespace {

ValueLimits limitsFrom(const QByteArray &scaleIni, uint8_t type = 1, const QString &key = "A3D2")
{
    TempFolder dir;
    if (!scaleIni.isNull())
        dir.write("Scale.ini", scaleIni);
    return resolveLimits(type, IniFile(dir.file("Scale.ini")), key);
}

// Renames onto a file name in a folder while body runs: every write of an IniFile is one.
int writesOf(const QString &folder, const QString &name, const std::function<void()> &body)
{
    const int fd = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd, folder.toLocal8Bit().constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    body();
    int count = 0;
    alignas(inotify_event) char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            if (e->len && QString::fromLocal8Bit(e->name) == name)
                ++count;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(fd);
    return count;
}

} // namespace

TEST(ScaleLimits, ResolvedFromScaleIni)
{
    UnitsGuard guard;
    UnitsGuard::set(units::Celsius, units::Millimetre, units::Degrees, units::Pascal);
    struct Case
    {
        const char *file;
        double lower, upper, minRange;
    };
    // Temperature: range -40 … 125, default minimum range 2.
    const Case cases[] = {
        {nullptr, -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=5\r\n", -40, 125, 5},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=2,5\r\n", -40, 125, 2.5},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=2.5\r\n", -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=-3\r\n", -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=nan\r\n", -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=1e999\r\n", -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=No\r\nA3D2_Val=0\r\n", -40, 125, 0},
        // a missing Auto is automatic, whatever the value
        {"[MinRange]\r\nA3D2_Val=5\r\n", -40, 125, 2},
        {"[MinRange]\r\nA3D2_Auto=yes\r\nA3D2_Val=5\r\n", -40, 125, 5},
        {"[Min]\r\nA3D2_Auto=No\r\nA3D2_Val=10\r\n", 10, 125, 2},
        {"[Min]\r\nA3D2_Val=-10,5\r\n", -10.5, 125, 2},
        {"[Min]\r\nA3D2_Auto=Yes\r\nA3D2_Val=10\r\n", -40, 125, 2},
        {"[Min]\r\nA3D2_Val=ten\r\n[Max]\r\nA3D2_Val=\r\n", -40, 125, 2},
        {"[Max]\r\nA3D2_Auto=No\r\nA3D2_Val=30\r\n", -40, 30, 2},
        {"[Max]\r\nA3D2_Val=3.0E+01\r\n", -40, 125, 2},
        // swapped and equal limits
        {"[Min]\r\nA3D2_Val=50\r\n[Max]\r\nA3D2_Val=10\r\n", 10, 50, 2},
        {"[Min]\r\nA3D2_Val=20\r\n[Max]\r\nA3D2_Val=20\r\n", 20, 20, 2},
        // another sensor's keys are not ours; names match without regard to case
        {"[Min]\r\nA3D1_Val=10\r\n[max]\r\na3d2_val=99\r\n", -40, 99, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        const ValueLimits l = limitsFrom(c.file ? QByteArray(c.file) : QByteArray());
        EXPECT_DOUBLE_EQ(l.lower, c.lower);
        EXPECT_DOUBLE_EQ(l.upper, c.upper);
        EXPECT_DOUBLE_EQ(l.minRange, c.minRange);
    }
    // Defaults below 1 are kept whole: heat flow 0.1, length 0.1 mm, inclination 0.01 degree.
    EXPECT_DOUBLE_EQ(limitsFrom({}, 16).minRange, 0.1);
    EXPECT_DOUBLE_EQ(limitsFrom({}, 39).minRange, 0.1);
    EXPECT_DOUBLE_EQ(limitsFrom({}, 57).minRange, 0.01);
    // The sensor type's range in the current units.
    UnitsGuard::set(units::Fahrenheit, units::Inch, units::ArcMinutes, units::Hectopascal);
    const ValueLimits f = limitsFrom({});
    EXPECT_DOUBLE_EQ(f.lower, -40);
    EXPECT_DOUBLE_EQ(f.upper, 257);
    EXPECT_DOUBLE_EQ(limitsFrom({}, 128).minRange, 10);
    EXPECT_DOUBLE_EQ(limitsFrom({}, 39).minRange, 0.01);
}

TEST(ScaleSettings, AdapterReadAndWrittenInOneWriteInKeyOrder)
{
    TempFolder dir;
    IniFile ini(dir.file("Config/Scale.ini"));
    const ScaleAdapter fresh = readScaleAdapter(ini, 7);
    for (const ScaleRow &r : fresh) {
        EXPECT_TRUE(r.minRange.isEmpty() && r.min.isEmpty() && r.max.isEmpty());
        EXPECT_TRUE(r.minRangeAuto);
        EXPECT_FALSE(r.minAuto || r.maxAuto);
    }
    ScaleAdapter rows = fresh;
    rows[0] = {"2,5", "-10", "2.5", false, false, true};
    rows[7] = {"x", "1e999", "40", true, true, false};
    dir.write("Config/keep", "x");
    EXPECT_EQ(writesOf(dir.file("Config"), "Scale.ini", [&] { EXPECT_TRUE(writeScaleAdapter(ini, 7, rows)); }), 1);

    const QString text = QString::fromUtf8(dir.read("Config/Scale.ini"));
    QStringList order;
    for (const QString &line : text.split("\r\n"))
        if (line.contains('='))
            order << line.section('=', 0, 0);
    ASSERT_EQ(order.size(), 48);
    EXPECT_EQ(order[0], "A7D1_Val");
    EXPECT_EQ(order[7], "A7D8_Val");
    EXPECT_EQ(order[8], "A7D1_Auto"); // [MinRange] holds its values, then its switches
    EXPECT_TRUE(text.indexOf("[MinRange]") < text.indexOf("[Min]\r\n") && text.indexOf("[Min]\r\n") < text.indexOf("[Max]"));

    const ScaleAdapter back = readScaleAdapter(ini, 7);
    EXPECT_EQ(back[0].minRange, "2,5");
    EXPECT_EQ(back[0].min, "-10");
    EXPECT_EQ(back[0].max, ""); // "2.5" is not a number: stored empty
    EXPECT_FALSE(back[0].minRangeAuto);
    EXPECT_TRUE(back[0].maxAuto);
    EXPECT_EQ(back[7].minRange, "");
    EXPECT_EQ(back[7].min, "");
    EXPECT_EQ(back[7].max, "40");
    EXPECT_TRUE(back[7].minRangeAuto && back[7].minAuto && !back[7].maxAuto);
    // A written row reads back into a graph's limits.
    const ValueLimits l = resolveLimits(1, ini, "A7D1");
    EXPECT_DOUBLE_EQ(l.minRange, 2.5);
    EXPECT_DOUBLE_EQ(l.lower, -10);
    EXPECT_DOUBLE_EQ(l.upper, 125);
}

TEST(ColumnScale, FollowsAUnitChange)
{
    UnitsGuard guard;
    UnitsGuard::set(units::Celsius, units::Millimetre, units::ArcMinutes, units::Hectopascal);
    TempFolder dir;
    IniFile scale(dir.file("Scale.ini"));
    // Temperature: bounds 0 and 30 °C (stored in the base unit) shown in °C, then °F.
    const auto usable = [](std::optional<float> lo, std::optional<float> hi) {
        bounds::SensorBounds b;
        b.lower = {lo.has_value(), lo.value_or(0)};
        b.upper = {hi.has_value(), hi.value_or(0)};
        return b;
    };
    ColumnScale t = resolveColumnScale({0x12, 1, 1}, scale, usable(0, 30));
    EXPECT_EQ(*t.upperBound, 30);
    units::setCurrent(units::Temperature, units::Fahrenheit);
    EXPECT_TRUE(followUnitChange(1, t));
    EXPECT_DOUBLE_EQ(t.limits.lower, -40);
    EXPECT_DOUBLE_EQ(t.limits.upper, 257);
    EXPECT_DOUBLE_EQ(t.limits.minRange, 3.6); // a difference: the factor only
    EXPECT_DOUBLE_EQ(*t.lowerBound, 32);
    EXPECT_DOUBLE_EQ(*t.upperBound, 86);
    EXPECT_FALSE(followUnitChange(1, t));
    // Bounds read while °F is in force are converted from the base unit.
    const ColumnScale tf = resolveColumnScale({0x12, 1, 1}, scale, usable(std::nullopt, 30));
    EXPECT_FALSE(tf.lowerBound);
    EXPECT_NEAR(*tf.upperBound, 86, 1e-5);
    // hPa and mbar hold the same numbers.
    ColumnScale p = resolveColumnScale({1, 0, 128}, scale, usable(101325, std::nullopt));
    EXPECT_NEAR(*p.lowerBound, 1013.25, 1e-3);
    units::setCurrent(units::Pressure, units::Millibar);
    followUnitChange(128, p);
    EXPECT_NEAR(*p.lowerBound, 1013.25, 1e-3);
    EXPECT_DOUBLE_EQ(p.limits.minRange, 10);
    EXPECT_DOUBLE_EQ(p.limits.upper, 1100);
    // Arc minutes to degrees.
    ColumnScale a = resolveColumnScale({1, 0, 57}, scale, {});
    EXPECT_DOUBLE_EQ(a.limits.minRange, 0.5);
    units::setCurrent(units::Inclination, units::Degrees);
    EXPECT_TRUE(followUnitChange(57, a));
    EXPECT_NEAR(a.limits.minRange, 0.5 / 60, 1e-9);
    EXPECT_NEAR(a.limits.upper, 45, 1e-6);
    // No unit group: nothing to follow.
    ColumnScale h = resolveColumnScale({1, 0, 16}, scale, {});
    EXPECT_FALSE(followUnitChange(16, h));
    EXPECT_DOUBLE_EQ(storedToUnit(1, units::Fahrenheit, 23.45f), double(23.45f) * 1.8 + 32);
    EXPECT_DOUBLE_EQ(storedToUnit(16, 0, -250.5f), -250.5);
}

TEST(ColumnProcess, ChannelOfATableColumn)
{
    TempFolder dir;
    // Adapter 4: sensors 1, 2 and 3 (3 switched off by the mask); adapter 0x12: an unknown type
    // 5 (still a channel) and humidity; then an empty key and a mask without types.
    dir.write("p.ini", "[ProcParam]\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\nStartTime=14:30:00\r\n"
                       "Period=10 sec\r\nPoint=4\r\nAdapter04=4,1,1,1\r\nAdapter18=0,5,19\r\nAdapter20=\r\n"
                       "Adapter21=0\r\n");
    const IniFile ini(dir.file("p.ini"));
    struct Case
    {
        int position;
        uint8_t adapter, sensor, type;
    };
    for (const Case &c : {Case{0, 4, 0, 1}, Case{1, 4, 1, 1}, Case{2, 0x12, 0, 5}, Case{3, 0x12, 1, 19}}) {
        const ColumnProcess p = readColumnProcess(ini, c.position);
        ASSERT_TRUE(p.channel) << c.position;
        EXPECT_EQ(p.channel->adapterCode, c.adapter);
        EXPECT_EQ(p.channel->sensor, c.sensor);
        EXPECT_EQ(p.channel->type, c.type);
        EXPECT_EQ(p.recordWidth, 4);
    }
    const ColumnProcess beyond = readColumnProcess(ini, 4);
    EXPECT_FALSE(beyond.channel);
    EXPECT_TRUE(beyond.startValid);
    EXPECT_DOUBLE_EQ(beyond.period, 10.0 / 86400);
    EXPECT_DOUBLE_EQ(beyond.start, *dt::encode(2023, 3, 5, 14, 30, 0));

    dir.write("q.ini", "[ProcParam]\r\nStartDay=31\r\nStartMonth=2\r\nStartYear=2023\r\nPeriod=abc\r\nAdapter01=0,1\r\n");
    const ColumnProcess bad = readColumnProcess(IniFile(dir.file("q.ini")), 0);
    EXPECT_FALSE(bad.startValid);
    EXPECT_EQ(bad.period, 0);
    EXPECT_TRUE(bad.channel);
}
