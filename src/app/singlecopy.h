// One copy of the windowed program per program folder, for desktop starts: the first copy
// listens on a local socket named after the user and the folder; a later copy hands it the
// file it was given (or nothing), the first raises its window and imports the file, and the
// later one ends. Two copies on one archive and one port could only fight.
//
// Only the same user is heard and answered (the peer's credentials are checked both ways).
// A lock file beside the socket makes "is one running? else I listen" one step, so two
// copies started together never both become the first. UI thread only.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class SingleCopy : public QObject
{
    Q_OBJECT
public:
    enum class Start { First, HandedOver, Failed };

    explicit SingleCopy(const QString &folder, QObject *parent = nullptr);
    // Hands file over to the copy running for the folder, or starts listening as the first.
    // Failed: a copy runs but did not take the file (the reason in error()).
    Start start(const QString &file);
    QString error() const { return m_error; }
    // The socket for a folder: in $XDG_RUNTIME_DIR (else the temporary folder), named after the
    // user's id and a digest of the folder's canonical path.
    static QString socketPath(const QString &folder);

Q_SIGNALS:
    // A later copy started for this folder; file is empty when it was given none.
    void handedOver(const QString &file);

private:
    void serve(QLocalSocket *socket);

    QString m_path;
    QString m_error;
    QLocalServer m_server;
};
