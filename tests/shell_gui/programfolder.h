// A program folder that is the working directory while a main-window test runs, with
// helpers to put processes into its archive.
#pragma once

#include "scriptedprompter.h"
#include "base/inifile.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>


inline QByteArray processIni(int day, const char *start, const char *stop, int point)
{
    return QString("[ProcParam]\r\nStartTime=%2\r\nStartDay=%1\r\nStartMonth=3\r\nStartYear=2023\r\nStopTime=%3\r\n"
                   "StopDay=%1\r\nStopMonth=3\r\nStopYear=2023\r\nPoint=%4\r\nPeriod=10 sec\r\nAdapter01=0,1,19\r\n")
        .arg(day).arg(start, stop).arg(point).toUtf8();
}

inline QByteArray readings(int point)
{
    QByteArray b;
    for (int r = 0; r < point; ++r)
        for (float v : {20.0f + r, 50.0f + r})
            b.append(reinterpret_cast<const char *>(&v), 4);
    return b;
}

// A program folder that is the working directory while the test runs.
class ProgramFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(t.path());
        prompter.language = 1;
        settings("");
    }
    // Writes the main settings file; serial ports of the machine running the tests are never
    // scanned, so no real device is opened.
    void settings(const QByteArray &text) { t.write("Zarvo32.ini", text + "[Ports]\r\nAutoScan=No\r\n"); }
    void TearDown() override { QDir::setCurrent(m_oldCwd); }
    void addProcess(const QString &base, int day, int point)
    {
        t.write("Data/" + base + ".ini", processIni(day, "14:30:00", "14:40:00", point));
        t.write("Data/" + base + ".bin", readings(point));
    }
    QString iniValue(const char *section, const char *key) { return IniFile(t.file("Zarvo32.ini")).readString(section, key); }

    TempFolder t;
    ScriptedPrompter prompter;

private:
    QString m_oldCwd;
};


inline bool waitFor(const std::function<bool()> &done, int ms = 3000) { return waitUntil(done, ms); }
