/*
 * Keeps one running copy per program folder and user: a later start hands its file to the first
 * copy over a local socket and then exits. start takes a lock file beside the socket so that two
 * starts cannot race. It then either connects and sends one UTF-8 line with the file path (empty
 * when there is none) and waits for "ok", or removes a stale socket and listens. The listening
 * copy answers each line with "ok" and emits handedOver with the path. A peer with another uid is
 * refused on both sides.
 */
#include "singlecopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a later copy waits for the first to take its file: the first may be busy in a
// download step or behind a message box, whose loops still serve the socket.
constexpr int kHandOverMs = 10000;
// A connect that fails within this time means no copy listens, so this one becomes the first.
constexpr int kConnectMs = 2000;

// The peer's uid comes from the kernel through SO_PEERCRED; a failed query counts as another user.
bool sameUser(const QLocalSocket &socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

} // namespace

SingleCopy::SingleCopy(const QString &folder, QObject *parent) : QObject(parent), m_path(socketPath(folder))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server.nextPendingConnection())
            serve(s);
    });
}

QString SingleCopy::socketPath(const QString &folder)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Paths that reach the same folder share one socket; a folder with no canonical path is hashed
    // as given.
    const QByteArray digest = QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(), QCryptographicHash::Sha256);
    return dir + QStringLiteral("/zarvo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

SingleCopy::Start SingleCopy::start(const QString &file)
{
    // The lock is released when start returns, so a parallel start waits until this one listens or
    // has handed over.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kHandOverMs)) {
        m_error = QStringLiteral("cannot take the lock %1.lock").arg(m_path);
        return Start::Failed;
    }
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(kConnectMs)) {
        if (!sameUser(socket)) {
            m_error = QStringLiteral("%1 belongs to another user").arg(m_path);
            return Start::Failed;
        }
        socket.write(file.toUtf8() + '\n');
        socket.flush();
        QByteArray reply;
        // Reading stops at the newline, or once kHandOverMs pass with no data.
        while (!reply.contains('\n') && socket.waitForReadyRead(kHandOverMs))
            reply += socket.readAll();
        if (reply.trimmed() == "ok")
            return Start::HandedOver;
        m_error = QStringLiteral("the copy running for this folder did not answer (%1)").arg(m_path);
        return Start::Failed;
    }
    // Nobody listens: a socket left by a copy that died is stale.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(m_path, m_server.errorString());
        return Start::Failed;
    }
    return Start::First;
}

void SingleCopy::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Partial data stays buffered until a whole line has arrived.
        if (!socket->canReadLine())
            return;
        // chopped(1) drops the trailing newline.
        const QString file = QString::fromUtf8(socket->readLine()).chopped(1);
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT handedOver(file);
    });
}
