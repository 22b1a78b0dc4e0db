// The window's publishing: Parameters -> Publishing... stores [Publish] and refuses what cannot
// be used, staying open; the station follows the stored setting from the window's start and
// at once after OK, and the broker's state shows in the status bar and the history once.
#include "broker.h"
#include "harness.h"
#include "listener.h"
#include "programfolder.h"

#include "base/inifile.h"
#include "link/devicelink.h"
#include "shell/formmain.h"
#include "shell/publishing.h"
#include "shell/status.h"
#include "shell/statusbar.h"
#include "station/station.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 30000;

// The program folder of the main-window tests; COM7 is the simulator when one is started.
class PublishingWindow : public ProgramFolder
{
protected:
    void settings(const QString &more, const QString &port = QString())
    {
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nClockSynchroAuto=N\r\n" + more + "[Ports]\r\nAutoScan=No\r\n"
                                + (port.isEmpty() ? QString() : "COM7=" + port + "\r\n"))
                                   .toUtf8());
    }
    QString stored(const char *key) { return IniFile(t.file("Zarvo32.ini")).readString("Publish", key); }
    static TfrmPublishing *openWindow(TForm1 &form)
    {
        form.action("itmPublishing")->trigger();
        return TfrmPublishing::instance();
    }
    template <class W>
    static W *field(QWidget *w, const char *name)
    {
        return w->findChild<W *>(QString::fromLatin1(name));
    }
    static void fill(TfrmPublishing *w, bool on, const QString &url, const QString &credentials)
    {
        field<QCheckBox>(w, "cbPublish")->setChecked(on);
        field<QLineEdit>(w, "edUrl")->setText(url);
        field<QLineEdit>(w, "edCredentials")->setText(credentials);
    }
    static int linesWith(TForm1 &form, const QString &text)
    {
        return int(form.history()->lines().filter(text).size());
    }
};

} // namespace

TEST_F(PublishingWindow, StoresWhatItAcceptsAndStaysOpenSayingWhyOnWhatItRefuses)
{
    settings(QString());
    const QString open = t.write("open.cred", "station\nsecret\n");
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString own = t.write("own.cred", "station\nsecret\n");
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner);
    TForm1 form;
    EXPECT_EQ(form.action("itmPublishing")->text(), QString::fromUtf8("Publishing…"));
    TfrmPublishing *w = openWindow(form);
    ASSERT_TRUE(w);
    EXPECT_FALSE(field<QCheckBox>(w, "cbPublish")->isChecked());

    const struct
    {
        QString url, credentials;
        const char *says;
    } refused[] = {
        {"http://127.0.0.1/lab", "", "Broker URL: the broker \"http://127.0.0.1/lab\" is not mqtt://HOST[:PORT]/PREFIX"},
        {"mqtt://127.0.0.1/lab", open, "can be read by others; make it readable only by its owner"},
        {"mqtts://127.0.0.1/lab", "", "An mqtts:// broker needs a CA file"},
    };
    for (const auto &r : refused) {
        fill(w, true, r.url, r.credentials);
        field<QPushButton>(w, "btnOk")->click();
        ASSERT_EQ(TfrmPublishing::instance(), w) << r.says << ": the window closed";
        ASSERT_FALSE(prompter.messages.isEmpty()) << r.says;
        EXPECT_TRUE(prompter.messages.last().contains(QString::fromUtf8(r.says))) << prompter.messages.last().toStdString();
        EXPECT_EQ(stored("Url"), "") << r.says << ": stored all the same";
    }

    // A file picked with "..." lands in its field.
    prompter.fileAnswers = {t.file("ca.crt")};
    field<QPushButton>(w, "btnCa")->click();
    EXPECT_EQ(field<QLineEdit>(w, "edCa")->text(), t.file("ca.crt"));
    field<QLineEdit>(w, "edCa")->clear();

    const int said = int(prompter.messages.size());
    fill(w, true, "mqtt://127.0.0.1:1884/lab", own);
    field<QPushButton>(w, "btnOk")->click();
    EXPECT_EQ(prompter.messages.size(), said);
    EXPECT_TRUE(waitUntil([] { return !TfrmPublishing::instance(); }, kWaitMs)) << "OK did not close the window";
    EXPECT_EQ(stored("Enabled"), "Yes");
    EXPECT_EQ(stored("Url"), "mqtt://127.0.0.1:1884/lab");
    EXPECT_EQ(stored("CredentialsFile"), own);
    EXPECT_FALSE(t.read("Zarvo32.ini").contains("secret")) << "only the file's path is stored";
    EXPECT_TRUE(form.station()->publishing().hasBroker());

    // Read back when opened again; switched off, what was typed is kept and nothing is checked.
    w = openWindow(form);
    ASSERT_TRUE(w);
    EXPECT_TRUE(field<QCheckBox>(w, "cbPublish")->isChecked());
    EXPECT_EQ(field<QLineEdit>(w, "edUrl")->text(), "mqtt://127.0.0.1:1884/lab");
    EXPECT_EQ(field<QLineEdit>(w, "edCredentials")->text(), own);
    fill(w, false, "not a url yet", own);
    field<QPushButton>(w, "btnOk")->click();
    EXPECT_TRUE(waitUntil([] { return !TfrmPublishing::instance(); }, kWaitMs));
    EXPECT_EQ(stored("Enabled"), "No");
    EXPECT_EQ(stored("Url"), "not a url yet");
    EXPECT_FALSE(form.station()->publishing().hasBroker());

    // Cancel stores nothing.
    w = openWindow(form);
    ASSERT_TRUE(w);
    fill(w, true, "mqtt://elsewhere/lab", QString());
    field<QPushButton>(w, "btnCancel")->click();
    EXPECT_TRUE(waitUntil([] { return !TfrmPublishing::instance(); }, kWaitMs));
    EXPECT_EQ(stored("Url"), "not a url yet");
    form.close();
}

