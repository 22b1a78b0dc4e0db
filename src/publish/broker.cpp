/*
 * Turns the text of a broker URL into a TLS flag, host, port and topic prefix, and reads the login
 * from a file. Each function refuses with a translated reason through an optional error pointer.
 * The local refuse stores the reason only when a pointer was given and yields false. The comma
 * operator discards that false, so each early return gives std::nullopt.
 */
#include "broker.h"

#include "base/lang.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace publish {
namespace {

bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString *error)
{
    // StrictMode refuses texts that tolerant parsing would correct, so such texts fail isValid
    // below.
    const QUrl url(text, QUrl::StrictMode);
    BrokerUrl b;
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        return refuse(error, tr2("брокер \"%1\" указан не как mqtt://HOST[:PORT]/PREFIX или mqtts://HOST[:PORT]/PREFIX", "the broker \"%1\" is not mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX").arg(text)), std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return refuse(error, tr2("адрес брокера содержит имя пользователя или пароль: укажите их в файле (--credentials FILE)", "the broker's URL holds a user name or password: give them with --credentials FILE")), std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return refuse(error, tr2("адрес брокера содержит запрос или фрагмент", "the broker's URL holds a query or a fragment")), std::nullopt;
    b.tls = scheme == QLatin1String("mqtts");
    b.host = url.host();
    if (b.host.isEmpty())
        return refuse(error, tr2("в адресе брокера не указан узел", "the broker's URL names no host")), std::nullopt;
    b.port = url.port(b.tls ? 8883 : 1883);
    b.prefix = url.path();
    while (b.prefix.startsWith(QLatin1Char('/')))
        b.prefix.remove(0, 1);
    while (b.prefix.endsWith(QLatin1Char('/')))
        b.prefix.chop(1);
    // An empty path, or one made only of slashes, falls back to a fixed default prefix.
    if (b.prefix.isEmpty())
        b.prefix = QStringLiteral("zarvo");
    // '+' and '#' are MQTT wildcards, and "//" inside the prefix would make an empty topic level.
    if (b.prefix.contains(QLatin1Char('+')) || b.prefix.contains(QLatin1Char('#')) || b.prefix.contains(QStringLiteral("//")))
        return refuse(error, tr2("префикс тем \"%1\" содержит '+', '#' или пустой уровень", "the topic prefix \"%1\" holds '+', '#' or an empty level").arg(b.prefix)), std::nullopt;
    return b;
}

std::optional<Credentials> readCredentials(const QString &path, QString *error)
{
    // stat on the encoded name checks the file type and permission bits before anything is opened,
    // so a refused file is never read.
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return refuse(error, tr2("не удаётся прочитать файл учётных данных %1: %2", "cannot read the credentials file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)))), std::nullopt;
    if (!S_ISREG(st.st_mode))
        return refuse(error, tr2("файл учётных данных %1 не является обычным файлом", "the credentials file %1 is not a regular file").arg(path)), std::nullopt;
    // Only the read bits of group and others refuse the file. For example, mode 0640 carries
    // S_IRGRP and is refused, while 0600 passes.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return refuse(error, tr2("файл учётных данных %1 доступен для чтения другим; оставьте чтение только владельцу (chmod 600 %1)", "the credentials file %1 can be read by others; make it readable only by its owner (chmod 600 %1)").arg(path)), std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(error, tr2("не удаётся прочитать файл учётных данных %1: %2", "cannot read the credentials file %1: %2").arg(path, f.errorString())), std::nullopt;
    // At most 4096 bytes are read. lines.value gives an empty array for a missing line, so a
    // one-line file yields an empty password.
    const QList<QByteArray> lines = f.read(4096).split('\n');
    Credentials c;
    // The user is trimmed, but the password keeps its spaces. Only one trailing '\r' from a CRLF
    // file is dropped.
    c.user = QString::fromUtf8(lines.value(0)).trimmed();
    c.password = QString::fromUtf8(lines.value(1));
    if (c.password.endsWith(QLatin1Char('\r')))
        c.password.chop(1);
    if (c.user.isEmpty())
        return refuse(error, tr2("в первой строке файла учётных данных %1 нет имени пользователя", "the credentials file %1 holds no user name on its first line").arg(path)), std::nullopt;
    return c;
}

} // namespace publish
