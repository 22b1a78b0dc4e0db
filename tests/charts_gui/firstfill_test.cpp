// A graph window's fill from nothing reads a long process on a job: the window goes on
// meanwhile, shows what a read in place gives, and closing it stops the read.
#include "graphfixture.h"

#include "base/job.h"
#include "charts/draw/setchart.h"
#include "charts/ui/graphunivers.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kReadings = 400000;
constexpr int kChannels = 8;

float wave(int c, int i) { return float(c * 100 + i % 977) + (i == 123457 ? 5000.0f : 0.0f); }

class FirstFill : public GraphFixture
{
protected:
    QString longProcess() { return writeProcess("230305_1430", kReadings, kChannels, wave); }
};

} // namespace

TEST_F(FirstFill, ALongProcessIsReadOnAJobWhileTheWindowGoesOnAndShowsWhatAReadInPlaceGives)
{
    const QString ini = longProcess();
    QPointer<TfrmGraphUnivers> w;
    int beatsWhileReading = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (w && w->fillJob())
            ++beatsWhileReading;
    });
    beat.start();
    w = TfrmGraphUnivers::open(nullptr, ini);
    ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 30000));
    beat.stop();
    EXPECT_GE(beatsWhileReading, 3) << "the window stood still while the process was read";
    EXPECT_EQ(w->fillJob(), nullptr);

    const charts::SetChart *chart = w->chart();
    ASSERT_EQ(chart->seriesCount(), kChannels);
    ASSERT_EQ(chart->drawnCount(), kReadings);
    charts::ProcessColumns inPlace;
    inPlace.setFile(chart->readingsPath(), kChannels);
    std::vector<int> positions;
    for (int k = 0; k < kChannels; ++k)
        positions.push_back(chart->columns().position(k));
    inPlace.setColumns(positions);
    ASSERT_EQ(inPlace.readNewOfPair(ini), charts::ProcessColumns::Read::Appended);
    for (int k = 0; k < kChannels; ++k) {
        const charts::RunSummary a = chart->columns().store(k).total(), b = inPlace.store(k).total();
        EXPECT_EQ(std::tie(a.good, a.lo, a.hi, a.hiIndex, a.lastIndex), std::tie(b.good, b.lo, b.hi, b.hiIndex, b.lastIndex)) << k;
    }
    EXPECT_EQ(chart->columns().store(0).total().hiIndex, 123457);
    EXPECT_EQ(chart->displayValue(3, kReadings - 1), wave(3, kReadings - 1));
    w->plot()->replot();
    EXPECT_FALSE(chart->series(0)->data()->isEmpty());
    EXPECT_GE(w->plot()->yAxis->range().upper, 5000.0); // the spike sets the value axis
}

TEST_F(FirstFill, ClosingTheWindowMidReadStopsTheRead)
{
    const QString ini = longProcess();
    QPointer<TfrmGraphUnivers> w = TfrmGraphUnivers::open(nullptr, ini);
    int fills = 0;
    QObject::connect(w.data(), &charts::ChartWindow::filled, [&] { ++fills; });
    ASSERT_TRUE(waitUntil([&] { return w->fillJob() != nullptr; }, 5000));
    const QPointer<Job> job = w->fillJob();
    w->close();
    EXPECT_TRUE(job.isNull()) << "the read outlived its window";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(fills, 0);
}

// Another set chosen while the series are read: the read of the old series is dropped and the
// new ones are read from the start, one fill in all.
TEST_F(FirstFill, AnotherSetChosenMidReadIsReadAnew)
{
    const QString ini = longProcess();
    TfrmGraphUnivers *w = TfrmGraphUnivers::open(nullptr, ini);
    ASSERT_TRUE(waitUntil([&] { return w->fillJob() != nullptr; }, 5000));
    const QPointer<Job> first = w->fillJob();
    w->setList()->setCurrentIndex(1);
    w->ASetExecute(true);
    EXPECT_TRUE(first.isNull()) << "the old series are still being read";
    ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 30000));
    EXPECT_EQ(w->fillCount(), 1);
    EXPECT_EQ(w->setNumber(), 2);
    EXPECT_EQ(w->chart()->seriesCount(), kChannels);
    EXPECT_EQ(w->chart()->drawnCount(), kReadings);
}
