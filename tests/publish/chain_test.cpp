// The whole chain as a fleet runs it: two simulated registrars (LCD and TFT) recording on,
// each followed by its own zarvo-cli download --watch --publish, one zarvo-cli collect and an
// independent mosquitto_sub; while readings flow the broker, then the collector, then a
// publisher is killed outright and started again. Each collected archive ends equal to its
// registrar, and the independent subscriber saw every reading with the registrar's value.
#include "broker.h"
#include "harness.h"
#include "waituntil.h"

#include "archive/procfile.h"
#include "archive/prockeys.h"
#include "base/inifile.h"
#include "measure/sensortypes.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <array>
#include <bit>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

constexpr int kWaitMs = 30000;

QString cliPath() { return qEnvironmentVariable("ZARVO_BIN") + QStringLiteral("/zarvo-cli"); }
QString scenario(const char *name) { return qEnvironmentVariable("ZARVO_SOURCE") + QStringLiteral("/tools/regsim/scenarios/") + name; }

void stop(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, kWaitMs);
}

void killOutright(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGKILL);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, kWaitMs);
}

std::unique_ptr<QProcess> run(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    p->start(cliPath(), args);
    p->waitForStarted();
    return p;
}

// A registrar, its own program folder and the download --watch --publish that follows it.
struct Station
{
    TempFolder folder;
    Simulator sim;
    QStringList watchArgs;
    std::unique_ptr<QProcess> watch;
    QByteArray watchOutput; // of the run now going

    // The registrar's id, known once the publisher has stored a position.
    QString device() const
    {
        const QStringList f = QDir(folder.file("Data")).entryList({QStringLiteral(".publish-*")}, QDir::Files | QDir::Hidden);
        return f.isEmpty() ? QString() : f[0].mid(9);
    }
    // The recording process: its base name and the readings the registrar holds now.
    std::pair<QString, int> recording()
    {
        for (const QJsonValue &v : sim.state()[QStringLiteral("processes")].toArray()) {
            const QJsonObject o = v.toObject();
            if (o[QStringLiteral("recording")].toBool())
                return {QDateTime::fromString(o[QStringLiteral("start")].toString(), Qt::ISODate).toString(QStringLiteral("yyMMdd_HHmm")),
                        o[QStringLiteral("readings")].toInt()};
        }
        return {};
    }
    QString output()
    {
        if (watch)
            watchOutput += watch->readAllStandardOutput();
        return QString::fromUtf8(watchOutput);
    }
    void startWatch()
    {
        watchOutput.clear();
        watch = run(watchArgs);
    }
};

// The readings of the recording process at each step of the chain: the registrar, the
// station's archive, the collected archive. A kill lands while readings flow when the
// collector is behind the registrar, and in flight when it is behind the station too.
struct Progress
{
    int registrar = 0, station = 0, collected = 0;
    bool behind() const { return collected < registrar; }
    bool inFlight() const { return collected < station; }
};

Progress progress(Station &s, const QString &collectDir)
{
    const auto [name, readings] = s.recording();
    auto point = [&](const QString &data) {
        const QString ini = data + name + archive::ext::Ini;
        return QFile::exists(ini) ? IniFile(ini).readInteger(archive::key::ProcParam, archive::key::Point, 0) : 0;
    };
    return {readings, point(s.folder.file("Data/")), point(collectDir + s.device() + QStringLiteral("/Data/"))};
}

// The publishing lines of a --watch run, each as its state: "online", "down" or the line.
QStringList publishingStates(const QString &output)
{
    QStringList states;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("publishing to ")))
            states << (line.endsWith(QLatin1String(": online"))                 ? QStringLiteral("online")
                       : line.contains(QLatin1String(": the broker is not reachable (")) ? QStringLiteral("down")
                                                                                  : line);
    return states;
}

