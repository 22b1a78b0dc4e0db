// Where the broker is and how to log in: "mqtt://host[:port]/prefix" or "mqtts://…" (TLS with
// a CA file and an optional client certificate), and the user name and password, which come
// only from a file only its owner can read, so they never stand on a command line, in a
// shell's history or in a log.
#pragma once

#include <QString>
#include <optional>

namespace publish {

struct BrokerUrl
{
    bool tls = false;
    QString host;
    int port = 0;
    QString prefix; // the topics' first levels, without a trailing '/'
};
// Nothing with the reason when the text is not such a URL.
std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString *error);

struct Credentials
{
    QString user;
    QString password;
};
// "user" on the first line, "password" on the second. Refused (with the reason, which names
// the file and never its contents) when the file can be read by its group or by others.
std::optional<Credentials> readCredentials(const QString &path, QString *error);

struct BrokerOptions
{
    BrokerUrl url;
    std::optional<Credentials> credentials;
    QString caFile;   // mqtts: the certificate authority that signed the broker's certificate
    QString certFile; // mqtts, optional: this client's certificate and its key
    QString keyFile;
};

} // namespace publish
