// A registrar simulator on a pseudo-terminal, the device link opened on it and a download
// engine writing into a temporary program folder; and the truth the archive must equal.
#pragma once

#include "link/devicelink.h"
#include "link/download.h"
#include "scriptedprompter.h"
#include "base/inifile.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>

class Simulator
{
public:
    ~Simulator();
    bool start(const QString &scenarioPath, const QString &link, const QString &control, const QStringList &extra = {});
    QString command(const QString &line);
    QJsonObject state();
    QString link, control, scenario;
    QProcess proc;
};

// Compares the Data folder of t with what the simulator holds; empty when equal.
QString compareArchive(const TempFolder &t, Simulator &sim);

class Recorder : public LinkUi, public DownloadUi
{
public:
    // LinkUi
    void showLinkStatus(const QString &text) override { linkText = text; }
    void generalStatus(const QString &text) override
    {
        general << text;
        if (onGeneral)
            onGeneral(text);
    }
    void setPortText(const QString &) override {}
    void setLamp(Lamp l) override { m_lamp = l; }
    Lamp lamp() const override { return m_lamp; }
    void abortProgram(int) override {}
    // DownloadUi
    void InitProgress(int maximum) override { progressMax = maximum; progress = 0; }
    void SetProgress(int value) override { progress = value; }
    void AddProgress(int step) override
    {
        progress += step;
        if (onProgress)
            onProgress();
    }
    void hideProgress() override {}
    void EndDataRead() override { ++ends; }
    void setLinkPanel(const QString &text) override { linkText = text; }
    void lampIdle() override { m_lamp = Lamp::ButtonFace; }
    void processListChanged() override { ++listRebuilds; }
    bool alarmEnabled() const override { return true; }
    void CheckAlarmBounds1Point(const float *, int count, int index, const archive::AdapterTable &) override
    {
        checked.push_back({index, count});
    }
    int readCount() const { return int(general.filter("Process readed").size()); }

    QStringList general;
    QString linkText;
    int progressMax = 0, progress = 0, ends = 0, listRebuilds = 0;
    std::vector<std::pair<int, int>> checked;
    std::function<void()> onProgress;
    std::function<void(const QString &)> onGeneral;

private:
    Lamp m_lamp = Lamp::ButtonFace;
};

class Bench
{
public:
    // Starts the simulator on the scenario (a file name under tools/regsim/scenarios or a path)
    // and opens the link on it.
    bool open(const QString &scenario, const QStringList &simOptions = {});
    bool reconnect(); // after an unplug and plug
    void download() { downloader->run(); }
    // Compares the Data folder with what the simulator holds; empty when equal.
    QString compareWithRegistrar();

    TempFolder t;
    ScriptedPrompter prompter;
    Simulator sim;
    Recorder ui;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<Downloader> downloader;
};

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
