// A Data folder of many processes for the process list: parameters files only (a listing reads
// nothing else), one a day at noon from 2000 on, every name distinct.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace {

// Writes `count` parameters files into the folder `data` (ending in '/'); false when one
// could not be written.
inline bool writeListFolder(const QString &data, int count)
{
    if (!QDir().mkpath(data))
        return false;
    for (int i = 0; i < count; ++i) {
        const int day = 1 + i % 28, month = 1 + i / 28 % 12, year = 2000 + i / 336, minute = i % 60;
        const QString name = QString("%1%2%3_12%4.ini")
                                 .arg(year % 100, 2, 10, QChar('0'))
                                 .arg(month, 2, 10, QChar('0'))
                                 .arg(day, 2, 10, QChar('0'))
                                 .arg(minute, 2, 10, QChar('0'));
        QFile f(data + name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QString("[ProcParam]\r\nStartTime=12:%1:00\r\nStartDay=%2\r\nStartMonth=%3\r\nStartYear=%4\r\n"
                        "StopTime=18:00:00\r\nStopDay=%2\r\nStopMonth=%3\r\nStopYear=%4\r\nPoint=2160\r\n"
                        "Period=10 sec\r\nAdapter01=0,1,1,1\r\nAdapter02=0,16\r\nAdapter18=0,19,1\r\n"
                        "[Note]\r\nComment=Wall north, second floor\r\n")
                    .arg(minute, 2, 10, QChar('0'))
                    .arg(day)
                    .arg(month)
                    .arg(year)
                    .toUtf8());
    }
    return true;
}

} // namespace
