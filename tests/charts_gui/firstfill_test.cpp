// A graph window's fill from nothing reads a long process on a job: the window goes on
// meanwhile and shows the read's progress, shows what a read in place gives, and closing it
// stops the read. A process put anew in the window's place is read on a job the same way.
#include "graphfixture.h"

#include "archive/archiveevents.h"
#include "base/job.h"
#include "charts/draw/setchart.h"
#include "charts/ui/graphunivers.h"

#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kReadings = 400000;
constexpr int kChannels = 8;

float wave(int c, int i) { return float(c * 100 + i % 977) + (i == 123457 ? 5000.0f : 0.0f); }

class FirstFill : public GraphFixture
{
protected:
    QString longProcess() { return writeProcess("230305_1430", kReadings, kChannels, wave); }

    // The chart's columns hold what a read in place of the process gives now.
    static void expectAsReadInPlace(const charts::SetChart *chart, const QString &ini)
    {
        charts::ProcessColumns inPlace;
        inPlace.setFile(chart->readingsPath(), kChannels);
        std::vector<int> positions;
        for (int k = 0; k < kChannels; ++k)
            positions.push_back(chart->columns().position(k));
        inPlace.setColumns(positions);
        ASSERT_EQ(inPlace.readNewOfPair(ini), charts::ProcessColumns::Read::Appended);
        ASSERT_EQ(chart->columns().count(), inPlace.count());
        for (int k = 0; k < kChannels; ++k) {
            const charts::RunSummary a = chart->columns().store(k).total(), b = inPlace.store(k).total();
            EXPECT_EQ(std::tie(a.good, a.lo, a.hi, a.hiIndex, a.lastIndex), std::tie(b.good, b.lo, b.hi, b.hiIndex, b.lastIndex)) << k;
        }
    }
};

// Counts the turns of the UI thread's event loop while the window reads on a job.
class BeatsWhileReading
{
public:
    explicit BeatsWhileReading(const QPointer<TfrmGraphUnivers> &w) : m_window(w)
    {
        m_beat.setInterval(0);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            if (m_window && m_window->fillJob())
                ++m_beats;
        });
        m_beat.start();
    }
    int beats() const { return m_beats; }

private:
    const QPointer<TfrmGraphUnivers> &m_window;
    QTimer m_beat;
    int m_beats = 0;
};

} // namespace

TEST_F(FirstFill, ALongProcessIsReadOnAJobWhileTheWindowGoesOnAndShowsWhatAReadInPlaceGives)
{
    const QString ini = longProcess();
    QPointer<TfrmGraphUnivers> w;
    const BeatsWhileReading beats(w);
    w = TfrmGraphUnivers::open(nullptr, ini);
    ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 30000));
    EXPECT_GE(beats.beats(), 3) << "the window stood still while the process was read";
    EXPECT_EQ(w->fillJob(), nullptr);

    const charts::SetChart *chart = w->chart();
    ASSERT_EQ(chart->seriesCount(), kChannels);
    ASSERT_EQ(chart->drawnCount(), kReadings);
    expectAsReadInPlace(chart, ini);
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

TEST_F(FirstFill, TheReadShowsItsProgressOverTheChartUntilItIsShown)
{
    const QString ini = longProcess();
    QPointer<TfrmGraphUnivers> w = TfrmGraphUnivers::open(nullptr, ini);
    QProgressBar *bar = w->fillProgress();
    ASSERT_NE(bar, nullptr);
    std::vector<int> values;
    bool shownWhileReading = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (w->fillJob()) {
            values.push_back(v);
            shownWhileReading = shownWhileReading || bar->isVisible();
        }
    });
    ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 30000));

    EXPECT_TRUE(shownWhileReading);
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [&](int v) { return v > 0 && v < bar->maximum(); }))
        << "the bar went from nothing to the end at once";
    EXPECT_EQ(values.back(), bar->maximum());
    EXPECT_FALSE(bar->isVisible()) << "the bar stayed after the read was shown";
    EXPECT_TRUE(w->plot()->geometry().contains(bar->geometry())) << "the bar is not over the chart";
}

// A process put anew in the place of the one shown (an import replacing the pair, a full
// re-read by the download) is read on a job again, whether the archive says the pair was
// written or another program changed the folder, and the window shows the new files.
TEST_F(FirstFill, AProcessPutAnewInItsPlaceIsReadAgainOnAJob)
{
    const QString ini = longProcess();
    QPointer<TfrmGraphUnivers> w = TfrmGraphUnivers::open(nullptr, ini);
    ASSERT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 30000));
    ASSERT_EQ(w->chart()->drawnCount(), kReadings);

    const struct
    {
        const char *heardBy;
        std::function<void()> tell;
    } cases[] = {
        {"the archive's event for the pair", [&] { Q_EMIT archive::ArchiveEvents::instance().pairWritten(ini); }},
        {"a change of the folder by another program", [] { charts::ChartWindow::followFolderChange(); }},
    };
    int generation = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heardBy);
        ++generation;
        const int readings = kReadings - 1000 * generation;
        const auto anew = [generation](int ch, int i) { return wave(ch, i) + float(10 * generation); };
        // Put in place as the archive does: a new file renamed over the old one.
        p.writeIni("230305_1430", readings, "10 sec", {"Adapter01=0,1,1,1,1,1,1,1,1"});
        const QString bin = p.dir.file("Data/230305_1430.bin");
        p.dir.write("Data/anew.tmp", ProcessFixture::records(patterns(0, readings, kChannels, anew)));
        ASSERT_EQ(std::rename(qPrintable(p.dir.file("Data/anew.tmp")), qPrintable(bin)), 0);

        const int fills = w->fillCount();
        const BeatsWhileReading beats(w);
        c.tell();
        ASSERT_TRUE(waitUntil([&] { return w->fillCount() > fills && !w->fillJob(); }, 30000));
        EXPECT_GE(beats.beats(), 3) << "the window stood still while the new process was read";
        EXPECT_EQ(w->fillCount(), fills + 1);
        EXPECT_EQ(w->chart()->drawnCount(), readings);
        EXPECT_EQ(w->chart()->displayValue(3, readings - 1), anew(3, readings - 1));
        expectAsReadInPlace(w->chart(), ini);
    }
}
