/*
 * Wraps one libmosquitto client: start() sets up credentials, TLS and a will, then starts a
 * network thread that connects, runs the library's loop and reconnects until stop(). The library's
 * callbacks run on that thread and get back the client from the `this` given to mosquitto_new.
 * They record acknowledgements and connection loss under m_ackMutex, resubscribe, and emit
 * signals. publish() returns a message id that waitAcknowledged() can block on, woken through
 * m_ackChanged. The same condition variable also cuts short run()'s wait between reconnections
 * when stop() is called.
 */
#include "mqttclient.h"

#include "base/lang.h"

#include <QFileInfo>

#include <mosquitto.h>
#include <mutex>

namespace publish {
namespace {

constexpr int kKeepAliveSeconds = 30;
// The longest the network thread waits in the library's loop before it looks at stop().
constexpr int kSliceMs = 200;

// mosquitto_lib_init runs once per process however many clients are made, and std::call_once keeps
// that true when clients are built on several threads.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The library reports a system error as MOSQ_ERR_ERRNO, so its text comes from errno rather than
// from mosquitto_strerror.
QString errorText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttClient::MqttClient(ClientOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    initLibrary();
}

MqttClient::~MqttClient() { stop(); }

bool MqttClient::start(QString *error)
{
    // Every failure destroys a half-made handle and leaves m_mosq null, so a later stop() or
    // publish() finds no client and returns at once.
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        if (m_mosq)
            mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    };
    const QByteArray id = m_options.clientId.toUtf8();
    // A clean session is asked for exactly when no persistent session is wanted; `this` becomes
    // the user data that every static callback casts back.
    m_mosq = mosquitto_new(id.constData(), !m_options.persistentSession, this);
    if (!m_mosq)
        return failed(tr2("не удаётся создать клиент MQTT: %1", "cannot make an MQTT client: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    mosquitto_connect_with_flags_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    // The loop runs on m_thread while publish() and subscribe() are called from other threads, so
    // the library is told to lock its state.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const BrokerOptions &b = m_options.broker;
    if (b.credentials) {
        const QByteArray user = b.credentials->user.toUtf8(), password = b.credentials->password.toUtf8();
        if (int rc = mosquitto_username_pw_set(m_mosq, user.constData(), password.constData()))
            return failed(tr2("имя пользователя не подходит: %1", "the user name cannot be used: %1").arg(errorText(rc)));
    }
    if (b.url.tls) {
        if (b.caFile.isEmpty())
            return failed(tr2("для mqtts нужен файл центра сертификации (--ca FILE)", "mqtts needs the certificate authority's file (--ca FILE)"));
        // Each file that is given must be readable before mosquitto_tls_set sees it; an empty
        // certificate or key name is allowed here and checked as a pair below.
        for (const QString &f : {b.caFile, b.certFile, b.keyFile})
            if (!f.isEmpty() && !QFileInfo(f).isReadable())
                return failed(tr2("не удаётся прочитать %1", "cannot read %1").arg(f));
        if (b.certFile.isEmpty() != b.keyFile.isEmpty())
            return failed(tr2("сертификату клиента нужен его ключ, а ключу его сертификат (--cert FILE --key FILE)", "a client certificate needs its key, and a key its certificate (--cert FILE --key FILE)"));
        const QByteArray ca = QFile::encodeName(b.caFile), cert = QFile::encodeName(b.certFile), key = QFile::encodeName(b.keyFile);
        if (int rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                                       key.isEmpty() ? nullptr : key.constData(), nullptr))
            return failed(tr2("файлы TLS не подходят: %1", "the TLS files cannot be used: %1").arg(errorText(rc)));
    }
    if (!m_options.willTopic.isEmpty()) {
        const QByteArray topic = m_options.willTopic.toUtf8();
        // The broker sends the will at QoS 1 if the connection ends without a proper disconnect.
        mosquitto_will_set(m_mosq, topic.constData(), int(m_options.willPayload.size()), m_options.willPayload.constData(), 1,
                           m_options.willRetain);
    }
    // Both flags are set before the thread exists, so run() never sees a stale m_stopping from an
    // earlier stop().
    m_stopping = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The network thread: the library's loop a slice at a time, so stop() is never kept waiting
// longer than a slice, and every reconnection here: a connection that broke or could not be
// made (refused, a failed TLS handshake) is said and tried again after a delay that grows
// from 1 s to 30 s, back to 1 s after a connection that worked.
void MqttClient::run()
{
    const BrokerOptions &b = m_options.broker;
    const QByteArray host = b.url.host.toUtf8();
    int delayMs = 1000;
    bool first = true;
    while (!m_stopping) {
        // The first attempt connects to the host and port; later ones reuse them through
        // reconnect. The inner loop ends when a slice fails, meaning the connection broke or never
        // formed.
        int rc = first ? mosquitto_connect_async(m_mosq, host.constData(), b.url.port, kKeepAliveSeconds) : mosquitto_reconnect_async(m_mosq);
        first = false;
        while (rc == MOSQ_ERR_SUCCESS && !m_stopping)
            rc = mosquitto_loop(m_mosq, kSliceMs, 1);
        if (m_stopping)
            break;
        // A connection that worked resets the delay; the exchange also clears the flag for the
        // next round.
        if (m_wasConnected.exchange(false))
            delayMs = 1000;
        Q_EMIT disconnected(tr2("не удаётся подключиться к %1:%2: %3", "cannot connect to %1:%2: %3").arg(b.url.host).arg(b.url.port).arg(errorText(rc)));
        std::unique_lock lock(m_ackMutex);
        // stop() sets m_stopping under this mutex and notifies, so the wait ends at once instead
        // of after the full delay.
        m_ackChanged.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stopping.load(); });
        // Delays run 1, 2, 4, 8, 16 s and then stay at 30 s.
        delayMs = qMin(delayMs * 2, 30000);
    }
}

void MqttClient::stop()
{
    if (!m_mosq)
        return;
    if (m_running) {
        {
            std::lock_guard lock(m_ackMutex);
            // Setting m_stopping under the mutex keeps run()'s predicate from missing it between
            // its check and its wait.
            m_stopping = true;
        }
        m_ackChanged.notify_all();
        mosquitto_disconnect(m_mosq); // sends what it can; the loop sees m_stopping within a slice
        m_thread.join();
        m_running = false;
    }
    // Destroyed only after the join, so no callback can run on a freed handle.
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain, QString *error)
{
    if (!m_mosq)
        return -1;
    int mid = 0;
    const QByteArray t = topic.toUtf8();
    // Sent at QoS 1; the library fills mid, which is returned. -1 means there is no client or the
    // call failed.
    const int rc = mosquitto_publish(m_mosq, &mid, t.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        if (error)
            *error = errorText(rc);
        return -1;
    }
    return mid;
}

void MqttClient::subscribe(const QString &filter)
{
    // The filter is kept even before start(), so that onConnect subscribes to it on every
    // connection.
    m_subscriptions.append(filter);
    if (m_mosq)
        mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1);
}

