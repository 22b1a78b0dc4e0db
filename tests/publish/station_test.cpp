// The station's publishing on the simulated registrar and a real broker: what the station
// downloads reaches a subscriber, the per-reading check's lines go out under ".../warnings",
// a change of broker starts publishing again there, and the station's end says "offline".
// Also the checks both programs make of the broker's settings.
#include "broker.h"
#include "harness.h"
#include "listener.h"

#include "archive/archive.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "bounds/rowcheck.h"
#include "link/devicelink.h"
#include "publish/position.h"
#include "station/publishing.h"
#include "station/station.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include <map>
#include <set>
#include <gtest/gtest.h>

namespace {

// Upper bound for each waitUntil poll; a download gets its own 120000 ms cap in download().
constexpr int kWaitMs = 30000;

// Station UI that does nothing except keep the last lamp set so lamp() can return it, and answer
// askRetry with false so a failed step is never retried.
class QuietUi : public station::StationUi
{
public:
    void showLinkStatus(const QString &) override {}
    void generalStatus(const QString &) override {}
    void setPortText(const QString &) override {}
    void setLamp(devlink::Lamp l) override { m_lamp = l; }
    devlink::Lamp lamp() const override { return m_lamp; }
    void abortProgram(int) override {}
    void InitProgress(int) override {}
    void SetProgress(int) override {}
    void AddProgress(int) override {}
    void hideProgress() override {}
    void EndDataRead() override {}
    void setLinkPanel(const QString &) override {}
    void lampIdle() override {}
    void processListChanged() override {}
    bool askRetry(const QString &) override { return false; }
    void reportFailure(const QString &) override {}
    void downloadStarting() override {}

private:
    devlink::Lamp m_lamp = devlink::Lamp::ButtonFace;
};

// Gathers each warning line's text in the order the per-reading check reports it, so a test can
// match line i against the i-th warning the broker received.
class CollectedLines : public bounds::RowWarnings
{
public:
    void addLine(const bounds::WarningLine &line) override { lines << line.text; }
    void rowChecked(int) override {}
    QStringList lines;
};

// Options for a plain connection to the loopback address on the given test broker's port, with
// `prefix` as the first level of every topic; no credentials are set.
publish::BrokerOptions brokerAt(const TestBroker &broker, const QString &prefix)
{
    publish::BrokerOptions o;
    o.url = {false, QStringLiteral("127.0.0.1"), broker.port(), prefix};
    return o;
}

class StationPublishing : public ::testing::Test
{
protected:
    // Order matters: language and program folder come first because the station reads Zarvo32.ini
    // and Config/ from that folder, and the simulator must be running before the ini is written,
    // since COM7 is its link. Returns false only when the simulator fails to start.
    bool connect()
    {
        lang::set(lang::English);
        paths::setProgramFolder(t.path());
        QDir().mkpath(t.file("Data"));
        QDir().mkpath(t.file("Config"));
        const QString scenario = qEnvironmentVariable("ZARVO_SOURCE") + QStringLiteral("/tools/regsim/scenarios/recording-tft.json");
        if (!sim.start(scenario, t.file("ttySIM"), t.file("sim.sock")))
            return false;
        // Port scanning and clock synchronisation are turned off, so the station talks only to
        // COM7, the simulator.
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
        // Sensor 1 of the recording process is below 30 in every reading.
        t.write("Config/Alarm.ini", "[Global]\r\nEnable=Yes\r\n[Min]\r\nA1D1_Val=30\r\nA1D1_On=Yes\r\n");
        ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
        // The station holds the ui and the ini by reference; both must outlive it, which TearDown
        // ensures by resetting st before ini.
        st = std::make_unique<station::Station>(ui, *ini, station::Station::Options{t.path(), false, QStringLiteral("test 1")});
        st->setReadingWarnings(&lines);
        // Connected before any broker is set, so every state change from the first one lands in
        // `states`, in order.
        QObject::connect(&st->publishing(), &station::Publishing::stateChanged,
                         [this](publish::LinkState s, const QString &text) { states.push_back({s, text}); });
        QObject::connect(&st->publishing(), &station::Publishing::problem, [this](const QString &text) { problems << text; });
        return true;
    }
    // True only when the download started, ended and was not interrupted; if the 120 s timer stops
    // the loop first, the download has not ended and the result is false.
    bool download()
    {
        QEventLoop loop;
        // Connected before the download starts, so its end signal can stop the loop.
        QObject::connect(st.get(), &station::Station::downloadEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (!st->download())
            return false;
        loop.exec();
        return st->lastDownload().ended && !st->lastDownload().interrupted();
    }
    int onlineStates() const
    {
        return int(std::count_if(states.begin(), states.end(), [](const auto &s) { return s.first == publish::LinkState::Online; }));
    }
    // Empty when the listener saw every reading of every process of the archive from `from`
    // on, else the first process it did not.
    QString missing(Listener &listener, qint64 from = 0)
    {
        // Process name to the reading indexes seen; a message with first=10 and count=3 adds 10,
        // 11 and 12.
        std::map<QString, std::set<qint64>> seen;
        for (const QJsonObject &o : listener.objects(QStringLiteral("/readings")))
            for (int i = 0; i < o["count"].toInt(); ++i)
                seen[o["process"].toObject()["name"].toString()].insert(qint64(o["first"].toDouble()) + i);
        // Each .ini in Data is one downloaded process; readings from `from` up to Point-1 must all
        // be seen, and a missing Point (-1) checks nothing for that process.
        const QStringList names = QDir(t.file("Data")).entryList({QStringLiteral("*.ini")}, QDir::Files);
        if (names.isEmpty())
            return QStringLiteral("no process downloaded");
        for (const QString &ini : names) {
            const qint64 point = IniFile(t.file("Data/" + ini)).readInteger("ProcParam", "Point", -1);
            for (qint64 i = from; i < point; ++i)
                if (!seen[ini.chopped(4)].count(i))
                    return ini + QStringLiteral(" reading %1").arg(i);
        }
        return QString();
    }
    // The broker acknowledged every reading of the process (the stored position says so).
    bool acknowledged(const QString &process)
    {
        // Decodes the publish position the archive stored for the publishing device; a process
        // absent from it, or with a count short of its Point, is not acknowledged.
        const publish::Position p = publish::decodePosition(archive::Archive(t.file("Data/")).readPublishPosition(st->publishing().device()));
        const auto it = p.processes.find(process);
        return it != p.processes.end()
               && it->second.count == IniFile(t.file("Data/" + process + ".ini")).readInteger("ProcParam", "Point", -1);
    }
    // State of the latest /status message, or an empty string while none has arrived.
    static QString lastState(Listener &listener)
    {
        const QList<QJsonObject> status = listener.objects(QStringLiteral("/status"));
        return status.isEmpty() ? QString() : status.last()["state"].toString();
    }
    void TearDown() override
    {
        // Destroying the station first lets it publish "offline" while the ini it refers to still
        // exists.
        st.reset();
        ini.reset();
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the simulator and
    // the station using it.
    TempFolder t;
    Simulator sim;
    ScriptedPrompter prompter;
    QuietUi ui;
    CollectedLines lines;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<station::Station> st;
    std::vector<std::pair<publish::LinkState, QString>> states;
    QStringList problems;
};

} // namespace

TEST_F(StationPublishing, PublishesWhatItDownloadsWarnsRestartsOnANewBrokerAndEndsOffline)
{
    TestBroker first(t.file("first")), second(t.file("second"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    Listener atFirst(brokerAt(first, "lab"), QStringLiteral("lab/#"));
    Listener atSecond(brokerAt(second, "hall"), QStringLiteral("hall/#"), QStringLiteral("listener2"));
    ASSERT_TRUE(atFirst.waitConnected());
    ASSERT_TRUE(atSecond.waitConnected());
    ASSERT_TRUE(connect());

    // Set before the registrar is known: publishing begins once it answers, as that id.
    st->publishing().setBroker(brokerAt(first, "lab"));
    // No registrar has answered yet, so there is no device id to publish as.
    EXPECT_FALSE(st->publishing().running());
    // Finds the registrar on COM7; its answer supplies the device id that starts publishing.
    st->link().startupPortCheck();
    ASSERT_TRUE(waitUntil([&] { return st->link().state().connected(); }, kWaitMs));
    const QString device = st->link().state().deviceId();
    ASSERT_FALSE(device.isEmpty());
    // Exactly one Online state; the broker's log is printed if it never comes.
    ASSERT_TRUE(waitUntil([&] { return onlineStates() == 1; }, kWaitMs)) << first.log().toStdString();
    EXPECT_EQ(states.back().second, QStringLiteral("publishing to 127.0.0.1:%1: online").arg(first.port()));
    EXPECT_EQ(st->publishing().device(), device);

    ASSERT_TRUE(download());
    EXPECT_TRUE(waitUntil([&] { return missing(atFirst).isEmpty(); }, kWaitMs)) << missing(atFirst).toStdString();
    // Topics are built as prefix/device/..., here lab/<device>/.
    EXPECT_TRUE(atFirst.messages().first().first.startsWith("lab/" + device + "/"));

    // Rows appended to the recording process are checked; each line goes out with its process.
    ASSERT_TRUE(sim.command("grow 3").startsWith("ok"));
    // Each of the three new rows has sensor 1 below the Min of 30, so the check yields one line
    // per row.
    ASSERT_TRUE(download());
    ASSERT_EQ(lines.lines.size(), 3);
    ASSERT_TRUE(waitUntil([&] { return atFirst.objects("/warnings").size() == 3; }, kWaitMs));
    // The recording process is taken as the last .ini in name order.
    const QString recording = QDir(t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name).last().chopped(4);
    const QList<QJsonObject> warnings = atFirst.objects(device + "/warnings");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(warnings[i]["text"].toString(), lines.lines[i]);
        EXPECT_EQ(warnings[i]["kind"].toString(), "below");
        EXPECT_EQ(warnings[i]["process"].toString(), recording);
    }
    EXPECT_TRUE(waitUntil([&] { return missing(atFirst).isEmpty(); }, kWaitMs)) << missing(atFirst).toStdString();
    // The second download publishes more readings but must not report Online again.
    EXPECT_EQ(onlineStates(), 1) << "a state is reported once per change";

    // Another broker: the first hears "offline", the second gets what comes from now on.
    ASSERT_TRUE(waitUntil([&] { return acknowledged(recording); }, kWaitMs));
    const qint64 before = IniFile(t.file("Data/" + recording + ".ini")).readInteger("ProcParam", "Point", -1);
    st->publishing().setBroker(brokerAt(second, "hall"));
    // Switching brokers ends the first connection with a final "offline" status there.
    EXPECT_TRUE(waitUntil([&] { return lastState(atFirst) == "offline"; }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return onlineStates() == 2; }, kWaitMs)) << second.log().toStdString();
    EXPECT_EQ(states.back().second, QStringLiteral("publishing to 127.0.0.1:%1: online").arg(second.port()));
    ASSERT_TRUE(sim.command("grow 2").startsWith("ok"));
    ASSERT_TRUE(download());
    ASSERT_TRUE(waitUntil([&] { return atSecond.firsts(recording).size() > 0 && lastState(atSecond) == "online"; }, kWaitMs));
    // The second broker's first batch starts exactly at `before`: nothing acknowledged is sent
    // again and nothing is skipped.
    EXPECT_EQ(atSecond.firsts(recording).first(), before) << "published from the acknowledged position on";
    EXPECT_TRUE(atFirst.firsts(recording).size() > 0);
    // Every batch at the first broker starts below `before`, so none came after the switch.
    EXPECT_LT(atFirst.firsts(recording).last(), before) << "nothing more went to the first broker";

    // The station's end says "offline" before it lets go.
    st.reset();
    EXPECT_TRUE(waitUntil([&] { return lastState(atSecond) == "offline"; }, kWaitMs));
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// A second registrar on the same station is said once and not published; switched off,
// publishing stops saying so.
TEST_F(StationPublishing, KeepsItsRegistrarAndSaysWhenSwitchedOff)
{
    TestBroker broker(t.file("broker"));
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(connect());
    QStringList notes;
    QObject::connect(&st->publishing(), &station::Publishing::note, [&](const QString &text) { notes << text; });

    // Until publishing first ran, the latest registrar counts.
    st->publishing().follow("TFT0001");
    st->publishing().follow("TFT0002");
    st->publishing().setBroker(brokerAt(broker, "lab"));
    ASSERT_TRUE(waitUntil([&] { return onlineStates() == 1; }, kWaitMs)) << broker.log().toStdString();
    EXPECT_EQ(st->publishing().device(), "TFT0002");
    // After publishing runs, a different registrar gives a note; the repeat of the same id gives
    // no second note.
    st->publishing().follow("TFT0003");
    st->publishing().follow("TFT0003");
    EXPECT_EQ(notes, QStringList{"publishing goes on as TFT0002; registrar TFT0003 is not published"});
    EXPECT_EQ(st->publishing().device(), "TFT0002");

    // No broker stops publishing and gives a note naming the broker that was dropped.
    st->publishing().setBroker(std::nullopt);
    EXPECT_FALSE(st->publishing().running());
    EXPECT_EQ(notes.last(), QStringLiteral("publishing to 127.0.0.1:%1 is off").arg(broker.port()));
}

// Both programs check the broker's settings by these rules before anything connects.
TEST(PublishSettingsCheck, RefusesWhatCannotBeUsedAndNamesWhy)
{
    lang::set(lang::English); // the reasons are checked in their English words
    TempFolder t;
    const QString cred = t.write("user.cred", "station\nsecret\n");
    // Owner-only permissions: the accepted credentials file.
    QFile::setPermissions(cred, QFile::ReadOwner | QFile::WriteOwner);
    const QString open = t.write("open.cred", "station\nsecret\n");
    // Group read access is what makes this file refused with "can be read by others".
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString ca = t.write("ca.crt", "x");
    // A path that is never written, for the unreadable-file case.
    const QString missing = t.file("nowhere.crt");
    using station::BrokerFault;
    // Each case gives settings, the fault expected and a piece of the reason; an empty `says`
    // matches any reason, including an empty one.
    const struct
    {
        station::PublishSettings settings;
        BrokerFault fault;
        const char *says; // part of the reason
    } cases[] = {
        {{true, "mqtt://127.0.0.1:1884/lab", cred}, BrokerFault::None, ""},
        {{true, "mqtts://broker/lab", "", ca}, BrokerFault::None, ""},
        {{true, "http://broker/lab"}, BrokerFault::Url, "is not mqtt://HOST[:PORT]/PREFIX"},
        {{true, "mqtt://user:pw@broker/lab"}, BrokerFault::Url, "user name or password"},
        {{true, "mqtt://broker/lab", "", ca}, BrokerFault::TlsFilesWithoutTls, ""},
        {{true, "mqtts://broker/lab"}, BrokerFault::TlsWithoutCa, ""},
        {{true, "mqtts://broker/lab", "", ca, ca}, BrokerFault::CertWithoutKey, ""},
        {{true, "mqtts://broker/lab", "", missing}, BrokerFault::UnreadableFile, "nowhere.crt"},
        {{true, "mqtt://broker/lab", open}, BrokerFault::Credentials, "can be read by others"},
        {{true, "mqtt://broker/lab", t.file("none.cred")}, BrokerFault::Credentials, "cannot read the credentials file"},
    };
    for (const auto &c : cases) {
        publish::BrokerOptions out;
        QString reason;
        EXPECT_EQ(station::brokerOptions(c.settings, out, reason), c.fault) << c.settings.url.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.says))) << reason.toStdString();
        // No reason may echo the password read from a credentials file.
        EXPECT_FALSE(reason.contains("secret"));
    }
    publish::BrokerOptions out;
    QString reason;
    // The first accepted case again, to check what was parsed: port and prefix from the URL, user
    // and password from the file's first and second lines.
    ASSERT_EQ(station::brokerOptions(cases[0].settings, out, reason), BrokerFault::None);
    EXPECT_EQ(out.url.port, 1884);
    EXPECT_EQ(out.url.prefix, "lab");
    ASSERT_TRUE(out.credentials);
    EXPECT_EQ(out.credentials->user, "station");
    EXPECT_EQ(out.credentials->password, "secret");
}
