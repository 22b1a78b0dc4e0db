/*
 * Runs a private mosquitto broker for a test. The constructor writes its mosquitto.conf,
 * optionally a password file via mosquitto_passwd, and optionally a CA and a server certificate
 * via openssl. saveEveryChange() appends to that configuration, so it only takes effect at the
 * next start(). start() launches mosquitto with the file and waits for the port to accept
 * connections; kill() sends SIGKILL. The port is chosen once, so every restart listens on the same
 * one.
 */
#include "broker.h"

#include "waituntil.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool openssl(const QString &folder, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), args);
    // False if openssl cannot start, runs past 30 s, or exits non-zero.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// A certificate authority: ca.key and ca.crt in folder.
bool makeCa(const QString &folder)
{
    // Unencrypted key (-nodes), valid for two days.
    return openssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test authority",
                            "-keyout", "ca.key", "-out", "ca.crt"});
}

} // namespace

QString TestBroker::otherCa(const QString &folder)
{
    QDir().mkpath(folder);
    makeCa(folder);
    return folder + QStringLiteral("/ca.crt");
}

TestBroker::TestBroker(const QString &folder, const QString &user, const QString &password, bool tls)
    : m_folder(folder), m_port(freePort()), m_tls(tls)
{
    QDir().mkpath(m_folder);
    // Listens on loopback only; max_queued_messages 0 lifts mosquitto's queue limit for offline
    // sessions.
    QByteArray conf = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
                      "persistence true\n"
                      "persistence_location " + QFile::encodeName(m_folder) + "/\n"
                      "max_queued_messages 0\n"
                      "log_dest stdout\n"
                      // run as root, it would drop to a user that cannot read the test's folder
                      "user " + QByteArray(getpwuid(getuid())->pw_name) + "\n";
    if (user.isEmpty()) {
        conf += "allow_anonymous true\n";
    } else {
        const QString passwords = m_folder + QStringLiteral("/passwords");
        // -c creates the file anew; -b takes the password from the command line.
        QProcess::execute(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), QStringLiteral("-c"), passwords, user, password});
        conf += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n";
    }
    if (tls) {
        // The subject alternative names make the certificate valid for both names; url() uses
        // localhost with TLS.
        QFile ext(m_folder + QStringLiteral("/san.ext"));
        if (ext.open(QIODevice::WriteOnly))
            ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        makeCa(m_folder);
        openssl(m_folder, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"});
        openssl(m_folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
                           "-extfile", "san.ext", "-out", "server.crt"});
        conf += "cafile " + QFile::encodeName(m_folder) + "/ca.crt\ncertfile " + QFile::encodeName(m_folder)
                + "/server.crt\nkeyfile " + QFile::encodeName(m_folder) + "/server.key\n";
    }
    QFile f(m_folder + QStringLiteral("/mosquitto.conf"));
    if (f.open(QIODevice::WriteOnly))
        f.write(conf);
}

TestBroker::~TestBroker() { kill(); }

void TestBroker::saveEveryChange()
{
    QFile f(m_folder + QStringLiteral("/mosquitto.conf"));
    // Appended after the constructor's lines; mosquitto reads the file only when it starts.
    if (f.open(QIODevice::Append))
        f.write("autosave_on_changes true\nautosave_interval 1\n");
}

int TestBroker::freePort()
{
    QTcpServer s;
    // Port 0 lets the system pick one, and it is released when `s` goes out of scope.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool TestBroker::start()
{
    // Replaces any broker still running.
    kill();
    m_process = std::make_unique<QProcess>();
    // log() then holds stdout and stderr together.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes takes its broker with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), m_folder + QStringLiteral("/mosquitto.conf")});
    if (!m_process->waitForStarted(5000))
        return false;
    return waitUntil(
        [this] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            // The check also ends once the process has stopped, so a broker that fails at startup
            // does not cost the full 5 s; the Running check below tells the two cases apart.
            return s.waitForConnected(100) || m_process->state() != QProcess::Running;
        },
        5000)
        && m_process->state() == QProcess::Running;
}

void TestBroker::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

QString TestBroker::url(const QString &prefix) const
{
    return (m_tls ? QStringLiteral("mqtts://localhost:%1/%2") : QStringLiteral("mqtt://127.0.0.1:%1/%2")).arg(m_port).arg(prefix);
}

// readAll() consumes the output, so a later call returns only what was printed since.
QString TestBroker::log() const { return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString(); }
