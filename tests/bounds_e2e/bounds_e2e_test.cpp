// The per-reading check on rows appended by real downloads from the simulator, and the
// whole-process check of the command-line program on the archive they leave.
#include "bounds/alarmplacement.h"
#include "bounds/processscan.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/alarmsound.h"
#include "base/paths.h"
#include "harness.h"
#include "scenario.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <gtest/gtest.h>
#include <cstring>
#include <optional>

namespace {

struct CountingSound : AlarmSound
{
    int plays = 0;
    void play() override { ++plays; }
};

// Adapter 1, sensor 1 (temperature, 20 ± 6 °C in the simulator) is always below 30; sensor 2
// never leaves -100 … 100.
const QByteArray kBounds = "[Min]\r\nA1D1_Val=30\r\nA1D1_On=Yes\r\nA1D2_Val=-100\r\nA1D2_On=Yes\r\n"
                           "[Max]\r\nA1D2_Val=100\r\nA1D2_On=Yes\r\n";

// A column of the fixture's process with the bounds the test gives it.
struct ColumnRule
{
    QString key; // the sensor key of the column, A<adapter>D<sensor>
    std::optional<float> min, max;
};

// An error marker of a sensor: the codes around 1E38, negative infinity and the negative
// not-a-number patterns, or the negation of any of them.
bool isErrorReading(uint32_t bits)
{
    for (const uint32_t b : {bits, bits ^ 0x80000000u}) // the pattern or its negation
        if ((b >= 0x7E967600u && b <= 0x7E9676FFu) || b >= 0xFF800000u)
            return true;
    return false;
}

enum Kind { Within, Below, Above, Marker };

Kind kindOf(const regsim::Process &p, const ColumnRule &col, int column, int k)
{
    const uint32_t bits = p.valueBits(k, column);
    if (isErrorReading(bits))
        return Marker;
    float v;
    std::memcpy(&v, &bits, 4);
    if (col.min && v <= *col.min)
        return Below;
    if (col.max && v >= *col.max)
        return Above;
    return Within;
}

// The whole-process check written out over the fixture's own readings, as the simulator makes
// them. Column by column, reading by reading: a reading at or below the lower bound starts a
// below stretch (the upper bound is then not looked at), one at or above the upper bound an
// above stretch, an error reading an error stretch when errors count and is passed over
// otherwise. A stretch runs on while its readings stay of its kind (an error reading ends a
// below or above stretch, any other reading an error stretch), and is one line: the time of
// its first reading and, when longer than one reading, " - " and the time of the first
// reading after it (one period past the last reading at the end). English texts.
QStringList stretchRule(const regsim::Process &p, const std::vector<ColumnRule> &columns, bool errorsOn)
{
    auto time = [&](int k) { return p.start.addSecs(qint64(k) * p.periodSeconds()).toString("yyyy, MM.dd, HH:mm"); };
    QStringList lines;
    for (int c = 0; c < int(columns.size()); ++c) {
        const ColumnRule &col = columns[size_t(c)];
        if (!col.min && !col.max)
            continue;
        auto kindAt = [&](int k) { return kindOf(p, col, c, k); };
        for (int k = 0; k < p.readings;) {
            const Kind kind = kindAt(k);
            if (kind == Within || (kind == Marker && !errorsOn)) {
                ++k;
                continue;
            }
            int end = k + 1;
            while (end < p.readings && kindAt(end) == kind)
                ++end;
            const QString prefix = kind == Below ? "The value is below the threshold. Sensor \""
                                   : kind == Above ? "The value is above the threshold. Sensor \""
                                                   : "Gauge error \"";
            const QString name = "Ad" + col.key.mid(1); // no names file: the short code
            lines << prefix + name + "\". " + time(k) + (end - k > 1 ? " - " + time(end) : QString());
            k = end;
        }
    }
    return lines;
}

class BoundsE2E : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        setAlarmSound(&sound);
        main.setGeometry(50, 60, 700, 300);
    }
    void TearDown() override
    {
        if (warnings.current())
            delete warnings.current();
        setAlarmSound(nullptr);
    }
    bool lcd() const { return QString(GetParam()) == "lcd"; }
    bool open(const QByteArray &global)
    {
        if (!b.open(lcd() ? "recording-lcd.json" : "recording-tft.json"))
            return false;
        paths::setProgramFolder(b.t.path());
        b.t.write("Config/Alarm.ini", "[Global]\r\n" + global + kBounds);
        b.downloader->setNewRowsListener(&check);
        return true;
    }
    // The recording process's .ini in the archive.
    QString recordingIni() const { return b.t.file(lcd() ? "Data/240202_0900.ini" : "Data/240602_0800.ini"); }

    // What the row check makes of readings [first, first + n) of the archive.
    QStringList expectedLines(int first, int n, bool errorsOn)
    {
        archive::AdapterTable table;
        archive::GaugeTypeFill(recordingIni(), table);
        const auto channels = archive::activeChannels(table);
        const auto columns = bounds::columnBounds(channels, bounds::usableBounds());
        QFile bin(archive::readingsPath(recordingIni()));
        EXPECT_TRUE(bin.open(QIODevice::ReadOnly));
        const double start = *archive::GetTDT(recordingIni());
        const double period = archive::readPeriod(IniFile(recordingIni()));
        QStringList lines;
        for (int k = first; k < first + n; ++k) {
            bin.seek(qint64(k) * qint64(channels.size()) * 4);
            const QByteArray row = bin.read(qint64(channels.size()) * 4);
            std::vector<bounds::WarningLine> out;
            bounds::checkRow(reinterpret_cast<const uint32_t *>(row.constData()), int(channels.size()), channels, columns,
                             errorsOn, start + k * period, out);
            for (const auto &l : out)
                lines << l.text;
        }
        return lines;
    }
    QStringList shown() const
    {
        return warnings.current() ? warnings.current()->list()->toPlainText().split('\n') : QStringList();
    }

    Bench b;
    CountingSound sound;
    QWidget main;
    AlarmWarnings warnings{&main};
    bool errorsOn = false;
    bounds::ReadingCheck check{warnings, [this] { return enabled; }, [this] { return errorsOn; }};
    bool enabled = true;
};

} // namespace