// Stored on, publishing starts with the window once the registrar answers; "online" shows once
// in the status bar and the history, and switching it off in the window stops it at once.
TEST_F(PublishingWindow, FollowsTheSettingFromStartAndShowsTheBrokersStateOnce)
{
    Simulator sim;
    ASSERT_TRUE(sim.start(qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-tft.json", t.file("ttySIM"),
                          t.file("sim.sock")));
    TestBroker broker(t.file("broker"));
    ASSERT_TRUE(broker.start());
    publish::BrokerOptions at;
    at.url = {false, QStringLiteral("127.0.0.1"), broker.port(), QStringLiteral("lab")};
    Listener listener(at, QStringLiteral("lab/#"));
    ASSERT_TRUE(listener.waitConnected());
    settings("[Publish]\r\nEnabled=Yes\r\nUrl=" + broker.url("lab") + "\r\n", sim.link);

    TForm1 form;
    form.createHistoryWindow();
    const QString online = QStringLiteral("publishing to 127.0.0.1:%1: online").arg(broker.port());
    ASSERT_TRUE(waitUntil([&] { return linesWith(form, online) == 1; }, kWaitMs)) << form.history()->lines().join('\n').toStdString();
    EXPECT_EQ(form.statusBar1()->generalText(), online);
    const QString device = form.link()->state().deviceId();
    ASSERT_FALSE(device.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !listener.objects(device + "/status").isEmpty(); }, kWaitMs));
    EXPECT_EQ(listener.objects(device + "/status").last()["state"].toString(), "online");

    // A download tells the registrar's id again: no second "online".
    form.action("AUpdateRead")->trigger();
    ASSERT_TRUE(waitUntil([&] { return form.station()->idle() && !QDir(t.file("Data")).entryList({"*.ini"}).isEmpty(); }, 120000));
    ASSERT_TRUE(waitUntil([&] { return !listener.objects("/readings").isEmpty(); }, kWaitMs));
    EXPECT_EQ(linesWith(form, online), 1);

    form.action("itmPublishing")->trigger();
    TfrmPublishing *w = TfrmPublishing::instance();
    ASSERT_TRUE(w);
    w->findChild<QCheckBox *>("cbPublish")->setChecked(false);
    w->findChild<QPushButton *>("btnOk")->click();
    EXPECT_FALSE(form.station()->publishing().running());
    EXPECT_EQ(linesWith(form, QStringLiteral("publishing to 127.0.0.1:%1 is off").arg(broker.port())), 1);
    EXPECT_TRUE(waitUntil([&] { return listener.objects(device + "/status").last()["state"].toString() == "offline"; }, kWaitMs));
    form.close();
}

// Stored settings that can no longer be used (the credentials file was opened to others since)
// are not used: the window says why at start and publishes nothing.
TEST_F(PublishingWindow, SettingsThatCannotBeUsedAtStartAreSaidAndNotUsed)
{
    const QString open = t.write("open.cred", "station\nsecret\n");
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    settings("[Publish]\r\nEnabled=Yes\r\nUrl=mqtt://127.0.0.1/lab\r\nCredentialsFile=" + open + "\r\n");
    TForm1 form;
    EXPECT_FALSE(form.station()->publishing().hasBroker());
    EXPECT_TRUE(form.statusBar1()->generalText().startsWith("Credentials file: the credentials file " + open + " can be read by others"))
        << form.statusBar1()->generalText().toStdString();
    EXPECT_FALSE(form.statusBar1()->generalText().contains("secret"));
}
