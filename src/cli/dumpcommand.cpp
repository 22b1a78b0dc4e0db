// dump, dump-info and clock: the registrar's memory into the program folder, a dump checked
// later without the registrar, and the registrar's clock set now.
#include "commands.h"
#include "session.h"

#include "link/devicelink.h"
#include "station/memorydump.h"
#include "station/station.h"
#include "base/paths.h"

#include <QEventLoop>

#include <cstdio>

using station::DumpReport;
using station::MemoryDump;
using station::examineDump;

namespace cli {

namespace {

// The common start of the link commands: options, the device, the connection.
int connectOrFail(const Args &a, std::unique_ptr<Session> &s, bool autoClock)
{
    // connectOrFail returns -1 once the registrar answers; any other value is an exit code the
    // caller hands back unchanged, which is why both callers test rc >= 0.
    LinkOptions options;
    QString error;
    if (!parseLinkOptions(a, options, error))
        return usageError(a.command, error);
    // The session is built into the caller's pointer so that it outlives this function. runDump
    // passes autoClock true and runClock passes false.
    s = std::make_unique<Session>(options, autoClock);
    if (const QString e = s->resolveDevice(); !e.isEmpty())
        return fail(e);
    s->startup();
    // A stop signal during startup and a registrar that never answered both leave the session
    // unconnected; stopRequested tells the two apart so that each gets its own failure line.
    if (!s->connected())
        return s->stopRequested() ? fail(QStringLiteral("stopped by a signal before the registrar answered")) : fail(s->noRegistrar());
    return -1;
}

// Writes one line to standard output, UTF-8 encoded, with a newline added.
void print(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); }

} // namespace

int runDump(const Args &a)
{
    std::unique_ptr<Session> s;
    if (const int rc = connectOrFail(a, s, true); rc >= 0)
        return rc;
    station::Station &station = s->station();
    // Refused is the value left when dumpEnded never fires, so a wait that ends without the signal
    // is reported through dumpReason like any other failed dump.
    MemoryDump::Outcome outcome = MemoryDump::Outcome::Refused;
    // The dumpEnded connection is made inside waitFor's callback, before station.dump() is called,
    // so an end signalled at once cannot be missed. The connection's context is the loop, so it
    // ends with the loop.
    s->waitFor([&](QEventLoop &loop) {
        QObject::connect(&station, &station::Station::dumpEnded, &loop, [&](MemoryDump::Outcome o) {
            outcome = o;
            loop.quit();
        });
        return station.dump();
    });
    if (outcome == MemoryDump::Outcome::Complete)
        return Success;
    // The stop check comes before the FlashOnly check, so a dump stopped by a signal is reported
    // as stopped even if Flash.bin was already written.
    if (s->stopRequested())
        return fail(QStringLiteral("stopped by a signal: ") + station.dumpReason() + QStringLiteral("; the previous dump is kept"));
    if (outcome == MemoryDump::Outcome::FlashOnly)
        return fail(station.dumpReason() + QStringLiteral("; only Flash.bin was written"));
    return fail(station.dumpReason());
}

int runDumpInfo(const Args &)
{
    // Reads only the files in the program folder, so no session or connection is opened for this
    // command.
    const DumpReport r = examineDump(paths::programFolder());
    if (!r.error.isEmpty())
        return fail(r.error);
    print(QStringLiteral("Family: ") + r.family);
    print(QStringLiteral("Device: ") + r.deviceId);
    print(QStringLiteral("Version: ") + r.version);
    print(QStringLiteral("Dumped: ") + r.started + QStringLiteral(" to ") + r.ended);
    QStringList bad;
    for (const DumpReport::File &f : r.files) {
        QString state = QStringLiteral("ok");
        // A negative actual size marks a file named in the report but absent from the folder; a
        // present file that fails ok() shows its own size and hash beside the expected ones.
        if (f.actualSize < 0)
            state = QStringLiteral("MISSING");
        else if (!f.ok())
            state = QStringLiteral("MISMATCH (%1 bytes, SHA-256 %2)").arg(f.actualSize).arg(QString::fromLatin1(f.actualSha));
        print(QStringLiteral("%1: %2 bytes, SHA-256 %3: %4").arg(f.name).arg(f.expectedSize).arg(QString::fromLatin1(f.expectedSha), state));
        // Missing and mismatched files are collected while every line is still printed, so the
        // full listing appears before the single failure at the end.
        if (!f.ok())
            bad << f.name;
    }
    // The parameters block and the header ring are listed only for the LCD family; other families
    // end after the file lines.
    if (r.family == QLatin1String("LCD")) {
        if (!r.haveParams) {
            print(QStringLiteral("No usable parameters block recorded: the header ring cannot be listed."));
        } else {
            const proto::LcdParams &p = r.params;
            print(QStringLiteral("Header pages %1-%2, data pages %3-%4, newest header page %5, %6 processes")
                      .arg(p.firstHeader)
                      .arg(p.lastHeader)
                      .arg(p.firstData)
                      .arg(p.lastData)
                      .arg(p.newestHeader)
                      .arg(p.processCount));
            print(QStringLiteral("Number\tStart\tReadings\tValues\tPeriod\tHeader page"));
            // A process still recording gets " (recording)" appended to its readings count in the
            // same tab column, e.g. "120 (recording)", so the columns stay aligned with the
            // header.
            for (const DumpReport::Process &pr : r.processes)
                print(QStringLiteral("%1\t%2\t%3%4\t%5\t%6\t%7")
                          .arg(pr.number)
                          .arg(pr.start)
                          .arg(pr.readings)
                          .arg(pr.live ? QStringLiteral(" (recording)") : QString())
                          .arg(pr.valuesPerReading)
                          .arg(pr.period)
                          .arg(pr.headerPage));
        }
    }
    if (!bad.isEmpty())
        return fail(bad.join(QStringLiteral(", ")) + QStringLiteral(" do not match Dump.ini"));
    return Success;
}

int runClock(const Args &a)
{
    std::unique_ptr<Session> s;
    if (const int rc = connectOrFail(a, s, false); rc >= 0)
        return rc;
    // Setting the clock is offered only for the TFT family; the LCD family fails before any clock
    // request is sent.
    const proto::Family family = s->link().state().family();
    if (family != proto::Family::TFT)
        return fail(QStringLiteral("the registrar on COM%1 is of the LCD family: its clock cannot be set from the computer")
                        .arg(s->link().openPort()));
    // -1 stays when clockEnded never fires, which the reply < 0 branch reports as no answer.
    int reply = -1;
    station::Station &station = s->station();
    s->waitFor([&](QEventLoop &loop) {
        QObject::connect(&station, &station::Station::clockEnded, &loop, [&](int r) {
            reply = r;
            loop.quit();
        });
        return station.setClock(devlink::LinkProc::kClockExchangeMs);
    });
    if (reply == proto::kLead)
        return Success; // its status line is printed already
    if (reply == proto::kClockRefused)
        return fail(QStringLiteral("The clock has not been set, there is a big time difference"));
    if (reply < 0)
        return fail(QStringLiteral("the registrar did not answer the clock request"));
    // Any other reply is shown as at least two hex digits padded with zeros, e.g. 5 becomes
    // "0x05".
    return fail(QStringLiteral("the registrar answered the clock request with 0x%1").arg(reply, 2, 16, QChar('0')));
}

} // namespace cli
