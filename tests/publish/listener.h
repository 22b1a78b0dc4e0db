// An independent subscriber for the publishing tests: every message under a topic filter, as
// it came, recorded from the client's network thread.
#pragma once

#include "waituntil.h"

#include "publish/mqttclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <mutex>

class Listener
{
public:
    Listener(const publish::BrokerOptions &broker, const QString &filter, const QString &clientId = QStringLiteral("listener"))
        : m_client(publish::ClientOptions{broker, clientId, false, {}, {}, true})
    {
        m_client.setMessageHandler([this](const QString &topic, const QByteArray &payload) {
            std::lock_guard lock(m_mutex);
            m_messages.append({topic, payload});
        });
        m_client.subscribe(filter);
        QObject::connect(&m_client, &publish::MqttClient::connected, &m_client, [this] { m_connected = true; });
        m_client.start(nullptr);
    }
    // The network thread ends before what its handler writes to goes.
    ~Listener() { m_client.stop(); }
    bool waitConnected(int ms = 20000) { return waitUntil([this] { return m_connected; }, ms); }
    QList<QPair<QString, QByteArray>> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The payloads of the topics ending in `suffix`, in arrival order, as JSON objects.
    QList<QJsonObject> objects(const QString &suffix)
    {
        QList<QJsonObject> out;
        for (const auto &[topic, payload] : messages())
            if (topic.endsWith(suffix))
                out << QJsonDocument::fromJson(payload).object();
        return out;
    }
    // The first index of each readings batch of `process`, in arrival order.
    QList<qint64> firsts(const QString &process)
    {
        QList<qint64> out;
        for (const QJsonObject &o : objects(process + QStringLiteral("/readings")))
            out << qint64(o[QStringLiteral("first")].toDouble());
        return out;
    }

private:
    publish::MqttClient m_client;
    std::mutex m_mutex;
    QList<QPair<QString, QByteArray>> m_messages;
    bool m_connected = false;
};
