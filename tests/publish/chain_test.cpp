// The whole chain as a fleet runs it: the simulated registrar, zarvo-cli download --watch
// --publish, zarvo-cli collect and an independent mosquitto_sub, with the publisher killed
// (SIGKILL) and the collector stopped along the way. The collected archive ends equal to the
// station's, and the independent subscriber saw every process's readings.
#include "broker.h"
#include "harness.h"
#include "waituntil.h"

#include "archive/procfile.h"
#include "archive/prockeys.h"
#include "base/inifile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 30000;

QString cliPath() { return qEnvironmentVariable("ZARVO_BIN") + QStringLiteral("/zarvo-cli"); }
QString scenario(const char *name) { return qEnvironmentVariable("ZARVO_SOURCE") + QStringLiteral("/tools/regsim/scenarios/") + name; }

// The station's processes in the collected folder: readings byte for byte and the keys that
// describe them. Empty when equal, else the first difference.
QString compareCollected(const QString &station, const QString &collected)
{
    const QStringList names = QDir(station).entryList({QStringLiteral("*.ini")}, QDir::Files);
    if (names.isEmpty())
        return QStringLiteral("the station holds nothing");
    for (const QString &ini : names) {
        const QString bin = archive::readingsPath(ini);
        QFile a(station + bin), b(collected + bin);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            return bin + QStringLiteral(" differs");
        const IniFile x(station + ini), y(collected + ini);
        for (const QString &key : x.readSection(archive::key::ProcParam))
            if (x.readString(archive::key::ProcParam, key) != y.readString(archive::key::ProcParam, key))
                return ini + QStringLiteral(": ") + key + QStringLiteral(" differs");
    }
    return QString();
}

void stop(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, kWaitMs);
}

} // namespace

TEST(PublishFleet, WatchPublishCollectAndAnIndependentSubscriber)
{
    TempFolder t;
    QDir().mkpath(t.file("Data"));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    Simulator sim;
    ASSERT_TRUE(sim.start(scenario("recording-tft.json"), t.file("ttySIM"), t.file("sim.sock")));
    TestBroker broker(t.file("broker"));
    ASSERT_TRUE(broker.start());
    const QString url = broker.url(QStringLiteral("fleet"));

    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-v", "-t", "fleet/#"});
    ASSERT_TRUE(sub.waitForStarted());

    const QString collectDir = t.file("collected");
    auto collect = std::make_unique<QProcess>();
    collect->start(cliPath(), {"--dir", collectDir, "collect", "--broker", url});
    ASSERT_TRUE(collect->waitForStarted());
    auto watch = std::make_unique<QProcess>();
    const QStringList watchArgs = {"--dir", t.path(), "download", "--watch", "--interval", "2", "--publish", url};
    watch->start(cliPath(), watchArgs);
    ASSERT_TRUE(watch->waitForStarted());

    QString collected;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList devices = QDir(collectDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        collected = devices.isEmpty() ? QString() : collectDir + '/' + devices[0] + QStringLiteral("/Data/");
        return !collected.isEmpty() && compareCollected(t.file("Data/"), collected).isEmpty();
    }, kWaitMs)) << compareCollected(t.file("Data/"), collected).toStdString()
                 << QString::fromUtf8(watch->readAllStandardOutput() + watch->readAllStandardError()).toStdString();

    // The registrar records on; the publisher is killed outright and started again.
    ASSERT_TRUE(sim.command("grow 7").startsWith("ok"));
    ::kill(pid_t(watch->processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return watch->state() == QProcess::NotRunning; }, kWaitMs));
    const QByteArray firstOut = watch->readAllStandardOutput();
    EXPECT_EQ(firstOut.count("publishing to 127.0.0.1:"), 1) << firstOut.toStdString();
    EXPECT_TRUE(firstOut.contains(": online")) << firstOut.toStdString();
    watch = std::make_unique<QProcess>();
    watch->start(cliPath(), watchArgs);
    ASSERT_TRUE(watch->waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return compareCollected(t.file("Data/"), collected).isEmpty(); }, kWaitMs))
        << compareCollected(t.file("Data/"), collected).toStdString();

    // The collector stops; what is published meanwhile waits for it at the broker.
    stop(*collect);
    EXPECT_EQ(collect->exitCode(), 0) << collect->readAllStandardError().toStdString();
    ASSERT_TRUE(sim.command("grow 5").startsWith("ok"));
    const QString recording = t.file("Data/") + QDir(t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name).last();
    const int before = IniFile(recording).readInteger("ProcParam", "Point", -1);
    ASSERT_TRUE(waitUntil([&] { return IniFile(recording).readInteger("ProcParam", "Point", -1) >= before + 5; }, kWaitMs));
    collect = std::make_unique<QProcess>();
    collect->start(cliPath(), {"--dir", collectDir, "collect", "--broker", url});
    ASSERT_TRUE(collect->waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return compareCollected(t.file("Data/"), collected).isEmpty(); }, kWaitMs))
        << compareCollected(t.file("Data/"), collected).toStdString();

    // Every command reads collected data: verify finds a sound archive there, and the
    // station's archive with its publish position beside the processes is sound too.
    for (const QString &dir : {QDir(collected + "..").absolutePath(), t.path()}) {
        QProcess verify;
        verify.start(cliPath(), {"--dir", dir, "verify"});
        ASSERT_TRUE(verify.waitForFinished(kWaitMs));
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString();
    }
    EXPECT_FALSE(QDir(t.file("Data")).entryList({".publish-*"}, QDir::Files | QDir::Hidden).isEmpty());

    stop(*watch);
    stop(*collect);
    EXPECT_EQ(watch->exitCode(), 0);
    // The independent subscriber saw each process's every reading, with the station's values.
    stop(sub);
    std::map<QString, std::set<qint64>> seen;
    for (const QByteArray &line : sub.readAllStandardOutput().split('\n')) {
        const QByteArray topic = line.left(line.indexOf(' '));
        if (!topic.endsWith("/readings"))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
        for (int i = 0; i < o["count"].toInt(); ++i)
            seen[o["process"].toObject()["name"].toString()].insert(qint64(o["first"].toDouble()) + i);
    }
    for (const QString &ini : QDir(t.file("Data")).entryList({"*.ini"}, QDir::Files)) {
        const int point = IniFile(t.file("Data/" + ini)).readInteger("ProcParam", "Point", -1);
        EXPECT_EQ(qint64(seen[ini.chopped(4)].size()), point) << ini.toStdString();
    }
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
