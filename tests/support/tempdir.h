// A fresh folder per test that becomes the program folder, removed afterwards.
#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempFolder
{
public:
    TempFolder();
    QString path() const { return m_dir.path() + '/'; }
    QString file(const QString &rel) const { return path() + rel; }
    // Writes bytes (creating folders) and returns the full path.
    QString write(const QString &rel, const QByteArray &bytes) const;
    QByteArray read(const QString &rel) const;

private:
    QTemporaryDir m_dir;
};