// What an independent subscriber printed (mosquitto_sub -v: "topic payload" a line) against a
// station's archive: each readings batch decoded, each value compared with the readings file
// (base units; null exactly where it holds an error reading), and every reading of every process
// seen at least once. Empty when all holds, else the faults.
QStringList wrongOrUnseen(const QList<QByteArray> &lines, const QString &prefix, const QString &device, const QString &data)
{
    QStringList faults;
    struct Held
    {
        QByteArray bin;
        int point = 0, channels = 0;
        std::set<qint64> seen;
    };
    std::map<QString, Held> processes;
    for (const QString &ini : QDir(data).entryList({QStringLiteral("*.ini")}, QDir::Files)) {
        Held &h = processes[ini.chopped(4)];
        QFile bin(data + archive::readingsPath(ini));
        h.bin = bin.open(QIODevice::ReadOnly) ? bin.readAll() : QByteArray();
        h.point = IniFile(data + ini).readInteger(archive::key::ProcParam, archive::key::Point, 0);
        h.channels = h.point ? int(h.bin.size() / 4 / h.point) : 0;
    }
    const QString topicStart = prefix + QLatin1Char('/') + device + QLatin1Char('/');
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QString topic = QString::fromUtf8(line.left(space));
        if (space < 0 || !topic.startsWith(topicStart) || !topic.endsWith(QLatin1String("/readings")))
            continue;
        const QString process = topic.section(QLatin1Char('/'), -2, -2);
        const QJsonObject o = QJsonDocument::fromJson(line.mid(space + 1)).object();
        const auto held = processes.find(process);
        const QJsonArray values = o[QStringLiteral("values")].toArray();
        if (held == processes.end() || o[QStringLiteral("count")].toInt(-1) != values.size()) {
            faults << topic + QStringLiteral(": a batch of no process the station holds, or not \"count\" values");
            continue;
        }
        Held &h = held->second;
        const qint64 first = qint64(o[QStringLiteral("first")].toDouble(-1));
        for (qsizetype i = 0; i < values.size(); ++i) {
            const qint64 index = first + i;
            const QJsonArray row = values[i].toArray();
            if (first < 0 || index >= h.point || row.size() != h.channels) {
                faults << QStringLiteral("%1 reading %2: not one of the station's %3 readings of %4 values").arg(topic).arg(index).arg(h.point).arg(h.channels);
                continue;
            }
            for (int c = 0; c < h.channels; ++c) {
                const uint32_t pattern = qFromLittleEndian<uint32_t>(h.bin.constData() + (index * h.channels + c) * 4);
                const bool right = measure::isErrorReading(pattern) ? row[c].isNull()
                                                                    : row[c].isDouble() && row[c].toDouble() == double(std::bit_cast<float>(pattern));
                if (!right)
                    faults << QStringLiteral("%1 reading %2 channel %3: %4, the station holds %5")
                                  .arg(topic).arg(index).arg(c)
                                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{row[c]}).toJson(QJsonDocument::Compact)))
                                  .arg(pattern, 8, 16, QLatin1Char('0'));
            }
            h.seen.insert(index);
        }
    }
    for (const auto &[name, h] : processes)
        if (qint64(h.seen.size()) != h.point)
            faults << QStringLiteral("%1/%2: seen %3 of %4 readings").arg(device, name).arg(h.seen.size()).arg(h.point);
    return faults;
}

} // namespace

