// The windowed program as a user starts it: from its folder, ended by a signal.
#include "base/inifile.h"
#include "tempdir.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

namespace {
QString program() { return qEnvironmentVariable("ZARVO_BIN") + "/zarvo"; }
} // namespace

TEST(Program, SignalsCloseTheWindowAndStoreItsStateInTheWorkingDirectory)
{
    struct Case { int sig; bool duringStartUp; };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
        const int sig = c.sig;
        TempFolder t;
        t.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\nUses=7\r\n[FormMain]\r\nWidth=420\r\nHeight=310\r\nLeft=3\r\nTop=4\r\n");
        QProcess p;
        p.setWorkingDirectory(t.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(program(), {});
        ASSERT_TRUE(p.waitForStarted(5000));
        // Start-up is done once the launch counter has been written; a signal may also come
        // while the ports are still being looked at (a box may be open then).
        if (c.duringStartUp)
            QThread::msleep(150);
        else
            for (int i = 0; i < 100 && IniFile(t.file("Zarvo32.ini")).readString("Config", "Uses") != "8"; ++i)
                QThread::msleep(50);
        QThread::msleep(300);
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(15000)) << sig << (c.duringStartUp ? " during start-up" : "");
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        IniFile ini(t.file("Zarvo32.ini"));
        EXPECT_EQ(ini.readString("Config", "Uses"), "8");
        EXPECT_EQ(ini.readString("FormMain", "Maximized"), "No") << sig;
        EXPECT_EQ(ini.readString("FormMain", "Width"), "420") << sig;
        EXPECT_EQ(ini.readString("frmStatus", "Width"), "500") << sig;
        EXPECT_TRUE(QFileInfo(t.file("Data")).isDir());
    }
}
