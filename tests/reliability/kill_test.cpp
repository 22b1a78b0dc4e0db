// zarvo-cli download killed at random moments: a few kills per family here (the soak runs a
// hundred); each must land while a download runs, leave no inconsistent pair, and the archive
// must end equal to the registrar.
#include "killing.h"

#include <gtest/gtest.h>

class KilledCli : public ::testing::TestWithParam<const char *>
{
};

TEST_P(KilledCli, NoInconsistentPairAfterAnyKillAndTheArchiveEndsEqual)
{
    TempFolder t;
    Simulator sim;
    // About 70 kB of readings; at 200000 baud a full download takes a few seconds.
    ASSERT_TRUE(sim.start(t.write("kill.json", killScenario(GetParam())), t.file("ttySIM"), t.file("sim.sock"), {"--baud", "200000"}));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    const KillResult r = killDownloads(t, sim, 3, quint32(QString(GetParam()).at(0).unicode()));
    EXPECT_EQ(r.kills, 3) << "kills that landed while a download ran";
    EXPECT_EQ(r.inconsistent, 0) << r.problems.join('\n').toStdString();
    EXPECT_EQ(r.finalDifference, "");
}

INSTANTIATE_TEST_SUITE_P(Families, KilledCli, ::testing::Values("lcd", "tft"));
