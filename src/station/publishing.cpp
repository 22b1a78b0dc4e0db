/*
 * Turns the user's publish settings into checked broker options and runs one publisher for one
 * registrar id. Settings go to and from the ini file as a batch. brokerOptions checks them in a
 * fixed order and stops at the first fault. Publishing keeps the options and the id, and creates a
 * publisher only once both are present; that first successful start fixes the id for good.
 * setBroker always stops and starts again, follow can start, and warning forwards bounds lines
 * only while a publisher exists.
 */
#include "station/publishing.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/programsettings.h"
#include "bounds/warnings.h"

#include <QFileInfo>

namespace station {

PublishSettings readPublishSettings(const IniFile &ini)
{
    namespace k = settings::program;
    return {settings::get(ini, k::PublishOn),          settings::get(ini, k::PublishUrl), settings::get(ini, k::PublishCredentials),
            settings::get(ini, k::PublishCa),          settings::get(ini, k::PublishCert), settings::get(ini, k::PublishKey)};
}

bool storePublishSettings(IniFile &ini, const PublishSettings &s)
{
    namespace k = settings::program;
    IniFile::Batch batch(ini);
    // Each later line puts the call before `&& ok`, so all six keys are written even after one
    // fails; the result is true only when every write and the commit succeeded.
    bool ok = settings::set(ini, k::PublishOn, s.on);
    ok = settings::set(ini, k::PublishUrl, s.url) && ok;
    ok = settings::set(ini, k::PublishCredentials, s.credentials) && ok;
    ok = settings::set(ini, k::PublishCa, s.ca) && ok;
    ok = settings::set(ini, k::PublishCert, s.cert) && ok;
    ok = settings::set(ini, k::PublishKey, s.key) && ok;
    return batch.commit() && ok;
}

BrokerFault brokerOptions(const PublishSettings &s, publish::BrokerOptions &out, QString &reason)
{
    const std::optional<publish::BrokerUrl> url = publish::parseBrokerUrl(s.url, &reason);
    if (!url)
        return BrokerFault::Url;
    // Reached only when the URL parsed, so on a Url fault `out` is left as the caller passed it.
    out = {};
    out.url = *url;
    out.caFile = s.ca;
    out.certFile = s.cert;
    out.keyFile = s.key;
    // The checks run in this order. A plain URL with a CA file gives TlsFilesWithoutTls, and a TLS
    // URL with a CA and a cert but no key gives CertWithoutKey.
    if (!url->tls && !(s.ca.isEmpty() && s.cert.isEmpty() && s.key.isEmpty()))
        return BrokerFault::TlsFilesWithoutTls;
    if (url->tls && s.ca.isEmpty())
        return BrokerFault::TlsWithoutCa;
    if (s.cert.isEmpty() != s.key.isEmpty())
        return BrokerFault::CertWithoutKey;
    // The library would find out only when it connects, and then as a refusal without a name.
    for (const QString &file : {s.ca, s.cert, s.key})
        if (!file.isEmpty() && !(QFileInfo(file).isFile() && QFileInfo(file).isReadable())) {
            reason = file;
            return BrokerFault::UnreadableFile;
        }
    // An empty path leaves `out.credentials` empty from the reset above, which gives the anonymous
    // client.
    if (!s.credentials.isEmpty()) {
        out.credentials = publish::readCredentials(s.credentials, &reason);
        if (!out.credentials)
            return BrokerFault::Credentials;
    }
    return BrokerFault::None;
}

QString publishStateText(publish::LinkState state, const QString &reason, const publish::BrokerUrl &url)
{
    const QString where = tr2("публикация на %1:%2", "publishing to %1:%2").arg(url.host).arg(url.port);
    switch (state) {
    case publish::LinkState::Online: return where + tr2(": на связи", ": online");
    case publish::LinkState::Down:
        return where + tr2(": брокер недоступен (%1); новая попытка", ": the broker is not reachable (%1); trying again").arg(reason);
    case publish::LinkState::Refused:
        return where + tr2(": брокер отказал в подключении (%1)", ": the broker refused the connection (%1)").arg(reason);
    // Connecting breaks out of the switch to the text after it, which also serves any state not
    // listed.
    case publish::LinkState::Connecting: break;
    }
    return where + tr2(": подключение", ": connecting");
}

Publishing::Publishing(QString dataFolder, QString version, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_version(std::move(version))
{
}

Publishing::~Publishing() { stop(); }

void Publishing::setBroker(std::optional<publish::BrokerOptions> options)
{
    // Read before stop() so the "off" note comes only when a running publisher is switched off.
    // The note still uses m_options' old host, which is why it comes before the assignment.
    const bool wasRunning = running();
    stop();
    if (wasRunning && !options)
        Q_EMIT note(tr2("публикация на %1:%2 выключена", "publishing to %1:%2 is off").arg(m_options->url.host).arg(m_options->url.port));
    m_options = std::move(options);
    // With no options this returns at once, so publishing stays stopped.
    start();
}

void Publishing::follow(const QString &deviceId)
{
    // Empty ids and the id already held change nothing.
    if (deviceId.isEmpty() || deviceId == m_device)
        return;
    // m_deviceFixed is never cleared, even by stop(), so after the first successful start each
    // other id is noted once, through m_ignored, and then ignored.
    if (m_deviceFixed) {
        if (!m_ignored.contains(deviceId)) {
            m_ignored.insert(deviceId);
            Q_EMIT note(tr2("публикация идёт от имени %1; прибор %2 не публикуется", "publishing goes on as %1; registrar %2 is not published")
                            .arg(m_device, deviceId));
        }
        return;
    }
    m_device = deviceId;
    start();
}

void Publishing::start()
{
    // Does nothing while a publisher exists, which is why setBroker stops first.
    if (m_publisher || !m_options || m_device.isEmpty())
        return;
    m_publisher = std::make_unique<publish::Publisher>(publish::PublisherOptions{*m_options, m_dataFolder, m_device, m_version});
    const publish::BrokerUrl url = m_options->url;
    // The URL is captured by value, so the texts keep the host and port this publisher was made
    // with.
    connect(m_publisher.get(), &publish::Publisher::stateChanged, this, [this, url](publish::LinkState s, const QString &why) {
        Q_EMIT stateChanged(s, publishStateText(s, why, url));
    });
    connect(m_publisher.get(), &publish::Publisher::problem, this, &Publishing::problem);
    QString error;
    // On a failed start the publisher is dropped and the id stays unfixed, so a later follow can
    // still change it.
    if (!m_publisher->start(&error)) {
        m_publisher.reset();
        Q_EMIT problem(error);
        return;
    }
    m_deviceFixed = true;
}

void Publishing::stop() { m_publisher.reset(); }

void Publishing::warning(const bounds::WarningLine &line, const QString &process)
{
    if (!m_publisher)
        return;
    // The kind's integer value indexes these five names; any value outside 0 to 4 is sent as
    // "other".
    static const char *const kKinds[] = {"below", "above", "sensor-error", "row-error", "cap"};
    const int kind = int(line.kind);
    m_publisher->publishWarning({process, QString::fromLatin1(kind >= 0 && kind < 5 ? kKinds[kind] : "other"), line.text, QString()});
}

} // namespace station
