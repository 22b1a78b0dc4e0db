// The windowed program as a user starts it: from its folder, ended by a signal.
#include "base/inifile.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

namespace {
QString bin(const char *name) { return qEnvironmentVariable("ZARVO_BIN") + '/' + name; }

// True once the process has its own handler for sig (the SigCgt mask of /proc/PID/status).
bool catches(qint64 pid, int sig)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}
} // namespace

TEST(Program, SignalsCloseTheWindowAndStoreItsStateInTheWorkingDirectory)
{
    struct Case { int sig; bool duringStartUp; };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
        const int sig = c.sig;
        TempFolder t;
        // A registrar on the line, so start-up finds a port and the window runs on to its
        // first download instead of stopping at the no-port box.
        QProcess sim;
        sim.start(bin("zarvo-regsim"), {qEnvironmentVariable("ZARVO_SOURCE") + "/tools/regsim/scenarios/basic-lcd.json",
                                        "--link", t.file("ttySIM"), "--control", t.file("sim.sock")});
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(t.file("sim.sock")); }, 5000));
        t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\nUses=7\r\n[FormMain]\r\nWidth=420\r\nHeight=310\r\nLeft=3\r\nTop=4\r\n"
                                "[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
        QProcess p;
        p.setWorkingDirectory(t.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(bin("zarvo"), {});
        ASSERT_TRUE(p.waitForStarted(5000));
        // Only a running window downloads (its timer fires seconds after start-up): processes
        // in Data prove the signal reached the running window, not the start-up path.
        // During start-up: as soon as the program handles the signal, while it builds its
        // window and looks for the registrar.
        ASSERT_TRUE(waitUntil([&] { return catches(p.processId(), sig); }, 10000));
        if (!c.duringStartUp)
            ASSERT_TRUE(waitUntil([&] { return !QDir(t.file("Data")).entryList({"*.ini"}, QDir::Files).isEmpty(); }, 60000))
                << "the window never downloaded";
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(15000)) << sig << (c.duringStartUp ? " during start-up" : "");
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        IniFile ini(t.file("Zarvo32.ini"));
        EXPECT_EQ(ini.readString("Config", "Uses"), "8");
        EXPECT_EQ(ini.readString("FormMain", "Maximized"), "No") << sig;
        EXPECT_EQ(ini.readString("FormMain", "Width"), "420") << sig;
        EXPECT_EQ(ini.readString("frmStatus", "Width"), "500") << sig;
        if (!c.duringStartUp)
            EXPECT_EQ(ini.readString("Config", "COMPortNumber"), "5") << "the port the window used is kept";
        EXPECT_TRUE(QFileInfo(t.file("Data")).isDir());
        sim.terminate();
        sim.waitForFinished(5000);
    }
}
