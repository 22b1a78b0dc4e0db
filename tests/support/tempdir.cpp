/*
 * Backs TempFolder with a QTemporaryDir under the system temp path; write makes parent folders and
 * truncates, and read returns empty bytes when the file cannot be opened.
 */
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempFolder::TempFolder() : m_dir(QDir::tempPath() + "/zarvo-test-XXXXXX") {}

QString TempFolder::write(const QString &rel, const QByteArray &bytes) const
{
    const QString full = file(rel);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return full;
}

QByteArray TempFolder::read(const QString &rel) const
{
    QFile f(file(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
