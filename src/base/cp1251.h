#pragma once
#include <QByteArray>
#include <QString>

// Windows-1251, the code page of files written by the Windows version of the program.
QString fromCp1251(const QByteArray &bytes);
QByteArray toCp1251(const QString &text); // characters outside the page become '?'