TEST_P(BoundsE2E, AppendedRowsWarnInOnePlacedWindowWithASoundPerRow)
{
    ASSERT_TRUE(open("Enable=Yes\r\n"));
    b.download(); // the first copy of the recording process is not checked
    ASSERT_EQ(b.compareWithRegistrar(), "");
    EXPECT_FALSE(warnings.current());
    EXPECT_EQ(sound.plays, 0);

    const int before = [&] {
        archive::AdapterTable t;
        archive::GaugeTypeFill(recordingIni(), t);
        return t.point;
    }();
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    const QStringList expected = expectedLines(before, 5, false);
    ASSERT_EQ(expected.size(), 5); // one line per row: sensor 1 is below 30 in every row
    ASSERT_TRUE(warnings.current());
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(sound.plays, 5);
    EXPECT_TRUE(warnings.current()->isVisible());
    EXPECT_EQ(warnings.current()->pos(), QPoint(50, 360)); // directly below the main window

    // "Sensors Errors" adds the simulator's error markers of the next rows.
    errorsOn = true;
    const int instance = warnings.currentInstance();
    ASSERT_TRUE(b.sim.command(lcd() ? "grow 100" : "grow 50").startsWith("ok"));
    b.download();
    const QStringList withErrors = expectedLines(before + 5, lcd() ? 100 : 50, true);
    EXPECT_GT(withErrors.filter("Gauge error").size(), 0);
    EXPECT_EQ(shown().mid(5), withErrors);
    EXPECT_EQ(warnings.currentInstance(), instance);

    // "Warnings" off: rows are not even handed over.
    enabled = false;
    delete warnings.current();
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    const int plays = sound.plays;
    b.download();
    EXPECT_FALSE(warnings.current());
    EXPECT_EQ(sound.plays, plays);
}


