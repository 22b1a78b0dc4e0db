// A registrar simulator on a pseudo-terminal, the device link opened on it and a download
// engine writing into a temporary program folder; and the truth the archive must equal.
#pragma once

#include "archive/newrows.h"
#include "archive/procfile.h"
#include "link/devicelink.h"
#include "station/downloader.h"
#include "scriptedprompter.h"
#include "base/inifile.h"
#include "tempdir.h"
#include "waituntil.h"

#include <QJsonObject>
#include <QMap>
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

// A scenario of the family ("lcd" or "tft") holding the processes given as JSON objects.
QByteArray scenarioJson(const char *family, const QString &processes);
// One process of a scenario, a reading every 10 seconds.
QString scenarioProcess(int number, const char *start, int readings, const char *adapters, bool recording = false);

// Compares the Data folder of t with what the simulator holds: the file names, every key of
// every parameters file (in the order written) and the readings byte for byte. Empty when
// equal, else the first difference.
QString compareArchive(const TempFolder &t, Simulator &sim);
// The same for any folder that holds a Data folder (a collector's DIR/<device>/, say).
QString compareArchive(const QString &folder, Simulator &sim);

// The files of the program folder (Data and Config), to lay the same state before each run.
using FolderFiles = QMap<QString, QByteArray>;
FolderFiles takeFiles(const TempFolder &t);
void layFiles(const TempFolder &t, const FolderFiles &files);

// A run of zarvo-cli in the program folder t, waited for up to ms; `env` adds variables.
struct CliRun
{
    int code = -1; // -1 when it did not end normally
    QString out, err;
};
CliRun runCli(const TempFolder &t, const QStringList &args, int ms = 60000, const QStringList &env = {});
// A run that ended because the line fell silent: the registrar did not answer at all, did
// not send its parameters, or stopped answering during the download. On a loaded machine the
// pseudo-terminal can hold a reply back for longer than the line's silence limit (seconds at
// a load of 15 on two cores), a stall of the link that says nothing about the archive.
bool linkStalled(const CliRun &r);
// zarvo-cli download, run again (ten runs at most) while the link stalls: each run keeps the
// processes it completed, so a long download gets through stalls that come every half minute.
CliRun downloadToTheEnd(const TempFolder &t, int ms = 600000);

// zarvo-cli verify: its problem lines (the leftovers of an interrupted download or
// replacement left out when `leftovers`), or why it did not end normally. Empty when it found nothing.
QString verifyArchive(const TempFolder &t, bool leftovers = false);

// What a failed or killed run must leave of what was there before it (`before`): every pair
// still exists; a finished pair byte for byte; the recording pair's readings begin with the
// bytes they held and its Point is not smaller; and zarvo-cli verify ends normally and names
// no problem (with `leftovers`, those of an interrupted download excepted). Empty when all
// holds, else what broke ("lost: ..." when something that was there is not).
QString keptWhatWasThere(const TempFolder &t, const FolderFiles &before, bool leftovers = false);


// One hand-over of rows about to be appended, copied while the pointers were valid.
struct HandedRows
{
    QString process;
    int64_t firstIndex = 0;
    int rowCount = 0, valuesPerRow = 0;
    QByteArray bytes;
    double start = 0, period = 0;
    archive::AdapterTable adapters;
};

class Recorder : public devlink::LinkUi, public devlink::DownloadUi, public archive::NewRowsListener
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
    void setLamp(devlink::Lamp l) override
    {
        m_lamp = l;
        lamps.push_back(l);
    }
    devlink::Lamp lamp() const override { return m_lamp; }
    void abortProgram(int) override {}
    // DownloadUi
    void InitProgress(int maximum) override { progressMax = maximum; progress = 0; }
    void SetProgress(int value) override
    {
        progress = value;
        progressValues.push_back(value);
    }
    void AddProgress(int step) override
    {
        progress += step;
        if (onProgress)
            onProgress();
    }
    void hideProgress() override {}
    void EndDataRead() override { ++ends; }
    void setLinkPanel(const QString &text) override { linkText = text; }
    void lampIdle() override { m_lamp = devlink::Lamp::ButtonFace; }
    void processListChanged() override { ++listRebuilds; }
    bool askRetry(const QString &text) override
    {
        return prompter().ask(Prompter::Question, text, Prompter::Retry | Prompter::Cancel, Prompter::Cancel) == Prompter::Retry;
    }
    void reportFailure(const QString &text) override { prompter().message(text); }
    // NewRowsListener: every row handed over, with its index and width
    bool wantsRows() const override { return wantRows; }
    void rowsAppending(const archive::NewRows &rows) override
    {
        for (int i = 0; i < rows.rowCount; ++i)
            checked.push_back({int(rows.firstIndex) + i, rows.valuesPerRow});
        handed.push_back({rows.process, rows.firstIndex, rows.rowCount, rows.valuesPerRow,
                          QByteArray(reinterpret_cast<const char *>(rows.patterns), qsizetype(rows.rowCount) * rows.valuesPerRow * 4),
                          rows.start, rows.period, *rows.adapters});
    }
    int readCount() const { return int(general.filter("Process readed").size()); }

    QStringList general;
    QString linkText;
    int progressMax = 0, progress = 0, ends = 0, listRebuilds = 0;
    std::vector<int> progressValues;   // every SetProgress
    std::vector<devlink::Lamp> lamps;  // every lamp change
    std::vector<std::pair<int, int>> checked; // (reading index, values) of every row handed over
    std::vector<HandedRows> handed;
    bool wantRows = true;
    std::function<void()> onProgress;
    std::function<void(const QString &)> onGeneral;

private:
    devlink::Lamp m_lamp = devlink::Lamp::ButtonFace;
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
    std::unique_ptr<devlink::DeviceLink> link;
    std::unique_ptr<station::Downloader> downloader;
};

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
