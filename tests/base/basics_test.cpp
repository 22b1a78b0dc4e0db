/*
 * Exercises three base helpers: fixed-point number text with a comma decimal and a loose and a
 * strict reader for it, date encoding to a day count with its text forms, and refresh signals. The
 * refresh tests share a global list of named signals, so each one clears it first and last. Raises
 * from another thread are gathered, and each run of them wakes the window once, through its own
 * thread's event queue, when `QCoreApplication::processEvents` runs.
 */
#include "base/datetime.h"
#include "base/numfmt.h"
#include "base/refreshsignals.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

TEST(NumFmt, FixedUsesCommaAndRoundsHalfAwayFromZero)
{
    // Each case is a value, a digit count and the expected text. 0.125 rounds up to "0,13" and
    // -0.125 to "-0,13", and 99.995 carries to "100,00". -0.001 shows as "0,00", with no minus
    // sign.
    struct Case { double v; int d; const char *text; };
    const Case cases[] = {
        {12.5, 2, "12,50"},     {0.125, 2, "0,13"},   {-0.125, 2, "-0,13"}, {2.675, 2, "2,68"},
        {-0.001, 2, "0,00"},    {99.995, 2, "100,00"}, {12345.6, 0, "12346"}, {0, 3, "0,000"},
        {1e-20, 1, "0,0"},      {double(23.45f), 2, "23,45"}, {-250.5, 3, "-250,500"},
        {123456789.0, 0, "123456789"},
    };
    // The streamed value and digit count name the failing case in the test output.
    for (const Case &c : cases)
        EXPECT_EQ(numfmt::fixed(c.v, c.d), QString(c.text)) << c.v << " " << c.d;
}

TEST(NumFmt, ParseAcceptsCommaAndRejectsJunk)
{
    // Blanks around the number are dropped, and the loose reader takes a dot as well as a comma.
    EXPECT_EQ(numfmt::parse(" 12,5 "), 12.5);
    EXPECT_EQ(numfmt::parse("-3.25"), -3.25);
    EXPECT_FALSE(numfmt::parse("").has_value());
    EXPECT_FALSE(numfmt::parse("1,2,3").has_value());
    EXPECT_FALSE(numfmt::parse("12a").has_value());
}

TEST(NumFmt, StrictReaderTakesOnlyFiniteCommaNumbersWithinFloatRange)
{
    // Only comma decimals are accepted here. Values beyond float range, such as 1E39, are
    // rejected, while 3,4E38 still passes.
    const struct
    {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"12,5", 12.5},   {" -0,25 ", -0.25}, {"25", 25.0},         {"3,4E38", 3.4e38},
        {"12.5", {}},     {"", {}},           {"-", {}},            {"abc", {}},
        {"nan", {}},      {"inf", {}},        {"-infinity", {}},    {"1E39", {}},
        {"-1E39", {}},    {"1,2,3", {}},      {"12,5x", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numfmt::parseStrict(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(DateTime, EncodesDecodesAndRejectsNonDates)
{
    // Encoding gives an empty optional for a day that does not exist, as the February cases below
    // show.
    const auto t = dt::encode(2023, 3, 5, 14, 30, 0);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(dt::dateDMY(*t), "5.3.2023");
    EXPECT_EQ(dt::timeHMS(*t), "14:30:00");
    // 719 periods of 10 s after the start must land on 16:29:50, not one second early.
    EXPECT_EQ(dt::timeHMS(*t + 719 * (10 / 86400.0)), "16:29:50");
    EXPECT_EQ(dt::dateDMMYYYY(*t), "5.03.2023");
    EXPECT_FALSE(dt::encode(2023, 2, 31).has_value());
    EXPECT_FALSE(dt::encode(2023, 2, 29).has_value());
    EXPECT_TRUE(dt::encode(2024, 2, 29).has_value());
    // Day zero of the count is 30 December 1899.
    EXPECT_DOUBLE_EQ(*dt::encode(1899, 12, 30), 0.0);
}

TEST(RefreshSignals, RaisingTwiceGivesOnePollAndDeletionKeepsOrder)
{
    clearRefreshSignals();
    RefreshSignal *table = NewRefreshEvent();
    RefreshSignal *g1 = NewRefreshEvent();
    RefreshSignal *g2 = NewRefreshEvent();
    RefreshSignal *g3 = NewRefreshEvent();
    // Names are numbered from 1 in the order the signals are made, so the fourth is RefreshEvent4.
    EXPECT_EQ(g3->name(), "RefreshEvent4");
    DeleteRefreshEvent(g2);
    EXPECT_EQ(refreshSignalCount(), 3);
    // Raising all signals twice before a look still leaves only one pending poll per signal.
    SetRefreshEvents();
    SetRefreshEvents();
    EXPECT_TRUE(table->test());
    // `test` clears the flag it reports, so a second look finds nothing.
    EXPECT_FALSE(table->test());
    EXPECT_TRUE(g1->test());
    EXPECT_TRUE(g3->test());
    clearRefreshSignals();
}

// A window woken by its signal: one wake-up on its own thread for a run of raises from another
// thread, the next after it looked, none once it is gone.
TEST(RefreshSignals, ARunOfRaisesWakesTheWindowOnceOnItsThread)
{
    RefreshSignal signal("RefreshEvent1");
    auto window = std::make_unique<QObject>();
    int wakes = 0;
    bool onItsThread = true;
    signal.setWake(window.get(), [&] {
        ++wakes;
        onItsThread = onItsThread && QThread::currentThread() == window->thread();
    });
    std::thread([&] {
        signal.raise();
        signal.raise();
    }).join();
    // A raise never calls the wake directly; the call waits in the window thread's queue.
    EXPECT_EQ(wakes, 0) << "woken on the raising thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(onItsThread);
    // Once the window has looked, the next raise queues a fresh wake.
    EXPECT_TRUE(signal.test());
    signal.raise();
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(signal.test());
    signal.raise();
    // Destroying the window before its queue runs drops the pending wake.
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
}

// Raises of rows and of everything between two looks make one update and one wake-up: the
// furthest end of rows, or everything when anything asked for it.
TEST(RefreshSignals, RowsAndWholeRaisesGatherIntoOneUpdate)
{
    RefreshSignal signal("RefreshEvent1");
    QObject window;
    int wakes = 0;
    signal.setWake(&window, [&] { ++wakes; });
    // A fresh signal has nothing to take.
    EXPECT_FALSE(signal.take().any());

    std::thread([&] {
        signal.raiseRows(7);
        signal.raiseRows(12);
        signal.raiseRows(9);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(signal.pending());
    RefreshSignal::Update u = signal.take();
    EXPECT_FALSE(signal.pending());
    EXPECT_FALSE(u.whole);
    // Raises for rows 7, 12 and 9 keep the largest end, 12.
    EXPECT_EQ(u.rowsEnd, 12);
    EXPECT_FALSE(signal.take().any());

    signal.raiseRows(20);
    // A whole raise between row raises makes the gathered update whole, whatever row ends came
    // with it.
    signal.raise();
    signal.raiseRows(25);
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
    u = signal.take();
    EXPECT_TRUE(u.whole);
    signal.raiseRows(0); // an empty process counted by the folder's watch still asks for a look
    EXPECT_TRUE(signal.test());
}
