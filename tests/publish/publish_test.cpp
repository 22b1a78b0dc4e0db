// Publishing and collecting through a real broker (the distribution's mosquitto, started by
// each test on a free loopback port): the collected archive equals the source, the position
// advances only on the broker's acknowledgement and survives an outage, a rewritten pair sends
// only what changed, and bad input (no broker, wrong credentials, broken or forged messages)
// ends in clear reasons with nothing written wrongly.
#include "archivemaker.h"
#include "broker.h"
#include "listener.h"
#include "tempdir.h"
#include "waituntil.h"

#include "archive/archive.h"
#include "archive/procfile.h"
#include "archive/processlist.h"
#include "archive/archiveevents.h"
#include "archive/prockeys.h"
#include "publish/collector.h"
#include "publish/mqttclient.h"
#include "publish/position.h"
#include "publish/publisher.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <mutex>

using namespace publish;

namespace {

constexpr int kWaitMs = 20000;
const QString kDevice = QStringLiteral("LCD050319");

class PublishChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(source());
        m_broker = std::make_unique<TestBroker>(dir.path() + QStringLiteral("broker"));
        ASSERT_TRUE(m_broker->start()) << qPrintable(m_broker->log());
    }

    QString source() const { return dir.path() + QStringLiteral("station/Data/"); }
    QString collectDir() const { return dir.path() + QStringLiteral("collected/"); }
    QString collected() const { return collectDir() + kDevice + QStringLiteral("/Data/"); }
    BrokerOptions broker() const
    {
        BrokerOptions b;
        b.url = *parseBrokerUrl(m_broker->url(), nullptr);
        return b;
    }
    std::unique_ptr<Publisher> publisher(int batch = 64)
    {
        auto p = std::make_unique<Publisher>(PublisherOptions{broker(), source(), kDevice, QStringLiteral("test 1.0"), batch});
        QString error;
        EXPECT_TRUE(p->start(&error)) << qPrintable(error);
        return p;
    }
    std::unique_ptr<Collector> collector()
    {
        auto c = std::make_unique<Collector>(CollectorOptions{broker(), collectDir(), QStringLiteral("collector")});
        QString error;
        EXPECT_TRUE(c->start(&error)) << qPrintable(error);
        return c;
    }

    // Every process of the source is in the collected archive: its readings byte for byte and
    // the keys that describe them. The first difference in `why`.
    bool sameArchives(QString *why = nullptr) const
    {
        const QStringList names = QDir(source()).entryList({QStringLiteral("*.ini")}, QDir::Files);
        auto differs = [why](const QString &text) {
            if (why)
                *why = text;
            return false;
        };
        if (names.isEmpty())
            return differs(QStringLiteral("no source"));
        for (const QString &ini : names) {
            const QString bin = archive::readingsPath(ini);
            if (testarchive::readFile(source() + bin) != testarchive::readFile(collected() + bin))
                return differs(bin + QStringLiteral(" differs"));
            const QStringList a = testarchive::describingKeys(source() + ini), b = testarchive::describingKeys(collected() + ini);
            if (a != b)
                return differs(ini + QStringLiteral(": ") + a.join(' ') + QStringLiteral(" | ") + b.join(' '));
        }
        return true;
    }
    bool waitSame()
    {
        QString why;
        const bool same = waitUntil([&] { return sameArchives(&why); }, kWaitMs);
        if (!same)
            ADD_FAILURE() << qPrintable(why);
        return same;
    }
    qint64 storedPosition(const QString &process) const
    {
        const Position p = decodePosition(archive::Archive(source()).readPublishPosition(kDevice));
        const auto it = p.processes.find(process);
        return it == p.processes.end() ? 0 : it->second.count;
    }

    TempFolder dir;
    std::unique_ptr<TestBroker> m_broker;
};

} // namespace

