// A small client for the simulator: starts it on a scenario, talks to its pseudo-terminal
// through the link path with raw termios, and sends control commands.
#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <climits>

class TempFolder;

class SimProcess
{
public:
    ~SimProcess();
    // Writes the scenario into the folder and starts the simulator; false when it did not
    // come up (its standard error is then in `errors`).
    bool start(const TempFolder &dir, const QByteArray &scenarioJson, const QStringList &extra = {});
    QString command(const QString &line) const;   // one reply line, without the line end
    QJsonObject state() const;
    bool stop();   // SIGTERM, then waits for the exit; true on a clean exit

    QString link, control, errors;
    QProcess proc;
};

class Port
{
public:
    ~Port() { close(); }
    bool open(const QString &path);
    void close();
    bool send(const QByteArray &bytes);
    // Reads until n bytes came or no byte came for gapMs, as the link's receive wait does.
    QByteArray receive(int n, int gapMs = 700);
    // Sends a request and reads its reply, at most n bytes of it. With `sim` set, the reply is
    // what the simulator itself counts out for the request, read however slowly a loaded
    // machine delivers it, so no reply and a short one are told by the simulator's counts,
    // not by a silence on the line; without it, as receive() does.
    QByteArray exchange(const QByteArray &request, int n, int gapMs = 700);
    // The whole reply the simulator counted out for the request (needs `sim`).
    QByteArray answer(const QByteArray &request) { return exchange(request, INT_MAX); }
    int fd = -1;
    bool lostDevice = false;   // a read failed: the terminal behind the link is gone
    const SimProcess *sim = nullptr;
};

// Runs the simulator binary with arguments and returns its exit code (-1 when it did not end).
int runSimulator(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr);
QString simulatorPath();
QString sourceFolder();   // the repository, for the shipped scenarios
