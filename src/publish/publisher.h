// Publishing one device's archive to a broker. The archive is the log: the publisher follows
// the Data folder (this program's commits through ArchiveEvents, another program's through
// FolderWatch) and sends every process's readings from its stored position in batches, one
// batch in flight per process, advancing the position (position.h) only when the broker has
// acknowledged a batch. A broker that is down is retried with a growing delay; each change of
// state is reported once. It runs on a thread of its own and never makes a download wait.
// The station's publishing owns it: start, stop, the state signal.
#pragma once

#include "broker.h"
#include "messages.h"

#include <QObject>
#include <QString>

class QThread;

namespace publish {

enum class LinkState { Connecting, Online, Down, Refused };

struct PublisherOptions
{
    BrokerOptions broker;
    QString dataFolder; // with its trailing '/'
    QString device;     // the registrar's id, one topic level (validDevice)
    QString version;    // sent with "online"
    int batch = 500;    // readings in one message, at most kMaxBatch
};

class PublisherCore;

class Publisher : public QObject
{
    Q_OBJECT
public:
    explicit Publisher(PublisherOptions options, QObject *parent = nullptr);
    ~Publisher() override; // stop()

    // Checks the options and starts the thread; false with the reason when they cannot be used.
    bool start(QString *error);
    // Says "offline", disconnects and ends the thread. What was not acknowledged is sent again
    // by the next start.
    void stop();
    // A bounds line to send under "…/warnings" (QoS 1, not retained, not kept across outages).
    void publishWarning(const Warning &warning);

Q_SIGNALS:
    // All on the publisher's own thread (its owner's), whatever thread does the work.
    // Once per change of state, with the reason for Down and Refused.
    void stateChanged(publish::LinkState state, const QString &text);
    // The broker acknowledged readings up to `count` of the process.
    void advanced(const QString &process, qint64 count);
    // The position could not be written or a process could not be read (once per text).
    void problem(const QString &text);

private:
    PublisherOptions m_options;
    QThread *m_thread = nullptr;
    PublisherCore *m_core = nullptr;
};

} // namespace publish
