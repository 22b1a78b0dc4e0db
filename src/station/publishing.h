// The station's publishing: the archive's readings and the per-reading bounds lines sent to an
// MQTT broker while the station runs. The window takes its broker from Zarvo32.ini [Publish],
// zarvo-cli download --watch from its command line; both hand it over here, and both show the
// same changes of state this reports.
//
// Publishing starts once the broker is set and the connected registrar's id is known (its
// topics are under that id). It then keeps that id: another registrar on the same station is
// said once and not published. A change of broker starts it again with the new options;
// stopping (no broker, or the station's shutdown) says "offline" to the broker first.
//
// UI thread: construct, use and destroy there; the signals come there too.
#pragma once

#include "publish/broker.h"
#include "publish/publisher.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class IniFile;

namespace bounds {
struct WarningLine;
}

namespace station {

// The broker as the user gives it: the window's [Publish] section or zarvo-cli's options. Only
// the credentials file's path is kept, never the user name or password.
struct PublishSettings
{
    bool on = false;
    QString url = {};
    QString credentials = {}; // empty: an anonymous client
    QString ca = {}, cert = {}, key = {};
    bool operator==(const PublishSettings &) const = default;
};

PublishSettings readPublishSettings(const IniFile &ini);
bool storePublishSettings(IniFile &ini, const PublishSettings &settings);

// What is wrong with settings that cannot be used. Url and Credentials come with the reason
// the broker's own checks give; the others each driver words for its own fields.
enum class BrokerFault { None, Url, TlsFilesWithoutTls, TlsWithoutCa, CertWithoutKey, UnreadableFile, Credentials };

// The options of settings whose switch is on, checked as both programs check them: the URL,
// the TLS files that go with it (present and readable), and the credentials file (refused when
// others can read it). The fault and the reason when they cannot be used; for UnreadableFile
// the reason is the file's path.
BrokerFault brokerOptions(const PublishSettings &settings, publish::BrokerOptions &out, QString &reason);

// "publishing to HOST:PORT: online" and the other changes of state, in the program's language.
QString publishStateText(publish::LinkState state, const QString &reason, const publish::BrokerUrl &url);

class Publishing : public QObject
{
    Q_OBJECT
public:
    // dataFolder: the station's Data folder (with its '/'); version: the program's name and
    // version, sent with "online".
    Publishing(QString dataFolder, QString version, QObject *parent = nullptr);
    ~Publishing() override; // stop()

    // The broker to publish to, or none. Publishing that runs starts again with new options;
    // none stops it.
    void setBroker(std::optional<publish::BrokerOptions> options);
    bool hasBroker() const { return m_options.has_value(); }
    bool running() const { return m_publisher != nullptr; }
    // The id under which it publishes, or will once a broker is set.
    QString device() const { return m_device; }

    // The connected registrar's id. Until publishing first ran, the latest id counts.
    void follow(const QString &deviceId);
    // A line of the per-reading check of `process` (base name), sent while publishing runs.
    void warning(const bounds::WarningLine &line, const QString &process);

    // Says "offline", disconnects and ends the publisher's thread.
    void stop();

Q_SIGNALS:
    // Once per change of the broker's state, with its text (publishStateText).
    void stateChanged(publish::LinkState state, const QString &text);
    // Something the user should know that is no failure: another registrar not published,
    // publishing switched off.
    void note(const QString &text);
    // Publishing cannot go on as asked: the position could not be written, a process could
    // not be read, the registrar's id cannot be a topic level.
    void problem(const QString &text);

private:
    void start();

    QString m_dataFolder, m_version;
    std::optional<publish::BrokerOptions> m_options;
    QString m_device;
    bool m_deviceFixed = false; // a publisher ran under m_device
    QSet<QString> m_ignored;
    std::unique_ptr<publish::Publisher> m_publisher;
};

} // namespace station
