/*
 * Checks the TComm serial wrapper against a missing device, a regular file and the pseudo-terminal
 * of a FakeDevice. A failed open leaves an instance that answers -1 instead of throwing. An open
 * port holds its name against a second instance until it is closed. Queue counts, the read timeout
 * and PurgeIn are checked against bytes the fake device sends back.
 */
#include "fakedevice.h"
#include "link/comm.h"
#include "waituntil.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace devlink;

TEST(Comm, ClosedInstanceAnswersMinusOne)
{
    // A failed open is not an error here: only Enabled() tells it, and every count and transfer
    // answers -1, while SetRTSState alone throws CommError.
    TComm c;
    c.SetDeviceName("/nonexistent/tty");
    c.Open();
    EXPECT_FALSE(c.Enabled());
    char b[4] = {};
    EXPECT_EQ(c.InQueCount(), -1);
    EXPECT_EQ(c.OutQueCount(), -1);
    EXPECT_EQ(c.Read(b, 4), -1);
    EXPECT_EQ(c.Write(b, 4), -1);
    EXPECT_THROW(c.SetRTSState(false), CommError);
    c.Close(); // no-op
}

TEST(Comm, ExclusiveOpenNameLockedWhileOpenAndReopenAfterClose)
{
    FakeDevice dev;
    TComm a, b;
    a.SetDeviceName(dev.path());
    a.SetBaudRate(br38400);
    a.Open();
    ASSERT_TRUE(a.Enabled());
    try {
        a.Open();
        FAIL() << "a second open of an open instance must raise";
    } catch (const CommError &e) {
        EXPECT_STREQ(e.what(), "Port already assigned (open) (Error: -1)");
    }
    // A rename while open is ignored, so DeviceName() still gives the pseudo-terminal's path.
    a.SetDeviceName("/dev/null");
    EXPECT_EQ(a.DeviceName(), dev.path());
    EXPECT_NO_THROW(a.SetRTSState(false)); // a pseudo-terminal has no modem lines: no failure

    b.SetDeviceName(dev.path());
    // Opening a name another instance holds fails quietly; the same instance opens once the first
    // closes.
    b.Open();
    EXPECT_FALSE(b.Enabled()) << "the port is in use";
    a.Close();
    b.Open();
    EXPECT_TRUE(b.Enabled());
}

TEST(Comm, RegularFileIsNoPort)
{
    TComm c;
    // The path exists and opens as a file, yet it must not count as a port.
    c.SetDeviceName("/proc/self/status");
    c.Open();
    EXPECT_FALSE(c.Enabled());
}

TEST(Comm, QueueCountsReadTimeoutAndPurge)
{
    FakeDevice dev;
    dev.setHandler([](const QByteArray &) { return FakeDevice::Reply{QByteArray("abcdefgh")}; });
    TComm c;
    c.SetDeviceName(dev.path());
    // With a 300 ms timeout, reading 10 bytes when 5 are queued returns those 5 only after the
    // timeout, so the elapsed check allows a 50 ms margin.
    c.SetReadTimeout(300);
    c.Open();
    ASSERT_TRUE(c.Enabled());
    EXPECT_EQ(c.Write("\x01\xFE", 2), 2);
    // A cap, not a timing: a loaded machine may hold terminal bytes back for seconds.
    constexpr int kArrivalCapMs = 10000;
    ASSERT_TRUE(waitUntil([&] { return c.InQueCount() >= 8; }, kArrivalCapMs));
    EXPECT_EQ(c.InQueCount(), 8);
    char buf[16] = {};
    // Reads take from the front of the queue: 8 queued, 3 read ("abc"), 5 left.
    EXPECT_EQ(c.Read(buf, 3), 3);
    EXPECT_EQ(QByteArray(buf, 3), "abc");
    EXPECT_EQ(c.InQueCount(), 5);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(c.Read(buf, 10), 5) << "what came, after the read timeout";
    EXPECT_GE(t.elapsed(), 250);
    // The second request refills the queue so that PurgeIn has bytes to drop, which makes the zero
    // count afterwards meaningful.
    EXPECT_EQ(c.Write("\x01\xFE", 2), 2);
    ASSERT_TRUE(waitUntil([&] { return c.InQueCount() >= 8; }, kArrivalCapMs)) << "something to purge";
    c.PurgeIn();
    EXPECT_EQ(c.InQueCount(), 0);
    EXPECT_EQ(c.OutQueCount(), 0);
}