TEST_F(PublishChain, CollectedArchiveEqualsTheSourceAsItGrowsAndEnds)
{
    testarchive::Spec finished;
    finished.readings = 700;
    testarchive::Spec growing;
    growing.start = {26, 12, 14, 12, 0, 0};
    growing.recording = true;
    growing.readings = 50;
    growing.seed = 2;
    ASSERT_FALSE(testarchive::write(source(), finished).isEmpty());
    const QString base = testarchive::write(source(), growing);
    ASSERT_FALSE(base.isEmpty());
    Listener listener(broker(), QStringLiteral("test/#"));
    ASSERT_TRUE(listener.waitConnected());
    auto c = collector();
    auto p = publisher();
    ASSERT_TRUE(waitSame());

    // Readings appended by a download are followed.
    ASSERT_TRUE(testarchive::append(base, growing, 50, 130));
    growing.readings = 180;
    ASSERT_TRUE(waitSame());

    // The process ends: the pair is written anew with the same readings and a stop. Only the
    // parameters travel (a batch of no readings), nothing is sent again.
    const qsizetype before = listener.firsts(QStringLiteral("261214_1200")).size();
    growing.recording = false;
    ASSERT_EQ(testarchive::write(source(), growing), base);
    ASSERT_TRUE(waitSame());
    EXPECT_TRUE(testarchive::describingKeys(collected() + QStringLiteral("261214_1200.ini")).contains(QStringLiteral("StopTime=12:29:50")));
    const QList<qint64> after = listener.firsts(QStringLiteral("261214_1200")).mid(before);
    EXPECT_EQ(after, QList<qint64>{180});

    // The status, the process list (retained) and the collected pairs readable as pairs.
    bool online = false, listed = false;
    for (const auto &[topic, payload] : listener.messages()) {
        online |= topic == QStringLiteral("test/LCD050319/status") && payload.contains("\"online\"") && payload.contains("test 1.0");
        listed |= topic == QStringLiteral("test/LCD050319/processes") && payload.contains("261214_1030") && payload.contains("261214_1200");
    }
    EXPECT_TRUE(online);
    EXPECT_TRUE(listed);
    EXPECT_EQ(archive::listProcesses(collected()).fileNames, archive::listProcesses(source()).fileNames);

    // A clean stop says "offline".
    p.reset();
    EXPECT_TRUE(waitUntil([&] {
        const auto m = listener.messages();
        return !m.isEmpty() && m.last().first == QStringLiteral("test/LCD050319/status") && m.last().second.contains("\"offline\"");
    }, kWaitMs));
}

TEST_F(PublishChain, RewrittenPairSendsOnlyWhatChanged)
{
    testarchive::Spec spec;
    spec.readings = 3 * int(kMark) + 100;
    const QString base = testarchive::write(source(), spec);
    Listener listener(broker(), QStringLiteral("test/+/+/readings"));
    ASSERT_TRUE(listener.waitConnected());
    auto c = collector();
    auto p = publisher(1000);
    ASSERT_TRUE(waitSame());
    const qsizetype before = listener.firsts(QStringLiteral("261214_1030")).size();

    // A full re-read writes the same readings again: nothing is sent.
    ASSERT_EQ(testarchive::write(source(), spec), base);
    // ... and then one reading in the third block of marks changes: sent again from that mark.
    testarchive::Spec changed = spec;
    changed.seed = 1;
    QByteArray records = testarchive::records(spec, 0, spec.readings);
    records[qsizetype(2 * kMark + 7) * 12] = char(records[qsizetype(2 * kMark + 7) * 12] ^ 0x01);
    {
        archive::ProcessSource s{spec.start, false, spec.periodCode, spec.number, 3, testarchive::defaultAdapters()};
        const auto w = archive::Archive(archive::dataFolderOf(base)).writer(base, s);
        ASSERT_TRUE(w->writeParams(spec.readings) && w->createReadings() && w->writeReadings(records.constData(), records.size()) && w->commit(0));
    }
    ASSERT_TRUE(waitUntil([&] { return testarchive::readFile(collected() + "261214_1030.bin") == records; }, kWaitMs));
    ASSERT_TRUE(waitSame());
    const QList<qint64> sent = listener.firsts(QStringLiteral("261214_1030")).mid(before);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), 2 * kMark) << "sent again from the mark before the change, not from the start";
    for (qint64 first : sent)
        EXPECT_GE(first, 2 * kMark);
}

