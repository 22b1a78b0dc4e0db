// Collecting: the readings of every device publishing under a prefix, written into
// DIR/<device>/Data/ as ordinary process pairs by the archive's own writers, so the window and
// every zarvo-cli command read collected data as a download's. A persistent session at QoS 1
// lets the broker keep what arrives while the collector is down. Idempotent by index: a batch
// already held is skipped, one that changes held readings rewrites the pair from there, one
// ahead of what is held waits (a few) until the readings before it arrive, and the publisher is
// asked to send them again. The process lists the publishers keep at the broker (retained, and
// sent again at each connection) say what each device holds: a process that stays behind its
// list is asked for again too, since no later batch may come to show what a broker lost or
// what a killed collector had taken but not written.
// Each device folder is held with the download lock while the collector runs.
#pragma once

#include "broker.h"
#include "messages.h"
#include "publisher.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

class QTimer;

namespace archive {
class ArchiveLock;
}

namespace publish {

class MqttClient;

struct CollectorOptions
{
    BrokerOptions broker;
    QString dir;      // the devices' folders go here, with its trailing '/'
    QString clientId; // empty: one made from the host and the folder, the same at every start
};

class Collector : public QObject
{
    Q_OBJECT
public:
    explicit Collector(CollectorOptions options, QObject *parent = nullptr);
    ~Collector() override;

    bool start(QString *error);
    void stop();

    // What a batch did to the archive (the message handler's result, for tests too).
    enum class Outcome { Written, Skipped, Waiting, Refused };
    // Applies one message of a readings topic; the reason in `text` unless it was written or
    // skipped (a batch that waits says so only when it asks the publisher again). Runs on the
    // network thread while the collector runs.
    Outcome apply(const QString &topic, const QByteArray &payload, QString &text);

Q_SIGNALS:
    // All on the collector's thread.
    void stateChanged(publish::LinkState state, const QString &text);
    // A message refused or waiting, or a pair that could not be written: one line.
    void problem(const QString &text);
    // Readings up to `count` of the device's process are in its archive.
    void collected(const QString &device, const QString &process, qint64 count);

private:
    Outcome store(const Batch &b, QString &text, qint64 &point);
    // A device's process list (network thread): what it holds, kept for the resend timer.
    void listed(const QString &topic, const QByteArray &payload);
    // The resend timer's work: asks for what waiting batches lack, and for what a listed
    // process lacks when its collected archive did not move for a whole period.
    void askWhatIsLacking();
    // Asks the device's publisher for the readings a waiting batch lacks, at most every few
    // seconds per process while batches wait.
    // True when it asked.
    bool askResend(const QString &device, const QString &process, qint64 from, bool always);
    void setState(LinkState s, const QString &text);
    // The signals of the network thread's work, raised on the collector's thread.
    void report(const QString &text);
    void collectedUpTo(const QString &device, const QString &process, qint64 count);

    CollectorOptions m_options;
    std::unique_ptr<MqttClient> m_client;
    std::map<QString, std::unique_ptr<archive::ArchiveLock>> m_locks; // by device
    std::map<QString, std::map<qint64, Batch>> m_waiting;            // by "device/process"
    LinkState m_state = LinkState::Connecting;
    std::mutex m_mutex; // m_waiting, m_asked and m_listed: the network thread and the resend timer
    std::map<QString, qint64> m_asked; // by "device/process": when it was last asked (ms)
    struct Listed
    {
        qint64 readings = 0;
        bool recording = false;
        qint64 held = -1; // collected when the timer last looked, -1 before it did
    };
    std::map<QString, Listed> m_listed; // by "device/process", until the collector has it
    QTimer *m_resendTimer = nullptr;
};

} // namespace publish
