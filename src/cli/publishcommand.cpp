// collect: every registrar publishing under a prefix, into DIR/<device>/Data/; the broker's
// options as the command line gives them; and what download --watch prints of the station's
// publishing.
#include "publishcommand.h"

#include "commands.h"
#include "terminalui.h"

#include "publish/collector.h"
#include "station/publishing.h"
#include "base/paths.h"
#include "base/stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <cstdio>

namespace cli {

bool brokerOptions(const Args &a, const QString &urlOption, publish::BrokerOptions &out, QString &error, int &code)
{
    // The command-line values are packed into the station's publish settings so that the same
    // check the station uses applies here.
    station::PublishSettings given{true, a.value(urlOption), QString(), a.value(QStringLiteral("ca")), a.value(QStringLiteral("cert")),
                                   a.value(QStringLiteral("key"))};
    if (a.values.contains(QStringLiteral("credentials")))
        given.credentials = a.value(QStringLiteral("credentials"));
    // BadUsage holds for each case that returns false directly; the unreadable-file and
    // credentials cases break out to Failure. For a bad URL the station's own error text is kept.
    code = BadUsage;
    switch (station::brokerOptions(given, out, error)) {
    case station::BrokerFault::None: return true;
    case station::BrokerFault::Url: return false;
    case station::BrokerFault::TlsFilesWithoutTls: error = QStringLiteral("--ca, --cert and --key go with an mqtts:// broker"); return false;
    case station::BrokerFault::TlsWithoutCa: error = QStringLiteral("an mqtts:// broker needs --ca FILE"); return false;
    case station::BrokerFault::CertWithoutKey: error = QStringLiteral("--cert and --key go together"); return false;
    // Here error holds the name of the file that could not be read, so it becomes "cannot read
    // <name>".
    case station::BrokerFault::UnreadableFile: error = QStringLiteral("cannot read %1").arg(error); break;
    case station::BrokerFault::Credentials: break;
    }
    code = Failure;
    return false;
}

void showPublishing(station::Publishing &publishing, TerminalUi &ui, const publish::BrokerOptions &options)
{
    // The lambdas capture ui by reference and have no context object, so ui must outlive every
    // signal from publishing.
    QObject::connect(&publishing, &station::Publishing::stateChanged, [&ui](publish::LinkState, const QString &text) { ui.line(text); });
    QObject::connect(&publishing, &station::Publishing::note, [&ui](const QString &text) { ui.line(text); });
    // Problems go to fail only for its printed line; its return value is dropped and publishing
    // continues.
    QObject::connect(&publishing, &station::Publishing::problem, [](const QString &text) { fail(text); });
    publishing.setBroker(options);
}

int runCollect(const Args &a)
{
    publish::BrokerOptions options;
    QString error;
    int code = 0;
    // The code from brokerOptions decides between a usage error and a plain failure.
    if (!brokerOptions(a, QStringLiteral("broker"), options, error, code))
        return code == BadUsage ? usageError(a.command, error) : fail(error, code);
    publish::Collector collector({options, paths::programFolder(), QString()});
    StopSignals stop;
    QEventLoop loop;
    // Only a refused connection changes the result; a stop signal leaves Success and prints
    // "Stopped".
    int result = Success;
    const QString where = QStringLiteral("collecting from %1:%2").arg(options.url.host).arg(options.url.port);
    QObject::connect(&collector, &publish::Collector::stateChanged, [&](publish::LinkState s, const QString &why) {
        switch (s) {
        case publish::LinkState::Online:
            std::printf("%s\n", qPrintable(where + QStringLiteral(": online")));
            break;
        case publish::LinkState::Down:
            std::printf("%s\n", qPrintable(where + QStringLiteral(": the broker is not reachable (%1); trying again").arg(why)));
            break;
        case publish::LinkState::Refused:
            // Credentials or a client id the broker does not take: trying again changes nothing.
            result = fail(where + QStringLiteral(": the broker refused the connection (%1)").arg(why));
            loop.quit();
            break;
        case publish::LinkState::Connecting: break;
        }
        // Flushed on each state change so that the lines come out promptly even when standard
        // output is a pipe.
        std::fflush(stdout);
    });
    QObject::connect(&collector, &publish::Collector::problem, [](const QString &text) { fail(text); });
    QObject::connect(&stop, &StopSignals::received, &loop, &QEventLoop::quit);
    // A collector that cannot start fails before the loop runs, so no stop signal is awaited.
    if (!collector.start(&error))
        return fail(error);
    loop.exec();
    // The collector is stopped after the loop on both paths, a refusal and a stop signal.
    collector.stop();
    if (result == Success)
        std::printf("Stopped\n");
    return result;
}

} // namespace cli
