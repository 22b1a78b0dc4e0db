// Many stations through one local broker into one collector: a load generator publishes from
// archives (one Publisher per simulated station, 64 channels at one reading a second each, not
// serial simulators) and zarvo-cli collect writes them. Prints the catch-up after a collector
// outage of ten minutes' readings, the readings collected per second meanwhile, the latency
// from a reading committed at a station to it in the collected archive (p50/p99), and the
// collector's CPU per 1,000 readings a second.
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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kStations = 50;
constexpr int kOutageReadings = 600; // ten minutes at one a second
constexpr int kLiveSeconds = 10;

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
    std::printf("publish.catch_up_collector_cpu_s: %.2f s\n", cpuSeconds(collector->processId()) - cpuBefore);

    // Live: every station commits one reading a second; the time to each in the collected archive.
    std::vector<double> latencies;
    const double cpuLive = cpuSeconds(collector->processId());
    QElapsedTimer live;
    live.start();
    for (int second = 0; second < kLiveSeconds; ++second) {
        std::vector<qint64> committedAt(kStations);
        const qint64 index = kOutageReadings + second;
        for (int s = 0; s < kStations; ++s) {
            testarchive::append(bases[size_t(s)], specs[size_t(s)], index, 1);
            committedAt[size_t(s)] = live.elapsed();
        }
        std::vector<bool> seen(kStations, false);
        int left = kStations;
        waitUntil([&] {
            for (int s = 0; s < kStations; ++s)
                if (!seen[size_t(s)] && collectedReadings(s) > index) {
                    seen[size_t(s)] = true;
                    latencies.push_back(double(live.elapsed() - committedAt[size_t(s)]));
                    --left;
                }
            return left == 0;
        }, 30000);
        waitUntil([&] { return live.elapsed() >= (second + 1) * 1000; }, 2000); // paced at one a second
    }
    const double liveSeconds = live.elapsed() / 1000.0;
    const double readingsPerSecond = double(kStations) * kLiveSeconds / liveSeconds;
    const double cpu = cpuSeconds(collector->processId()) - cpuLive;
    std::printf("publish.live_readings_per_s: %.1f readings/s\n", readingsPerSecond);
    std::printf("publish.latency_ms_p50: %.0f ms\n", percentile(latencies, 0.5));
    std::printf("publish.latency_ms_p99: %.0f ms\n", percentile(latencies, 0.99));
    std::printf("publish.latency_samples: %zu readings\n", latencies.size());
    std::printf("publish.collector_cpu_per_1000_readings_per_s: %.1f %% of a core\n",
                100.0 * cpu / liveSeconds / (readingsPerSecond / 1000.0));
    stopCollector(*collector);
    publishers.clear();
    return 0;
}
