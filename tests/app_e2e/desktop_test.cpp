// The windowed program started as the desktop starts it: its own folder, one copy per folder
// that takes the project files of later starts, and a project file named on the command line.
#include "base/inifile.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QString program() { return qEnvironmentVariable("ZARVO_BIN") + "/zarvo"; }

const QByteArray kIni = "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                        "StopTime=14:30:30\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\nPoint=2\r\nPeriod=30 sec\r\n"
                        "Adapter01=0,1,19\r\n";
// Two readings of two channels: imports check that the parameters and readings agree.
const QByteArray kBin("\x00\x00\xa0\x41\x00\x00\x98\x41\x00\x00\xa8\x41\x00\x00\x90\x41", 16);

QByteArray projectFile()
{
    QByteArray p("230305_1430\0\0\0\0\0", 16);
    char n[4];
    qToLittleEndian<quint32>(quint32(kIni.size()), n);
    p.append(n, 4);
    qToLittleEndian<quint32>(quint32(kBin.size()), n);
    p.append(n, 4);
    return p + kIni + kBin;
}

// A pseudo-terminal for the registrar's port: start-up opens it and shows no box, so the
// window comes up; nobody answers on it.
class QuietPort
{
public:
    QuietPort() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~QuietPort()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }

private:
    int m_master;
    QString m_path;
};

void writeSettings(const TempFolder &home, const QString &folder, const QString &port)
{
    home.write(folder + "/Zarvo32.ini",
               ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM1=" + port + "\r\n").toUtf8());
}

// Start-up is over once the launch counter has been written.
bool startedUp(const QString &ini) { return IniFile(ini).readString("Config", "Uses") == "1"; }

// Ends a copy as a logout would; every signal closes whatever box or window is open.
bool stop(QProcess &p)
{
    for (int i = 0; i < 20 && p.state() != QProcess::NotRunning; ++i) {
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(1000);
    }
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Desktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("ZARVO_HOME");
    }
    // Runs a copy to its end and returns its exit code.
    int run(const QStringList &args, const QString &cwd)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        p.start(program(), args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    TempFolder home, runtime, mail;
    QProcessEnvironment env;
    QuietPort port;
};

} // namespace

TEST_F(Desktop, LaterStartsHandTheirFileToTheCopyRunningOnZarvoInTheHomeFolder)
{
    ASSERT_FALSE(port.path().isEmpty());
    writeSettings(home, "Zarvo", port.path());
    mail.write("230305_1430.zrv4", projectFile());

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(mail.path());
    first.start(program(), {"--desktop"});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return startedUp(home.file("Zarvo/Zarvo32.ini")); }, 15000));

    // A relative name is taken from where the later copy was started.
    EXPECT_EQ(run({"--desktop", "230305_1430.zrv4"}, mail.path()), 0);
    EXPECT_TRUE(waitUntil([&] { return home.read("Zarvo/Data/230305_1430.bin") == kBin; }, 10000));
    EXPECT_EQ(home.read("Zarvo/Data/230305_1430.ini"), kIni);
    EXPECT_EQ(run({"--desktop"}, home.path()), 0) << "a start without a file only raises the window";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(stop(first));
    EXPECT_EQ(IniFile(home.file("Zarvo/Zarvo32.ini")).readString("Config", "Uses"), "1") << "no second start-up ran";
}

TEST_F(Desktop, ZarvoHomeIsCreatedAndBecomesTheProgramFolder)
{
    const QString folder = home.file("campaigns/lab1");
    env.insert("ZARVO_HOME", folder);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(mail.path());
    p.start(program(), {"--desktop"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The archive folder appears inside it early in start-up (the language is asked after).
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(folder + "/Data").isDir(); }, 15000));
    EXPECT_TRUE(stop(p));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Zarvo32.ini")) << "the window's state is stored there at the end";
    EXPECT_FALSE(QFileInfo::exists(mail.file("Data")));
    EXPECT_FALSE(QFileInfo::exists(home.file("Zarvo")));
}

TEST_F(Desktop, DirAndAProjectFileImportAfterStartUpFromTheLaunchFolder)
{
    TempFolder folder;
    writeSettings(folder, ".", port.path());
    mail.write("in/230305_1430.zrv4", projectFile());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(mail.path());
    p.start(program(), {"--dir", folder.path(), "in/230305_1430.zrv4"});
    ASSERT_TRUE(p.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return folder.read("Data/230305_1430.bin") == kBin; }, 15000));
    EXPECT_TRUE(stop(p));
    EXPECT_EQ(folder.read("Data/230305_1430.ini"), kIni);

    EXPECT_EQ(run({"--dir", folder.file("missing")}, mail.path()), 1);
    EXPECT_EQ(run({"--dir", folder.path(), "--desktop"}, mail.path()), 2);
}
