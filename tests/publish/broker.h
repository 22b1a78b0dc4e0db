// A private MQTT broker for a test: the distribution's mosquitto on a free loopback port with a
// generated configuration (optionally a password file), its persistence in the test's folder,
// killed and started again on the same port to play an outage.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

class TestBroker
{
public:
    // user/password: the only login the broker accepts; empty: anonymous clients.
    explicit TestBroker(const QString &folder, const QString &user = QString(), const QString &password = QString());
    ~TestBroker();

    bool start();          // runs it and waits until it accepts connections
    void kill();           // SIGKILL: no goodbye, no last persistence write
    int port() const { return m_port; }
    QString url(const QString &prefix = QStringLiteral("test")) const;
    QString log() const;   // what it printed, for a failing test's message

    static int freePort();

private:
    QString m_folder;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