TEST_P(BoundsE2E, CommandLineCheckPrintsTheWindowsLinesAndSaysByItsExitCode)
{
    ASSERT_TRUE(open("Enable=No\r\nErrorEnable=Yes\r\n"));
    // Only the archive matters here: zarvo-cli fills it, run again while a loaded machine
    // stalls the link.
    b.downloader.reset();
    b.link.reset();
    const CliRun downloaded = downloadToTheEnd(b.t);
    ASSERT_EQ(downloaded.code, 0) << downloaded.err.toStdString();
    ASSERT_EQ(b.compareWithRegistrar(), "");

    // The recording process of the fixture: its columns in order, the one that carries error
    // markers bounded on both sides, and a sensor below its lower bound in every reading.
    regsim::Scenario scenario;
    QString error;
    ASSERT_TRUE(regsim::Scenario::load(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/"
                                           + (lcd() ? "recording-lcd.json" : "recording-tft.json"),
                                       scenario, error))
        << error.toStdString();
    const regsim::Process &recording = scenario.processes.last();
    ASSERT_TRUE(recording.recording);
    ASSERT_EQ(IniFile(recordingIni()).readInteger("ProcParam", "Point", -1), recording.readings);
    std::vector<ColumnRule> columns;
    for (const char *key : lcd() ? std::vector<const char *>{"A1D1", "A1D2", "A1D3", "A3D1", "A12D1"}
                                 : std::vector<const char *>{"A1D1", "A1D2", "A2D1", "A2D2", "A3D1", "A3D2"})
        columns.push_back({key, {}, {}});
    ASSERT_EQ(int(columns.size()), recording.channels());
    ASSERT_EQ(recording.errors.size(), 1);
    const int markedColumn = recording.errors[0].channel;
    ColumnRule &marked = columns[size_t(markedColumn)];
    // Temperature 20 ± 6 °C (LCD), heat flow 35 ± 25 W/m² (TFT): both bounds are crossed, and
    // error markers fall inside stretches, which they must break.
    marked.min = lcd() ? 16.0f : 40.0f;
    marked.max = lcd() ? 24.0f : 50.0f;
    columns[0].min = 30.0f;
    const bool markerInsideAStretch = [&] {
        for (int k = 1; k + 1 < recording.readings; ++k) {
            const Kind before = kindOf(recording, marked, markedColumn, k - 1);
            if (kindOf(recording, marked, markedColumn, k) == Marker && (before == Below || before == Above)
                && kindOf(recording, marked, markedColumn, k + 1) == before)
                return true;
        }
        return false;
    }();
    ASSERT_TRUE(markerInsideAStretch);
    QByteArray alarm = "[Global]\r\nEnable=No\r\nErrorEnable=Yes\r\n";
    for (const char *section : {"Min", "Max"}) {
        alarm += QByteArray("[") + section + "]\r\n";
        for (const ColumnRule &c : columns)
            if (const std::optional<float> v = QByteArray(section) == "Min" ? c.min : c.max)
                alarm += c.key.toUtf8() + "_Val=" + QByteArray::number(*v) + "\r\n" + c.key.toUtf8() + "_On=Yes\r\n";
    }
    b.t.write("Config/Alarm.ini", alarm);

    const QStringList withErrors = stretchRule(recording, columns, true);
    const QStringList withoutErrors = stretchRule(recording, columns, false);
    // What the fixture must hold for the check to be able to fail.
    ASSERT_GT(withErrors.filter("Gauge error").size(), 0);
    ASSERT_GT(withErrors.filter("below").size(), 1);
    ASSERT_GT(withErrors.filter("above").size(), 0);
    ASSERT_EQ(withErrors.size(), withoutErrors.size() + withErrors.filter("Gauge error").size());
    ASSERT_LT(withErrors.size(), 1000) << "no cap line";

    // The newest process by default, with "Sensors Errors" from the settings file.
    const CliRun found = runCli(b.t, {"check"});
    EXPECT_EQ(found.code, 3) << found.err.toStdString();
    EXPECT_EQ(found.out.split('\n', Qt::SkipEmptyParts), withErrors) << found.out.toStdString();
    EXPECT_TRUE(found.out.endsWith('\n'));
    const CliRun byName = runCli(b.t, {"check", QFileInfo(recordingIni()).completeBaseName(), "--no-errors"});
    EXPECT_EQ(byName.code, 3) << byName.err.toStdString();
    EXPECT_EQ(byName.out.split('\n', Qt::SkipEmptyParts), withoutErrors) << byName.out.toStdString();

    EXPECT_EQ(runCli(b.t, {"check", "--errors", "--no-errors"}).code, 2);
    EXPECT_EQ(runCli(b.t, {"check", "0", "1"}).code, 2);
    const CliRun unknown = runCli(b.t, {"check", "990101_0000"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("not in the archive")) << unknown.err.toStdString();

    // Bounds never crossed: no line.
    b.t.write("Config/Alarm.ini", "[Min]\r\nA1D2_Val=-100\r\nA1D2_On=Yes\r\n");
    const CliRun none = runCli(b.t, {"check", "--no-errors"});
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_EQ(none.out, "");
    // No usable bound: nothing could be checked.
    QFile::remove(b.t.file("Config/Alarm.ini"));
    const CliRun noBounds = runCli(b.t, {"check"});
    EXPECT_EQ(noBounds.code, 1);
    EXPECT_TRUE(noBounds.err.contains("no usable bound")) << noBounds.err.toStdString();
}

TEST_P(BoundsE2E, CommandLineDownloadPrintsTheLinesOfAppendedRows)
{
    ASSERT_TRUE(open("Enable=Yes\r\n"));
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");
    // The port is zarvo-cli's from here on.
    b.downloader.reset();
    b.link.reset();
    auto point = [&] { return IniFile(recordingIni()).readInteger("ProcParam", "Point", -1); };
    auto warningLines = [](const QString &out) {
        QStringList lines;
        for (const QString &l : out.split('\n'))
            if (l.startsWith("The value is") || l.startsWith("Gauge error") || l.startsWith("Write error"))
                lines << l;
        return lines;
    };

    const int before = point();
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    const CliRun on = runCli(b.t, {"download"});
    ASSERT_EQ(on.code, 0) << on.err.toStdString();
    ASSERT_EQ(point(), before + 5);
    const QStringList expected = expectedLines(before, 5, false);
    ASSERT_EQ(expected.size(), 5);
    EXPECT_EQ(warningLines(on.out), expected) << on.out.toStdString();
    EXPECT_EQ(b.compareWithRegistrar(), "");

    // "Warnings" off in the file: the rows are stored unchecked.
    b.t.write("Config/Alarm.ini", "[Global]\r\nEnable=No\r\n" + kBounds);
    ASSERT_TRUE(b.sim.command("grow 5").startsWith("ok"));
    const CliRun off = runCli(b.t, {"download"});
    ASSERT_EQ(off.code, 0) << off.err.toStdString();
    EXPECT_EQ(point(), before + 10);
    EXPECT_EQ(warningLines(off.out), QStringList()) << off.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, BoundsE2E, ::testing::Values("lcd", "tft"));
