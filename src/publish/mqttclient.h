// A small wrapper of the MQTT client library: one connection with its last will, QoS 1
// publishing with the broker's acknowledgement reported per message id, subscriptions, a
// persistent session when asked, and reconnection with a growing delay (1 s to 30 s). A
// network thread runs the library's loop; what it reports reaches Qt as queued signals,
// except the message handler, which runs on the network thread so a message is written
// before the next one is taken.
#pragma once

#include "broker.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace publish {

struct ClientOptions
{
    BrokerOptions broker;
    QString clientId;
    bool persistentSession = false; // the broker keeps subscriptions and queued messages
    QString willTopic;              // empty: no last will
    QByteArray willPayload;
    bool willRetain = true;
};

class MqttClient : public QObject
{
    Q_OBJECT
public:
    explicit MqttClient(ClientOptions options, QObject *parent = nullptr);
    ~MqttClient() override; // disconnects and ends the network thread

    // Begins connecting (and keeps reconnecting) on the network thread; false with the reason
    // when the options cannot be used (a CA file that cannot be read, ...).
    bool start(QString *error);
    // Sends a clean disconnect (the last will is not published) and ends the network thread.
    void stop();
    // QoS 1; the message id, or -1 with the reason. The message is kept and sent again by the
    // library until the broker acknowledges it, while this connection lasts.
    int publish(const QString &topic, const QByteArray &payload, bool retain, QString *error = nullptr);
    // Waits on the calling thread until the broker acknowledged message `messageId` or the
    // connection is gone, at most `ms`; for the last message before stop().
    bool waitAcknowledged(int messageId, int ms);
    // QoS 1 subscription, made again after each reconnection (before start(): the list is the
    // network thread's afterwards).
    void subscribe(const QString &filter);
    // Messages received, on the network thread.
    void setMessageHandler(std::function<void(const QString &topic, const QByteArray &payload)> handler);

Q_SIGNALS:
    void connected();
    // The broker answered and refused (credentials, client id): its reason.
    void refused(const QString &reason);
    // The connection ended or could not be made: the reason; reconnection follows.
    void disconnected(const QString &reason);
    void acknowledged(int messageId);

private:
    void run();
    static void onConnect(struct mosquitto *, void *self, int rc, int flags);
    static void onDisconnect(struct mosquitto *, void *self, int rc);
    static void onPublish(struct mosquitto *, void *self, int mid);
    static void onMessage(struct mosquitto *, void *self, const struct mosquitto_message *message);

    ClientOptions m_options;
    struct mosquitto *m_mosq = nullptr;
    bool m_running = false;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_wasConnected{false};
    std::mutex m_ackMutex;
    std::condition_variable m_ackChanged;
    int m_lastAck = 0;
    bool m_lost = false;
    QStringList m_subscriptions;
    std::function<void(const QString &, const QByteArray &)> m_handler;
};

} // namespace publish