TEST(PublishFleet, TwoRegistrarsThroughBrokerCollectorAndPublisherKills)
{
    TempFolder t;
    TestBroker broker(t.file("broker"));
    broker.saveEveryChange(); // the sessions and what waits in them outlive a SIGKILL
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    const QString url = broker.url(QStringLiteral("fleet"));

    // The independent subscriber: QoS 1 in a session of its own that the broker keeps.
    QProcess sub;
    // Line-buffered: its debug lines say when it has subscribed.
    sub.start(QStringLiteral("stdbuf"), {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1",
                                         "-c", "-i", "fleet-watcher", "-d", "-v", "-t", "fleet/#"});
    ASSERT_TRUE(sub.waitForStarted());
    QByteArray subOutput;
    ASSERT_TRUE(waitUntil([&] { return (subOutput += sub.readAllStandardOutput()).contains("received SUBACK"); }, kWaitMs));

    const QString collectDir = t.file("collected/");
    const QStringList collectArgs = {"--dir", collectDir, "collect", "--broker", url};
    auto collect = run(collectArgs);
    QByteArray collectOutput; // of the run now going
    auto collectorSaid = [&](const char *text) {
        collectOutput += collect->readAllStandardOutput();
        return collectOutput.contains(text);
    };
    ASSERT_TRUE(waitUntil([&] { return collectorSaid(": online\n"); }, kWaitMs));

    std::array<Station, 2> stations;
    const char *scenarios[] = {"recording-lcd.json", "recording-tft.json"};
    for (size_t i = 0; i < stations.size(); ++i) {
        Station &s = stations[i];
        QDir().mkpath(s.folder.file("Data"));
        s.folder.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + s.folder.file("ttySIM") + "\r\n").toUtf8());
        // Growing by ten a step: a download brings tens of readings, a batch and more to publish.
        ASSERT_TRUE(s.sim.start(scenario(scenarios[i]), s.folder.file("ttySIM"), s.folder.file("sim.sock"), {"--grow-by", "10"}));
        s.watchArgs = QStringList{"--dir", s.folder.path(), "download", "--watch", "--interval", "1", "--publish", url};
        s.startWatch();
    }
    auto collected = [&](Station &s) { return collectDir + s.device(); };
    auto allCollected = [&] {
        for (Station &s : stations)
            if (s.device().isEmpty() || !compareArchive(collected(s), s.sim).isEmpty())
                return false;
        return true;
    };
    auto why = [&] {
        std::string text;
        for (Station &s : stations)
            text += QString(s.device() + ": " + compareArchive(collected(s), s.sim) + "; watch said: " + s.output()
                            + QString::fromUtf8(s.watch->readAllStandardError()) + "\n").toStdString();
        return text + "collector said: " + QString::fromUtf8(collect->readAllStandardError()).toStdString();
    };
    ASSERT_TRUE(waitUntil(allCollected, kWaitMs)) << why();
    ASSERT_NE(stations[0].device(), stations[1].device());

    // From here both registrars record on; each kill waits until the collector is behind a
    // registrar, and each stage ends when the collector has gone past where that registrar was.
    for (Station &s : stations)
        ASSERT_TRUE(s.sim.command("grow-every 0.25").startsWith("ok"));
    // `inFlight`: the station whose downloaded readings the collector must still lack then.
    auto killWhileFlowing = [&](size_t inFlight, const std::function<void()> &kill) {
        std::array<Progress, 2> at;
        const bool flowing = waitUntil([&] {
            for (size_t i = 0; i < stations.size(); ++i)
                at[i] = progress(stations[i], collectDir);
            return at[0].behind() && at[1].behind() && at[inFlight].inFlight() && at[0].collected > 0 && at[1].collected > 0;
        }, kWaitMs);
        kill();
        return flowing ? at : std::array<Progress, 2>{};
    };
    auto wentPast = [&](const std::array<Progress, 2> &at) {
        return waitUntil([&] {
            for (size_t i = 0; i < stations.size(); ++i)
                if (progress(stations[i], collectDir).collected <= at[i].registrar)
                    return false;
            return true;
        }, kWaitMs);
    };

    // (a) The broker dies and comes back on its port with what it had stored.
    const auto brokerKilled = killWhileFlowing(1, [&] { broker.kill(); });
    ASSERT_TRUE(brokerKilled[0].behind() && brokerKilled[1].inFlight()) << "the broker was killed with nothing in flight";
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    EXPECT_TRUE(wentPast(brokerKilled)) << why();
    // Each publisher said the outage once and came back, as did the collector.
    for (Station &s : stations)
        EXPECT_TRUE(waitUntil([&] { return publishingStates(s.output()) == QStringList({"online", "down", "online"}); }, kWaitMs))
            << s.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return collectorSaid(": the broker is not reachable ("); }, kWaitMs)) << collectOutput.toStdString();

    // (b) The collector dies outright; the broker keeps what arrives for its session.
    const auto collectorKilled = killWhileFlowing(0, [&] { killOutright(*collect); });
    ASSERT_TRUE(collectorKilled[0].inFlight() && collectorKilled[1].behind()) << "the collector was killed with nothing in flight";
    collect = run(collectArgs);
    collectOutput.clear();
    EXPECT_TRUE(wentPast(collectorKilled)) << why();

    // (c) One publisher dies outright and starts again from its stored position.
    Station &lcd = stations[0];
    const auto publisherKilled = killWhileFlowing(0, [&] { killOutright(*lcd.watch); });
    ASSERT_TRUE(publisherKilled[0].inFlight()) << "the publisher was killed with nothing in flight";
    lcd.startWatch();
    EXPECT_TRUE(wentPast(publisherKilled)) << why();
    EXPECT_TRUE(waitUntil([&] { return publishingStates(lcd.output()) == QStringList{"online"}; }, kWaitMs)) << lcd.output().toStdString();

    // The registrars stop growing: every archive ends equal to its registrar.
    for (Station &s : stations)
        ASSERT_TRUE(s.sim.command("grow-every 0").startsWith("ok"));
    ASSERT_TRUE(waitUntil([&] {
        for (Station &s : stations)
            if (!compareArchive(s.folder, s.sim).isEmpty())
                return false;
        return allCollected();
    }, kWaitMs)) << why();
    EXPECT_EQ(QDir(collectDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({lcd.device(), stations[1].device()}));

    // Every command reads collected data: verify finds each collected archive sound, and each
    // station's archive with its publish position beside the processes is sound too.
    for (Station &s : stations)
        for (const QString &dir : QStringList{collected(s), s.folder.path()}) {
            QProcess verify;
            verify.start(cliPath(), {"--dir", dir, "verify"});
            ASSERT_TRUE(verify.waitForFinished(kWaitMs));
            EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString();
        }

    for (Station &s : stations) {
        stop(*s.watch);
        EXPECT_EQ(s.watch->exitCode(), 0) << s.watch->readAllStandardError().toStdString();
    }
    stop(*collect);
    EXPECT_EQ(collect->exitCode(), 0) << collect->readAllStandardError().toStdString();

    // The independent subscriber saw each process's every reading with the registrar's values.
    stop(sub);
    subOutput += sub.readAllStandardOutput();
    const QList<QByteArray> lines = subOutput.split('\n');
    for (Station &s : stations)
        EXPECT_EQ(wrongOrUnseen(lines, QStringLiteral("fleet"), s.device(), s.folder.file("Data/")).mid(0, 10).join('\n').toStdString(), "");
}

