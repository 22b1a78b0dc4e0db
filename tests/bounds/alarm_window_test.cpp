/*
 * Tests the alarm warnings window TfrmAlarm and the code that fills it: ReadingCheck, which turns
 * appended archive rows into warning lines, the effect sound's failure reporting, and
 * BoundsCheckRunner's whole-process check. The AlarmWindow fixture installs CountingSound as the
 * alarm sound for each test, so sounds are counted instead of played, and removes it before the
 * base fixture tears down. ProcessCheck writes a process as an .ini plus a .bin file of float bit
 * patterns, then counts the runner's finished signals and finds warning windows among the
 * top-level widgets. Alarm bounds come from Config/Alarm.ini, written as [Min] or [Max] with
 * AxDy_Val and AxDy_On keys.
 */
#include "bounds/alarmplacement.h"
#include "bounds/ui/alarm.h"
#include "bounds/ui/alarmsound.h"
#include "bounds/ui/checkrunner.h"
#include "processfixture.h"
#include "waituntil.h"
#include "windowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <bit>

using bounds::LineKind;
using bounds::WarningLine;

namespace {

// Counts play calls, so tests can check how many sounds a check would have made.
struct CountingSound : AlarmSound
{
    int plays = 0;
    void play() override { ++plays; }
};

class AlarmWindow : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        setAlarmSound(&sound);
    }
    void TearDown() override
    {
        // Cleared before the base teardown so that no later play goes through a pointer to this
        // member once the fixture is gone.
        setAlarmSound(nullptr);
        WindowFixture::TearDown();
    }
    CountingSound sound;
};

// The raw bits of a float, the form in which row values are handed to the checks below.
uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace

TEST_F(AlarmWindow, ListSwallowsTypingCopiesCountsAndWidens)
{
    auto *w = new TfrmAlarm(nullptr);
    // Each new window takes the next number, which is checked at the end of the test.
    const int first = w->instanceNumber();
    EXPECT_EQ(w->size(), QSize(479, 277));
    w->show();
    w->addLine({LineKind::Above, "The value is above the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:30"});
    w->addLine({LineKind::Below, "short"});
    EXPECT_EQ(w->count(), 2);
    EXPECT_EQ(w->findChild<QLabel *>("LabelCount")->text(), "Messages: 2");
    EXPECT_EQ(w->findChild<QPushButton *>("BtnOk")->text(), "OK");

    QPlainTextEdit *list = w->list();
    list->setFocus();
    // Typing, Delete and Backspace leave the text unchanged, while Ctrl+A and Ctrl+C still copy
    // every line, joined by newlines.
    QTest::keyClicks(list, "typed");
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::keyClick(list, Qt::Key_Backspace);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    const QString expected = "The value is above the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:30\nshort";
    EXPECT_EQ(list->toPlainText(), expected);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    const int before = w->width();
    const QString wide(300, QChar('W'));
    w->addLine({LineKind::SensorError, wide});
    EXPECT_EQ(w->list()->blockCount(), 3);
    // The window widens to the longest line's pixel width plus 46, capped at the primary screen's
    // width; for example, a 2000 px line on a 1920 px screen gives 1920.
    const int lineWidth = list->fontMetrics().horizontalAdvance(wide);
    EXPECT_EQ(w->width(), std::min(lineWidth + 46, QGuiApplication::primaryScreen()->size().width()));
    EXPECT_GT(w->width(), before);

    // A second window takes the next number even while the first one is still open.
    auto *second = new TfrmAlarm(nullptr);
    EXPECT_EQ(second->instanceNumber(), first + 1);
    delete second;
    w->close();
}

