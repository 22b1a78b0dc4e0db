// The per-reading check on rows appended by real downloads from the simulator, and the
// whole-process check of the command-line program on the archive they leave.
#include "bounds/alarmplacement.h"
#include "bounds/processscan.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/alarmsound.h"
#include "base/paths.h"
#include "harness.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <gtest/gtest.h>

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
    b.download();
    ASSERT_EQ(b.compareWithRegistrar(), "");

    // The window's lines: the whole-process scan of the newest process, errors from the file.
    const bounds::CheckPlan plan = bounds::planCheck(recordingIni(), bounds::usableBounds());
    const bounds::ScanResult result =
        bounds::scanProcess({bounds::openReadings(plan.readingsPath), int(plan.channels.size()), plan.table.point, plan.bounds, true});
    QString expected;
    for (const auto &l : bounds::stretchLines(result, plan))
        expected += l.text + '\n';
    ASSERT_FALSE(expected.isEmpty());

    const CliRun found = runCli(b.t, {"check"});
    EXPECT_EQ(found.code, 3) << found.err.toStdString();
    EXPECT_EQ(found.out, expected);
    const CliRun byName = runCli(b.t, {"check", QFileInfo(recordingIni()).completeBaseName(), "--no-errors"});
    EXPECT_EQ(byName.code, 3);
    EXPECT_LE(byName.out.count('\n'), found.out.count('\n'));
    EXPECT_FALSE(byName.out.contains("Gauge error"));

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
