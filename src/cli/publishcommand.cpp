// collect: every registrar publishing under a prefix, into DIR/<device>/Data/; and the
// publishing beside download --watch.
#include "publishcommand.h"

#include "commands.h"
#include "terminalui.h"

#include "bounds/warnings.h"
#include "publish/collector.h"
#include "publish/publisher.h"
#include "base/paths.h"
#include "base/stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <cstdio>

namespace cli {

bool brokerOptions(const Args &a, const QString &urlOption, publish::BrokerOptions &out, QString &error, int &code)
{
    code = BadUsage;
    const std::optional<publish::BrokerUrl> url = publish::parseBrokerUrl(a.value(urlOption), &error);
    if (!url)
        return false;
    out.url = *url;
    out.caFile = a.value(QStringLiteral("ca"));
    out.certFile = a.value(QStringLiteral("cert"));
    out.keyFile = a.value(QStringLiteral("key"));
    if (!url->tls && !(out.caFile.isEmpty() && out.certFile.isEmpty() && out.keyFile.isEmpty())) {
        error = QStringLiteral("--ca, --cert and --key go with an mqtts:// broker");
        return false;
    }
    if (url->tls && out.caFile.isEmpty()) {
        error = QStringLiteral("an mqtts:// broker needs --ca FILE");
        return false;
    }
    if (out.certFile.isEmpty() != out.keyFile.isEmpty()) {
        error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (a.values.contains(QStringLiteral("credentials"))) {
        code = Failure;
        out.credentials = publish::readCredentials(a.value(QStringLiteral("credentials")), &error);
        if (!out.credentials)
            return false;
    }
    return true;
}

WatchPublishing::WatchPublishing(publish::BrokerOptions options, TerminalUi &ui) : m_options(std::move(options)), m_ui(ui) {}

WatchPublishing::~WatchPublishing() = default;

void WatchPublishing::follow(const QString &deviceId)
{
    if (deviceId.isEmpty() || deviceId == m_device)
        return;
    if (!m_device.isEmpty()) {
        m_ui.line(QStringLiteral("publishing goes on as %1; registrar %2 is not published").arg(m_device, deviceId));
        return;
    }
    m_device = deviceId;
    m_publisher = std::make_unique<publish::Publisher>(
        publish::PublisherOptions{m_options, paths::dataFolder(), deviceId, QStringLiteral("zarvo-cli ") + QStringLiteral(ZARVO_VERSION), 500});
    const publish::BrokerUrl url = m_options.url;
    QObject::connect(m_publisher.get(), &publish::Publisher::stateChanged, [this, url](publish::LinkState s, const QString &why) {
        m_ui.line(publish::stateText(s, why, url));
    });
    QObject::connect(m_publisher.get(), &publish::Publisher::problem, [](const QString &text) { fail(text); });
    QString error;
    if (!m_publisher->start(&error)) {
        fail(error);
        m_publisher.reset();
    }
}

void WatchPublishing::warning(const bounds::WarningLine &line)
{
    if (!m_publisher)
        return;
    static const char *const kKinds[] = {"below", "above", "sensor-error", "row-error", "cap"};
    const int kind = int(line.kind);
    m_publisher->publishWarning({QString(), QString::fromLatin1(kind >= 0 && kind < 5 ? kKinds[kind] : "other"), line.text, QString()});
}

int runCollect(const Args &a)
{
    publish::BrokerOptions options;
    QString error;
    int code = 0;
    if (!brokerOptions(a, QStringLiteral("broker"), options, error, code))
        return code == BadUsage ? usageError(a.command, error) : fail(error, code);
    publish::Collector collector({options, paths::programFolder(), QString()});
    StopSignals stop;
    QEventLoop loop;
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
        std::fflush(stdout);
    });
    QObject::connect(&collector, &publish::Collector::problem, [](const QString &text) { fail(text); });
    QObject::connect(&stop, &StopSignals::received, &loop, &QEventLoop::quit);
    if (!collector.start(&error))
        return fail(error);
    loop.exec();
    collector.stop();
    if (result == Success)
        std::printf("Stopped\n");
    return result;
}

} // namespace cli