// What the command line says for a broker it cannot use: each case ends the collector with exit
// code 1 (or 2 for a bad line) and one clear line, and nothing is collected.
TEST(PublishFleet, CollectRefusesWhatItCannotUse)
{
    TempFolder t;
    TestBroker broker(t.file("broker"), QStringLiteral("collector"), QStringLiteral("right"));
    ASSERT_TRUE(broker.start());
    const QString wrong = t.write("wrong.cred", "collector\nwrong\n");
    QFile::setPermissions(wrong, QFile::ReadOwner | QFile::WriteOwner);
    const QString open = t.write("open.cred", "collector\nright\n");
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const struct
    {
        QStringList args;
        int code;
        const char *says;
    } cases[] = {
        {{"--broker", broker.url(), "--credentials", wrong}, 1, "the broker refused the connection (Connection Refused: not authorised.)"},
        {{"--broker", broker.url(), "--credentials", open}, 1, "can be read by others"},
        {{"--broker", "http://127.0.0.1/x"}, 2, "is not mqtt://HOST[:PORT]/PREFIX"},
        {{"--broker", "mqtts://127.0.0.1/x"}, 2, "needs --ca FILE"},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.start(cliPath(), QStringList{"--dir", t.file("collected"), "collect"} + c.args);
        ASSERT_TRUE(p.waitForFinished(kWaitMs)) << c.says;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.code) << c.says;
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
        EXPECT_FALSE(err.contains("right")) << "a password never reaches the output";
    }
    EXPECT_TRUE(QDir(t.file("collected")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
