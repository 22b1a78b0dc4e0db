// The main window against the simulator on a pseudo-terminal: start-up finds the registrar,
// unplugging and plugging it back, and failing replies.
#include "link/devicelink.h"
#include "scriptedprompter.h"
#include "waituntil.h"
#include "base/inifile.h"
#include "shell/formmain.h"
#include "shell/statusbar.h"
#include "tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using proto::Family;

namespace {

// Runs the zarvo-regsim program from ZARVO_BIN as a child process; link is the device path it
// serves and control the Unix socket that steers it.
class Sim
{
public:
    // Both paths lie in the test's temp folder, and the scenario file is taken from the source
    // tree under ZARVO_SOURCE. Returns true only when the process has started and then written
    // some output within 5 s, so the caller does not go on while the simulator is still silent.
    bool start(const TempFolder &t, const QString &scenario)
    {
        link = t.file("ttySIM");
        control = t.file("sim.sock");
        proc.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-regsim",
                   {qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/" + scenario, "--link", link, "--control", control});
        return proc.waitForStarted() && proc.waitForReadyRead(5000);
    }
    // Sends one command line and returns the first reply line, trimmed. A failed connect or a
    // reply that never comes gives an empty string, which fails each startsWith("ok") check in the
    // test.
    QString command(const QString &line)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(control);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        QByteArray reply;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            const QByteArray out = line.toUtf8() + '\n';
            [[maybe_unused]] auto w = ::write(fd, out.constData(), size_t(out.size()));
            pollfd pfd{fd, POLLIN, 0};
            char buf[512];
            // Reading ends at the first newline, after 2 s without data, or on end of file or a
            // read error.
            while (!reply.contains('\n') && ::poll(&pfd, 1, 2000) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                reply.append(buf, int(n));
            }
        }
        ::close(fd);
        return QString::fromUtf8(reply).trimmed();
    }
    // terminate asks the simulator to stop, then this waits up to 3 s for it to end.
    ~Sim()
    {
        proc.terminate();
        proc.waitForFinished(3000);
    }
    QString link, control;
    QProcess proc;
};

class LinkE2e : public ::testing::TestWithParam<const char *>
{
protected:
    // sim.start must run before the ini is written, since the COM7 entry holds sim.link, which
    // start sets. With AutoScan=No the form is expected to open that path as COM7. The current
    // directory moves into the temp folder here and is put back in TearDown.
    void SetUp() override
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(t.path());
        ASSERT_TRUE(sim.start(t, GetParam()));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM7=" + sim.link + "\r\n").toUtf8());
    }
    void TearDown() override { QDir::setCurrent(m_oldCwd); }

    // Members are destroyed in reverse order, so the simulator is terminated before the temp
    // folder goes.
    TempFolder t;
    ScriptedPrompter prompter;
    Sim sim;

private:
    QString m_oldCwd;
};

} // namespace

TEST_P(LinkE2e, FindsRemembersLosesAndRegainsTheRegistrar)
{
    // Scenario names containing "lcd" select the LCD expectations; the others select TFT.
    const bool lcd = QString(GetParam()).contains("lcd");
    TForm1 form;
    form.createHistoryWindow();
    devlink::DeviceLink &link = *form.link();
    // The family is published before the version text reaches the status bar: wait for both.
    ASSERT_TRUE(waitUntil([&] { return link.state().connected() && form.statusBar1()->generalText().contains("version: "); }, 5000))
        << prompter.messages.join('|').toStdString();
    EXPECT_EQ(link.state().family(), lcd ? Family::LCD : Family::TFT);
    EXPECT_EQ(form.statusBar1()->portText(), "COM7");
    EXPECT_EQ(form.statusBar1()->generalText(),
              lcd ? QString("Zarvo-3.2 version: 5 march 2019") : QString::fromUtf8("Zarvo-3.2 version: TFT 2.1 №01234"));
    EXPECT_EQ(link.state().deviceId(), lcd ? QString("LCD050319") : QString::fromUtf8("TFT№01234"));
    // The COM7 port is remembered as number 7 in the main ini.
    EXPECT_EQ(form.mainIni().readInteger("Config", "COMPortNumber", 0), 7);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();

    // Failing replies end with their result codes (LCD pages; TFT sectors).
    std::vector<uint8_t> buf(proto::kSectorReply);
    // Both reads return 0 on success and a result code otherwise; one buffer serves both the page
    // read and the sector read.
    auto read = [&] { return lcd ? link.proc().FlashPageRd(200, buf.data()) : link.proc().FlashSectorRd(3, buf.data()); };
    EXPECT_EQ(read(), 0);
    // Each "-next" command affects only the following reply. A corrupted reply is read again and
    // succeeds, while one cut to 100 bytes makes the read return 1.
    EXPECT_TRUE(sim.command("corrupt-next").startsWith("ok"));
    EXPECT_EQ(read(), 0) << "a corrupted reply is tried again";
    EXPECT_TRUE(sim.command("truncate-next 100").startsWith("ok"));
    EXPECT_EQ(read(), 1);
    // A reply that trickles in with pauses between bytes is put together whole. TFT: a header
    // (a 4 kB sector would outlast the 5 s wait at this pace); its bytes equal an unpaced read.
    std::vector<uint8_t> quick(proto::kHeaderReply), slow(proto::kHeaderReply, 0xEE);
    if (!lcd) {
        ASSERT_TRUE(link.proc().HeaderRd(0, quick.data()));
    }
    // The number after "on" is passed to the simulator as it stands.
    EXPECT_TRUE(sim.command("trickle on 2").startsWith("ok"));
    if (lcd) {
        EXPECT_EQ(read(), 0);
    } else {
        EXPECT_TRUE(link.proc().HeaderRd(0, slow.data()));
        EXPECT_EQ(slow, quick);
    }
    // Trickling is turned off before the unplug so the later reads run at full pace.
    EXPECT_TRUE(sim.command("trickle off").startsWith("ok"));

    EXPECT_TRUE(sim.command("unplug").startsWith("ok"));
    // Losing the registrar must show "COMx" as the port within 4 s.
    ASSERT_TRUE(waitUntil([&] { return form.statusBar1()->portText() == "COMx"; }, 4000));
    EXPECT_EQ(form.statusBar1()->generalText(), "The instrument is disconnected");
    EXPECT_FALSE(link.state().connected());

    EXPECT_TRUE(sim.command("plug").startsWith("ok"));
    // After plug the link reconnects by itself within 5 s on the same port, and reads succeed
    // again.
    ASSERT_TRUE(waitUntil([&] { return link.state().connected(); }, 5000));
    EXPECT_EQ(form.statusBar1()->portText(), "COM7");
    EXPECT_EQ(read(), 0);
    form.close();
}

// Each scenario file runs the whole test once, against its own simulator.
INSTANTIATE_TEST_SUITE_P(Families, LinkE2e, ::testing::Values("basic-lcd.json", "basic-tft.json"));
