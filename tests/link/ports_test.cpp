/*
 * Checks the port listing and remembered-port logic against a temporary folder and an ini file. It
 * covers pulling a port number out of a friendly name, building the sorted list of mapped ports
 * from the Ports section, and keeping the recently used ports in the Config section, which is
 * reloaded to show what was written.
 */
#include "fakedevice.h"
#include "link/portlist.h"
#include "base/inifile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

using namespace ports;

// Only a number inside "(COMn)" counts; an LPT name, an empty number or a name without brackets
// gives 0.
TEST(PortList, NumberFromFriendlyName)
{
    struct Case
    {
        const char *name;
        int number;
    } cases[] = {
        {"Communications Port (COM1)", 1},
        {"USB Serial Port (COM12)", 12},
        {"ttyUSB0 (COM255)", 255},
        {"Printer Port (LPT1)", 0},
        {"Odd Port (COM)", 0},
        {"No brackets COM3", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numberFromFriendlyName(QString::fromLatin1(c.name)), c.number) << c.name;
}

TEST(PortList, MappedCharacterDevicesOnlySortedWithFriendlyNames)
{
    TempFolder t;
    FakeDevice a, b;
    const QString notDevice = t.write("plain.txt", "x");
    IniFile ini(t.file("Zarvo32.ini"));
    ini.writeString("Ports", "AutoScan", "No");
    ini.writeString("Ports", "COM9", a.path());
    ini.writeString("Ports", "com2", b.path()); // names match without regard to case
    // COM4 names a file that does not exist and COM5 a regular file, so neither is listed.
    ini.writeString("Ports", "COM4", t.file("missing"));
    ini.writeString("Ports", "COM5", notDevice);
    // COM0 and COM300 point at a real fake device yet are dropped because of their numbers alone.
    ini.writeString("Ports", "COM0", a.path());
    ini.writeString("Ports", "COM300", a.path());
    const Listing l = listPorts(ini, t.file("dev"), t.file("sys"));
    EXPECT_EQ(l.numbers(), (QList<int>{2, 9}));
    EXPECT_EQ(l.pathOf(9), a.path());
    EXPECT_TRUE(l.ports[0].friendlyName.endsWith(" (COM2)"));
    EXPECT_TRUE(l.newMappings.isEmpty());
}

TEST(RememberedPorts, MovesToFrontWritesKeysAndDropsTheTwentyFirst)
{
    TempFolder t;
    IniFile ini(t.file("Zarvo32.ini"));
    ini.writeInteger("Config", "COMPortNumber", 3);
    ini.writeInteger("Config", "COMPortNumber2", 0);   // gaps and zeros close up
    ini.writeInteger("Config", "COMPortNumber5", 8);
    RememberedPorts r;
    r.load(ini);
    EXPECT_EQ(r.list(), (QList<int>{3, 8}));

    r.remember(ini, 8);
    EXPECT_EQ(r.list(), (QList<int>{8, 3}));
    RememberedPorts again;
    again.load(ini);
    EXPECT_EQ(again.list(), (QList<int>{8, 3})) << "no stale key comes back as a duplicate";

    r.remember(ini, 8); // already first: nothing changes
    // Twenty new ports push out 8 and 3. The list stays capped at 20, newest first, and its
    // twentieth entry is stored under COMPortNumber19.
    for (int p = 10; p < 30; ++p)
        r.remember(ini, p);
    ASSERT_EQ(r.list().size(), 20);
    EXPECT_EQ(r.list().first(), 29);
    EXPECT_EQ(r.list().last(), 10);
    again.load(ini);
    EXPECT_EQ(again.list(), r.list());
    EXPECT_EQ(ini.readInteger("Config", "COMPortNumber19", 0), 10);
}