TEST_F(PublishChain, BrokerOutageResumesFromTheStoredPosition)
{
    testarchive::Spec spec;
    spec.readings = 3000;
    testarchive::write(source(), spec);
    auto p = publisher(20);
    QList<qint64> advances;
    QObject::connect(p.get(), &Publisher::advanced, [&](const QString &, qint64 count) { advances << count; });
    QList<LinkState> states;
    QObject::connect(p.get(), &Publisher::stateChanged, [&](LinkState s, const QString &) { states << s; });
    ASSERT_TRUE(waitUntil([&] { return advances.size() >= 10; }, kWaitMs));

    m_broker->kill();
    ASSERT_TRUE(waitUntil([&] { return states.contains(LinkState::Down); }, kWaitMs));
    const qint64 stored = storedPosition(QStringLiteral("261214_1030"));
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, spec.readings);
    EXPECT_EQ(stored % 20, 0) << "the position moves by acknowledged batches only";
    const qsizetype cut = advances.size();
    EXPECT_EQ(advances.last(), stored);

    ASSERT_TRUE(m_broker->start());
    ASSERT_TRUE(waitUntil([&] { return storedPosition(QStringLiteral("261214_1030")) == spec.readings; }, kWaitMs));
    // Resumed at the stored position: acknowledged readings are not sent again.
    QStringList seen;
    for (qint64 a : advances)
        seen << QString::number(a);
    ASSERT_GT(advances.size(), cut);
    EXPECT_EQ(advances[cut], stored + 20) << qPrintable(seen.join(' '));
    for (qsizetype i = cut + 1; i < advances.size(); ++i)
        EXPECT_EQ(advances[i], advances[i - 1] + 20) << qPrintable(seen.join(' '));
    // Each change of state once: down once while the broker was away, online once after it.
    QStringList changes;
    for (LinkState s : states)
        changes << QString::number(int(s));
    EXPECT_EQ(states.count(LinkState::Down), 1) << qPrintable(changes.join(' '));
    EXPECT_EQ(states.count(LinkState::Online), 2) << qPrintable(changes.join(' '));
}

TEST_F(PublishChain, NoReadingLostWhenTheBrokerDiesMidway)
{
    testarchive::Spec spec;
    spec.readings = 5000;
    testarchive::write(source(), spec);
    auto c = collector();
    auto p = publisher(50);
    QSignalSpy advanced(p.get(), &Publisher::advanced);
    ASSERT_TRUE(waitUntil([&] { return advanced.size() >= 5; }, kWaitMs));
    m_broker->kill(); // what it held for the collector is gone with it
    ASSERT_TRUE(m_broker->start());
    // The collector asks for what it lacks; duplicates are skipped.
    ASSERT_TRUE(waitSame());
}

// The broker dies holding the last batches for a collector that is away: no later batch comes
// to show the gap, yet the collector learns from the device's list what it lacks and asks.
TEST_F(PublishChain, ReadingsLostWithTheBrokerAreAskedForWhenNothingFollowsThem)
{
    testarchive::Spec spec;
    spec.readings = 300;
    testarchive::write(source(), spec);
    {
        auto c = collector(); // its session at the broker exists from here on
        QSignalSpy online(c.get(), &Collector::stateChanged);
        ASSERT_TRUE(waitUntil([&] { return !online.isEmpty(); }, kWaitMs));
    }
    auto p = publisher(100);
    ASSERT_TRUE(waitUntil([&] { return storedPosition(QStringLiteral("261214_1030")) == spec.readings; }, kWaitMs));
    m_broker->kill(); // with all it queued for the collector
    ASSERT_TRUE(m_broker->start());
    auto c = collector();
    ASSERT_TRUE(waitSame());
}