void MqttClient::setMessageHandler(std::function<void(const QString &, const QByteArray &)> handler)
{
    m_handler = std::move(handler);
}

void MqttClient::onConnect(struct mosquitto *mosq, void *self, int rc, int flags)
{
    auto *c = static_cast<MqttClient *>(self);
    // A non-zero code means the broker refused; only refused is emitted, and no subscriptions are
    // made.
    if (rc != 0) {
        Q_EMIT c->refused(QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    {
        std::lock_guard lock(c->m_ackMutex);
        // A new connection clears m_lost so waitAcknowledged can succeed again.
        c->m_lost = false;
    }
    c->m_wasConnected = true;
    // Subscribed again on every connection: a new session needs its subscriptions, and a kept
    // one (flag 1) is sent the retained messages again only by a new subscribe, so a client
    // that was away learns what is retained now (the queued messages stay queued).
    Q_UNUSED(flags);
    for (const QString &f : std::as_const(c->m_subscriptions))
        mosquitto_subscribe(mosq, nullptr, f.toUtf8().constData(), 1);
    Q_EMIT c->connected();
}

void MqttClient::onDisconnect(struct mosquitto *, void *self, int rc)
{
    auto *c = static_cast<MqttClient *>(self);
    {
        std::lock_guard lock(c->m_ackMutex);
        // Waiters wake and return false instead of waiting out their time. A code of 0 is a
        // disconnect the client asked for, so no signal is emitted.
        c->m_lost = true;
    }
    c->m_ackChanged.notify_all();
    if (rc != 0)
        Q_EMIT c->disconnected(tr2("связь с брокером потеряна", "the connection to the broker was lost"));
}

void MqttClient::onPublish(struct mosquitto *, void *self, int mid)
{
    auto *c = static_cast<MqttClient *>(self);
    {
        std::lock_guard lock(c->m_ackMutex);
        // Only the most recent acknowledged id is kept.
        c->m_lastAck = mid;
    }
    c->m_ackChanged.notify_all();
    Q_EMIT c->acknowledged(mid);
}

bool MqttClient::waitAcknowledged(int messageId, int ms)
{
    std::unique_lock lock(m_ackMutex);
    // True only when this id was acknowledged while the connection still stands; false on timeout
    // or on loss.
    return m_ackChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_lastAck == messageId || m_lost; }) && !m_lost;
}

void MqttClient::onMessage(struct mosquitto *, void *self, const struct mosquitto_message *m)
{
    auto *c = static_cast<MqttClient *>(self);
    // Called on the network thread. The payload is copied into the QByteArray before the handler
    // sees it.
    if (c->m_handler)
        c->m_handler(QString::fromUtf8(m->topic), QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
}

} // namespace publish