TEST_F(AlarmWindow, ReadingCheckWarnsInOneWindowWithOneSoundPerRowWithLines)
{
    // A single enabled maximum of 30 for adapter 1, sensor 1.
    dir.write("Config/Alarm.ini", "[Max]\r\nA1D1_Val=30\r\nA1D1_On=Yes\r\n");
    QWidget main;
    main.setGeometry(100, 100, 600, 400);
    AlarmWarnings out(&main);
    bounds::ReadingCheck check(out, [] { return true; }, [] { return false; });
    archive::AdapterTable t;
    // Adapter code 1, which is the adapter that the A1D1 keys refer to.
    t.entries[0].code = 0x01;
    t.entries[0].types = {1, 138, 138, 138, 138, 138, 138, 138};
    // One row holding 20, which is under the maximum of 30, so no warning line is produced.
    std::vector<uint32_t> rows = {f(20)};
    archive::NewRows nr;
    nr.rowCount = 1;
    nr.valuesPerRow = 1;
    nr.patterns = rows.data();
    nr.adapters = &t;
    nr.start = 45000;
    nr.period = 1.0 / 1440;
    check.rowsAppending(nr); // no line: the window exists, hidden
    ASSERT_TRUE(out.current());
    EXPECT_FALSE(out.current()->isVisible());
    EXPECT_EQ(sound.plays, 0);
    // Kept so that the next check can be shown to reuse the same window.
    const int instance = out.currentInstance();

    // 35, 36 and 31 are above 30 and 20 is not: three lines and three sounds, one for each row
    // that has a line.
    rows = {f(35), f(36), f(20), f(31)};
    nr.patterns = rows.data();
    nr.rowCount = 4;
    check.rowsAppending(nr);
    ASSERT_EQ(out.currentInstance(), instance);
    EXPECT_TRUE(out.current()->isVisible());
    EXPECT_EQ(out.current()->count(), 3);
    EXPECT_EQ(sound.plays, 3);
    // Placed directly below the main window: above it there is no room.
    EXPECT_EQ(out.current()->pos(), QPoint(100, 500));

    // Once the window is closed and deleted, it is forgotten, and the next check opens a new
    // window with a higher number.
    out.current()->close();
    flushDeletes();
    EXPECT_EQ(out.currentInstance(), 0); // forgotten when closed
    check.rowsAppending(nr);
    EXPECT_GT(out.currentInstance(), instance);
    out.current()->close();
    flushDeletes();
}

TEST_F(AlarmWindow, SoundThatCannotPlayPostsOneStatusMessageAndNoBox)
{
    const QString missing = dir.file("missing.wav");
    const QString text = dir.write("text.wav", "this is not a sound at all");
    // A file that does not exist and a file that is not audio both get exactly one status message,
    // even across two plays.
    for (const QString &path : {missing, text}) {
        statusTexts.clear();
        auto player = makeEffectSound(path);
        player->play();
        player->play();
        QCoreApplication::processEvents();
        ASSERT_EQ(statusTexts.size(), 1) << path.toStdString();
        EXPECT_TRUE(statusTexts[0].startsWith("Can't play the sound " + path)) << statusTexts[0].toStdString();
    }
    // The default sound is found beside the program when the program folder has none.
    EXPECT_EQ(alarmSoundPath(), QCoreApplication::applicationDirPath() + "/Alarm.wav");
    // Once dir holds an Alarm.wav, that is the path chosen.
    dir.write("Alarm.wav", "RIFF");
    EXPECT_EQ(alarmSoundPath(), dir.file("Alarm.wav"));
}

namespace {

class ProcessCheck : public AlarmWindow
{
protected:
    void SetUp() override
    {
        AlarmWindow::SetUp();
        QWidget::connect(&runner, &BoundsCheckRunner::finished, [this] { ++finished; });
    }
    // Writes a process starting at 14:30 on 5 March 2023 with `point` rows one minute apart, row k
    // holding value(k) for adapter 1, and returns the path of the .ini file.
    QString process(int point, const std::function<float(int)> &value)
    {
        const QString ini = dir.write("Data/230305_1430.ini", "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\n"
                                                              "StartYear=2023\r\nStopTime=???\r\nPoint="
                                                                  + QByteArray::number(point) + "\r\nPeriod=1 min\r\nAdapter01=0,1\r\n");
        std::vector<uint32_t> v;
        for (int k = 0; k < point; ++k)
            v.push_back(f(value(k)));
        dir.write("Data/230305_1430.bin", ProcessFixture::records(v));
        return ini;
    }
    // The runner's window cannot be reached any other way, so it is found among the top-level
    // widgets.
    std::vector<TfrmAlarm *> windows()
    {
        std::vector<TfrmAlarm *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *a = qobject_cast<TfrmAlarm *>(w))
                out.push_back(a);
        return out;
    }
    QWidget main;
    BoundsCheckRunner runner{&main};
    int finished = 0;
};

} // namespace