// A collector killed after it took the last batch from the broker and before it wrote it: its
// session is kept and nothing is queued for it, yet at its next connection it is told the
// device's list again and asks for what its archive lacks. (The pair is removed here, which
// leaves the archive as that kill leaves it, without a race to win.)
TEST_F(PublishChain, ReadingsTakenButNotWrittenAreAskedForAtTheNextConnection)
{
    testarchive::Spec spec;
    spec.readings = 300;
    testarchive::write(source(), spec);
    auto p = publisher(100);
    auto c = collector();
    ASSERT_TRUE(waitSame());
    c.reset();
    ASSERT_TRUE(QFile::remove(collected() + QStringLiteral("261214_1030.bin")));
    ASSERT_TRUE(QFile::remove(collected() + QStringLiteral("261214_1030.ini")));
    c = collector();
    ASSERT_TRUE(waitSame());
}

TEST_F(PublishChain, NoBrokerIsSaidOnceAndPublishingBeginsWhenItComes)
{
    m_broker->kill();
    testarchive::Spec spec;
    testarchive::write(source(), spec);
    auto p = publisher();
    QList<QPair<LinkState, QString>> states;
    QObject::connect(p.get(), &Publisher::stateChanged, [&](LinkState s, const QString &why) { states.append({s, why}); });
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, kWaitMs));
    EXPECT_EQ(states[0].first, LinkState::Down);
    EXPECT_FALSE(states[0].second.isEmpty());
    EXPECT_FALSE(QFile::exists(source() + archive::Archive::publishPositionName(kDevice)));
    // Retries meanwhile say nothing new.
    ASSERT_TRUE(m_broker->start());
    ASSERT_TRUE(waitUntil([&] { return storedPosition(QStringLiteral("261214_1030")) == spec.readings; }, kWaitMs));
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[1].first, LinkState::Online);
}

TEST(PublishCredentials, WrongPasswordIsRefusedRightOneConnects)
{
    TempFolder dir;
    TestBroker broker(dir.path() + QStringLiteral("broker"), QStringLiteral("station"), QStringLiteral("right"));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    QDir().mkpath(dir.path() + QStringLiteral("Data"));
    for (const auto &[password, expected] : {std::pair{QStringLiteral("wrong"), LinkState::Refused}, std::pair{QStringLiteral("right"), LinkState::Online}}) {
        BrokerOptions b;
        b.url = *parseBrokerUrl(broker.url(), nullptr);
        b.credentials = Credentials{QStringLiteral("station"), password};
        Publisher p(PublisherOptions{b, dir.path() + QStringLiteral("Data/"), kDevice, QString(), 10});
        QList<QPair<LinkState, QString>> states;
        QObject::connect(&p, &Publisher::stateChanged, [&](LinkState s, const QString &why) { states.append({s, why}); });
        ASSERT_TRUE(p.start(nullptr));
        ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, kWaitMs));
        EXPECT_EQ(states[0].first, expected) << qPrintable(states[0].second);
        if (expected == LinkState::Refused) {
            EXPECT_TRUE(states[0].second.contains(QStringLiteral("not authorised"))) << qPrintable(states[0].second);
            EXPECT_FALSE(states[0].second.contains(password));
            // Tried again and refused again: said once, not at every attempt.
            EXPECT_FALSE(waitUntil([&] { return states.size() > 1; }, 2500)) << int(states.last().first);
        }
    }
}

