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
    // user/password: the only login the broker accepts; empty: anonymous clients. With `tls` it
    // listens with TLS only, its certificate (for localhost and 127.0.0.1) signed by a
    // certificate authority made for the test (caFile()).
    explicit TestBroker(const QString &folder, const QString &user = QString(), const QString &password = QString(), bool tls = false);
    ~TestBroker();

    // Before start(): the broker writes its persistence after every change (sessions,
    // subscriptions, queued and retained messages) instead of at its default half hour, so a
    // SIGKILL loses little more than what was in flight. It costs a write of the whole store
    // per change: for tests that kill the broker, not for benchmarks.
    void saveEveryChange();

    bool start();          // runs it and waits until it accepts connections
    void kill();           // SIGKILL: no goodbye, no last persistence write
    int port() const { return m_port; }
    QString url(const QString &prefix = QStringLiteral("test")) const;
    QString caFile() const { return m_folder + QStringLiteral("/ca.crt"); }
    // A certificate authority of its own, made in `folder`: the broker's certificate is not its.
    static QString otherCa(const QString &folder);
    QString log() const;   // what it printed, for a failing test's message

    static int freePort();

private:
    QString m_folder;
    int m_port = 0;
    bool m_tls = false;
    std::unique_ptr<QProcess> m_process;
};
