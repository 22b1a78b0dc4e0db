// Many stations through one local broker into one collector: a load generator publishes from
// archives (one Publisher per simulated station, 64 channels at one reading a second each, not
// serial simulators) and zarvo-cli collect writes them. Prints the catch-up after a collector
// outage of ten minutes' readings, the readings collected per second meanwhile, then a minute of
// live load (every station one reading a second): the latency from a reading committed at a
// station to it in the collected archive (p50/p99), and the collector's CPU per 1,000 readings
// a second in both.
#include "archivemaker.h"
#include "broker.h"
#include "waituntil.h"

#include "publish/publisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kStations = 50;
constexpr int kOutageReadings = 600; // ten minutes at one a second
constexpr int kLiveSeconds = 60; // sustained live load

std::vector<archive::AdapterEntry> sixtyFourChannels()
{
    std::vector<archive::AdapterEntry> out;
    for (int a = 1; a <= 8; ++a) {
        archive::AdapterEntry e;
        e.code = uint8_t(a);
        e.types.fill(0);
        out.push_back(e);
    }
    return out;
}

double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(')').last().trimmed().split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    TestBroker broker(root + QStringLiteral("broker"));
    if (!broker.start()) {
        std::fprintf(stderr, "bench_publish: mosquitto did not start\n");
        return 1;
    }
    publish::BrokerOptions options;
    options.url = *publish::parseBrokerUrl(broker.url(QStringLiteral("bench")), nullptr);
    const QString cli = QStringLiteral(ZARVO_BIN_DIR "/zarvo-cli");
    const QString collected = root + QStringLiteral("collected");
    auto startCollector = [&] {
        auto p = std::make_unique<QProcess>();
        p->start(cli, {"--dir", collected, "collect", "--broker", broker.url(QStringLiteral("bench"))});
        p->waitForStarted();
        waitUntil([&] { return p->canReadLine() || p->state() != QProcess::Running; }, 10000);
        return p;
    };
    auto stopCollector = [](QProcess &p) {
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
    };

    // The collector's session exists, then it is away while ten minutes of readings are published.
    stopCollector(*startCollector());
    std::vector<testarchive::Spec> specs(kStations);
    std::vector<QString> bases, devices;
    std::vector<std::unique_ptr<publish::Publisher>> publishers;
    int caughtUp = 0;
    for (int s = 0; s < kStations; ++s) {
        testarchive::Spec &spec = specs[size_t(s)];
        spec.adapters = sixtyFourChannels();
        spec.recording = true;
        spec.periodCode = 1;
        spec.readings = kOutageReadings;
        spec.seed = quint32(s + 1);
        const QString data = root + QStringLiteral("station%1/Data/").arg(s);
        QDir().mkpath(data);
        bases.push_back(testarchive::write(data, spec));
        devices.push_back(QStringLiteral("LCD%1").arg(100000 + s));
        publishers.push_back(std::make_unique<publish::Publisher>(publish::PublisherOptions{options, data, devices.back(), QString(), 500}));
        QObject::connect(publishers.back().get(), &publish::Publisher::advanced, [&](const QString &, qint64 count) {
            caughtUp += count == kOutageReadings;
        });
        publishers.back()->start(nullptr);
    }
    waitUntil([&] { return caughtUp >= kStations; }, 300000);
    const QString name = QFileInfo(bases[0]).fileName();
    auto collectedReadings = [&](int s) {
        return QFileInfo(collected + '/' + devices[size_t(s)] + QStringLiteral("/Data/") + name + QStringLiteral(".bin")).size() / (64 * 4);
    };
    const qint64 total = qint64(kStations) * kOutageReadings;

    QElapsedTimer t;
    t.start();
    auto collector = startCollector();
    const double cpuBefore = cpuSeconds(collector->processId());
    waitUntil([&] {
        qint64 n = 0;
        for (int s = 0; s < kStations; ++s)
            n += collectedReadings(s);
        return n >= total;
    }, 600000);
    const double catchUp = t.elapsed() / 1000.0;
    std::printf("publish.catch_up_s: %.2f s\n", catchUp);
    std::printf("publish.collect_readings_per_s: %.0f readings/s\n", double(total) / catchUp);
    const double catchUpCpu = cpuSeconds(collector->processId()) - cpuBefore;
    std::printf("publish.catch_up_collector_cpu_s: %.2f s\n", catchUpCpu);
    std::printf("publish.catch_up_collector_cpu_per_1000_readings_per_s: %.1f %% of a core\n",
                100.0 * catchUpCpu / catchUp / (double(total) / catchUp / 1000.0));

    // Live and sustained: each station commits one reading a second for a minute, on its own
    // schedule (the stations spread over the second, as independent computers are), whatever
    // the collector does meanwhile. The time from each commit to the reading in the collected
    // archive, and the collector's CPU over the minute.
    std::vector<std::vector<qint64>> committedAt(kStations, std::vector<qint64>(kLiveSeconds, -1));
    std::vector<int> appended(kStations, 0), arrived(kStations, 0);
    std::vector<double> latencies;
    int appendFailures = 0;
    const double cpuLive = cpuSeconds(collector->processId());
    QElapsedTimer live;
    live.start();
    const qint64 liveEndCapMs = qint64(kLiveSeconds) * 1000 + 30000;
    for (;;) {
        bool done = true;
        for (int s = 0; s < kStations; ++s) {
            int &k = appended[size_t(s)];
            // station s commits reading k at k seconds plus its share of the second
            if (k < kLiveSeconds && live.elapsed() >= qint64(k) * 1000 + qint64(s) * 1000 / kStations) {
                appendFailures += !testarchive::append(bases[size_t(s)], specs[size_t(s)], kOutageReadings + k, 1);
                committedAt[size_t(s)][size_t(k)] = live.elapsed();
                ++k;
            }
            const qint64 have = qMin<qint64>(collectedReadings(s) - kOutageReadings, k);
            for (int &a = arrived[size_t(s)]; a < have; ++a)
                latencies.push_back(double(live.elapsed() - committedAt[size_t(s)][size_t(a)]));
            done &= arrived[size_t(s)] == kLiveSeconds;
        }
        if (done || live.elapsed() > liveEndCapMs)
            break;
        // A poll of the 50 readings files every few milliseconds: the latency's resolution.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double liveSeconds = live.elapsed() / 1000.0;
    const double cpu = cpuSeconds(collector->processId()) - cpuLive;
    const double readingsPerSecond = double(latencies.size()) / liveSeconds;
    if (appendFailures || latencies.size() != size_t(kStations) * kLiveSeconds)
        std::fprintf(stderr, "bench_publish: %d appends failed, %zu of %d live readings collected\n", appendFailures,
                     latencies.size(), kStations * kLiveSeconds);
    std::printf("publish.live_seconds: %.1f s\n", liveSeconds);
    std::printf("publish.live_readings_per_s: %.1f readings/s\n", readingsPerSecond);
    std::printf("publish.latency_ms_p50: %.0f ms\n", percentile(latencies, 0.5));
    std::printf("publish.latency_ms_p99: %.0f ms\n", percentile(latencies, 0.99));
    std::printf("publish.latency_samples: %zu readings\n", latencies.size());
    std::printf("publish.live_collector_cpu_per_1000_readings_per_s: %.1f %% of a core\n",
                100.0 * cpu / liveSeconds / (readingsPerSecond / 1000.0));
    stopCollector(*collector);
    publishers.clear();
    return 0;
}
