// Graph windows on their own (no main window, no watch of the folder) follow the archive's
// events: the readings a commit says count are read on from the open file, the parameters
// are not read for them, and a run of events before the window looks is one fill.
#include "graphfixture.h"

#include "archive/archiveevents.h"
#include "charts/draw/setchart.h"
#include "charts/ui/graphunivers.h"

namespace {

float ramp(int c, int i) { return float(c * 1000 + i); }

class FollowCommits : public GraphFixture
{
protected:
    static void announce(const QString &ini, qint64 first, qint64 end)
    {
        Q_EMIT archive::ArchiveEvents::instance().rowsAppended(ini, first, end);
    }
};

} // namespace

TEST_F(FollowCommits, GraphsReadTheRowsEachCommitAnnouncesAndARunOfThemInOneFill)
{
    const QString ini = writeProcess("230305_1430", 3, 2, ramp);
    TfrmGraph *column = open(ini, 1);
    TfrmGraphUnivers *set = TfrmGraphUnivers::open(nullptr, ini);
    ASSERT_TRUE(waitUntil([&] { return set->fillCount() > 0 && set->chart()->drawnCount() == 3; }, 5000));
    const auto drawn = [&](qint64 n) { return column->chart()->drawnCount() == n && set->chart()->drawnCount() == n; };

    // Readings appended and announced; the parameters still count 3.
    int columnFills = column->fillCount(), setFills = set->fillCount();
    p.appendBin("230305_1430", patterns(3, 5, 2, ramp));
    announce(ini, 3, 5);
    ASSERT_TRUE(waitUntil([&] { return drawn(5); }, 5000));
    EXPECT_EQ(column->chart()->displayValue(4), 1004.0);
    EXPECT_EQ(set->chart()->displayValue(0, 4), 4.0);
    EXPECT_EQ(column->fillCount(), columnFills + 1);
    EXPECT_EQ(set->fillCount(), setFills + 1);

    // Five commits before the windows look: one fill each, up to the furthest end.
    columnFills = column->fillCount();
    setFills = set->fillCount();
    p.appendBin("230305_1430", patterns(5, 10, 2, ramp));
    for (int end = 6; end <= 10; ++end)
        announce(ini, end - 1, end);
    ASSERT_TRUE(waitUntil([&] { return drawn(10); }, 5000));
    EXPECT_EQ(set->chart()->displayValue(1, 9), 1009.0);
    EXPECT_EQ(column->fillCount(), columnFills + 1);
    EXPECT_EQ(set->fillCount(), setFills + 1);

    // A pair written anew is read again: its parameters decide.
    setPoint(ini, 7);
    Q_EMIT archive::ArchiveEvents::instance().pairWritten(ini);
    EXPECT_TRUE(waitUntil([&] { return drawn(7); }, 5000));
}