TEST(PublishTls, BrokerCertificateSignedByTheGivenAuthorityOnly)
{
    TempFolder dir;
    TestBroker broker(dir.path() + QStringLiteral("broker"), QStringLiteral("station"), QStringLiteral("right"), true);
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    QDir().mkpath(dir.path() + QStringLiteral("Data"));
    testarchive::Spec spec;
    testarchive::write(dir.path() + QStringLiteral("Data/"), spec);
    const QString stranger = TestBroker::otherCa(dir.path() + QStringLiteral("other"));
    for (const auto &[ca, expected] : {std::pair{stranger, LinkState::Down}, std::pair{broker.caFile(), LinkState::Online}}) {
        BrokerOptions b;
        b.url = *parseBrokerUrl(broker.url(), nullptr);
        ASSERT_TRUE(b.url.tls);
        b.caFile = ca;
        b.credentials = Credentials{QStringLiteral("station"), QStringLiteral("right")};
        Publisher p(PublisherOptions{b, dir.path() + QStringLiteral("Data/"), kDevice, QString(), 10});
        QList<LinkState> states;
        qint64 advancedTo = 0;
        QObject::connect(&p, &Publisher::stateChanged, [&](LinkState s, const QString &) { states << s; });
        QObject::connect(&p, &Publisher::advanced, [&](const QString &, qint64 count) { advancedTo = count; });
        ASSERT_TRUE(p.start(nullptr));
        ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, kWaitMs));
        EXPECT_EQ(states[0], expected) << qPrintable(ca);
        if (expected == LinkState::Online) {
            EXPECT_TRUE(waitUntil([&] { return advancedTo == spec.readings; }, kWaitMs));
        }
    }
}

TEST_F(PublishChain, BrokenAndForgedMessagesWriteNothing)
{
    testarchive::Spec spec;
    spec.readings = 40;
    testarchive::write(source(), spec);
    auto c = collector();
    QStringList problems;
    QObject::connect(c.get(), &Collector::problem, [&](const QString &text) { problems << text; });

    MqttClient forger(ClientOptions{broker(), QStringLiteral("forger"), false, {}, {}, true});
    bool up = false;
    QObject::connect(&forger, &MqttClient::connected, &forger, [&] { up = true; });
    ASSERT_TRUE(forger.start(nullptr));
    ASSERT_TRUE(waitUntil([&] { return up; }, kWaitMs));

    Batch far;
    far.device = kDevice;
    far.process = *readProcessInfo(source() + QStringLiteral("261214_1030.ini"));
    far.first = 30;
    far.records = testarchive::records(spec, 30, 10);
    const struct
    {
        const char *topic;
        QByteArray payload;
        const char *reason;
    } cases[] = {
        {"test/LCD050319/261214_1030/readings", "{not json", "not a JSON object"},
        {"test/LCD050319/261214_1030/readings", QByteArray(encodeBatch(far, units::Choice())).replace("\"first\":30", "\"first\":3000000"), "lie beyond"},
        {"test/OTHER/261214_1030/readings", encodeBatch(far, units::Choice()), "differs from the topic"},
        {"test/LCD050319/processes", "{not json", "test/LCD050319/processes: refused: the message is not a JSON object"},
        {"test/LCD050319/processes", encodeProcesses(QStringLiteral("OTHER"), {far.process}), "differs from the topic"},
        // A batch ahead of what is held waits and asks the publisher, which is not there.
        {"test/LCD050319/261214_1030/readings", encodeBatch(far, units::Choice()), "readings from 31 on wait: 0 are collected"},
    };
    // The collector answers once its subscription is in place: the first message is sent again
    // until it does.
    ASSERT_TRUE(waitUntil([&] {
        problems.clear();
        forger.publish(QStringLiteral("test/LCD050319/261214_1030/readings"), "{not json", false);
        return waitUntil([&] { return !problems.isEmpty(); }, 500);
    }, kWaitMs));
    for (const auto &k : cases) {
        problems.clear();
        ASSERT_GE(forger.publish(QString::fromLatin1(k.topic), k.payload, false), 0);
        ASSERT_TRUE(waitUntil([&] { return !problems.isEmpty(); }, kWaitMs)) << k.reason;
        EXPECT_TRUE(problems[0].contains(QLatin1String(k.reason))) << qPrintable(problems[0]);
    }
    EXPECT_TRUE(QDir(collected()).entryList({QStringLiteral("*.ini"), QStringLiteral("*.bin")}, QDir::Files).isEmpty());
    EXPECT_FALSE(QDir(collectDir() + QStringLiteral("OTHER")).exists());

    // The publisher, once there, fills the gap: the waiting batch is used, nothing twice.
    auto p = publisher(10);
    ASSERT_TRUE(waitSame());
}