TEST_F(ProcessCheck, LinesGoToANewWindowAndTheStatusSaysSo)
{
    dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n");
    // Rows 5 to 9 hold 9, below the minimum of 10; they begin at 14:35, and the line gives the
    // stretch as ending at 14:40, one period after the last low row.
    const QString ini = process(20, [](int k) { return k >= 5 && k <= 9 ? 9.0f : 20.0f; });
    runner.start(false, ini, false);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 5000));
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0]->isVisible());
    EXPECT_EQ(w[0]->list()->toPlainText(),
              "The value is below the threshold. Sensor \"Ad1D1\". 2023, 03.05, 14:35 - 2023, 03.05, 14:40");
    EXPECT_EQ(statusTexts, (QStringList{"Checking boundary values", "An Excess of the Sensor(s) reading is detected!"}));
    EXPECT_EQ(sound.plays, 0); // the whole-process check makes no sound
}

TEST_F(ProcessCheck, NothingFoundNoBoundsNoDataAndAnUnreadableFileEachSayWhy)
{
    struct Case
    {
        const char *what;
        QByteArray alarm;
        bool listEmpty, noReadingsFile;
        QStringList messages, status;
    };
    // In the second case A1D1_On=Y does not enable the bound, so the check reports that no bounds
    // are set.
    const Case cases[] = {
        {"no value beyond", "[Min]\r\nA1D1_Val=0\r\nA1D1_On=Yes\r\n", false, false, {"No Values exceeding the Boundary"},
         {"Checking boundary values", "No Values exceeding the Boundary"}},
        {"no usable bound", "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Y\r\n", false, false,
         {"Do not set limit Values for Checking\n(Menu Parameters -> Setting Boundaries and Alarm)"},
         {"Checking boundary values", "Do not set limit Values for Checking"}},
        {"empty list", "", true, false, {"There is no data to check"}, {}},
    };
    for (const Case &c : cases) {
        dir.write("Config/Alarm.ini", c.alarm);
        const QString ini = process(20, [](int) { return 20.0f; });
        prompter.messages.clear();
        statusTexts.clear();
        const int before = finished;
        runner.start(c.listEmpty, ini, true);
        // With an empty list nothing runs: the message comes at once, no status is posted and
        // there is no finish to wait for.
        if (!c.listEmpty) {
            ASSERT_TRUE(waitUntil([&] { return finished == before + 1; }, 5000)) << c.what;
        }
        EXPECT_EQ(prompter.messages, c.messages) << c.what;
        EXPECT_EQ(statusTexts, c.status) << c.what;
        EXPECT_TRUE(windows().empty()) << c.what;
    }
    prompter.messages.clear();
    // A readings file that cannot be opened is offered for retry; Cancel ends silently.
    dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n");
    const QString ini = process(20, [](int) { return 5.0f; });
    // Removing the .bin file makes the readings unreadable while the .ini file still describes
    // them.
    QFile::remove(dir.file("Data/230305_1430.bin"));
    runner.start(false, ini, false);
    EXPECT_FALSE(runner.busy());
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0], "Can't read data file " + dir.file("Data/230305_1430.bin"));
    prompter.messages.clear();
}

TEST_F(ProcessCheck, CancelEndsWithoutAWindow)
{
    dir.write("Config/Alarm.ini", "[Max]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n");
    const QString ini = process(6000000, [](int) { return 20.0f; }); // 24 MB, one stretch to the end
    runner.start(false, ini, false);
    // Six million rows keep the scan busy long enough for the cancel to arrive while it is still
    // running.
    ASSERT_TRUE(runner.busy());
    runner.cancel();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 10000));
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(statusTexts.last(), "Checking boundary values cancelled");
}

TEST_F(ProcessCheck, ClosingTheWindowDuringAScanDropsItsResult)
{
    // The main window going away mid-scan: no warnings window, box or status line afterwards
    // for a window that is gone, whether the scan had ended or not.
    dir.write("Config/Alarm.ini", "[Max]\r\nA1D1_Val=10\r\nA1D1_On=Yes\r\n");
    const QString ini = process(6000000, [](int) { return 20.0f; });
    int closedFinished = 0;
    {
        // Declared in an inner scope, so the runner is destroyed while its scan is still running.
        BoundsCheckRunner closing{&main};
        QWidget::connect(&closing, &BoundsCheckRunner::finished, [&] { ++closedFinished; });
        closing.start(false, ini, false);
        ASSERT_TRUE(closing.busy());
    }
    // Two passes give any queued result from the destroyed runner its chance to arrive; none may.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(closedFinished, 0);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(prompter.messages.isEmpty());
    // Only the status posted at start remains.
    EXPECT_EQ(statusTexts, QStringList{"Checking boundary values"});
}
