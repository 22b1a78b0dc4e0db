// A program folder with process file pairs written by hand, for the data table's tests.
#pragma once

#include "measure/units.h"
#include "base/lang.h"
#include "base/paths.h"
#include "tempdir.h"

#include <QFile>
#include <QStringList>
#include <bit>
#include <cstdint>
#include <vector>

// Points the program folder at a fresh temporary folder and fixes the language and temperature
// unit, then writes process settings and raw reading files under Data/ for the table's tests.
struct ProcessFixture
{
    TempFolder dir;

    ProcessFixture()
    {
        paths::setProgramFolder(dir.path());
        lang::set(lang::English);
        units::setCurrent(units::Temperature, units::Celsius);
        // Runs after setCurrent, so a refill request left over from setup is taken before any test
        // looks for one.
        units::takeFullRefillRequest();
    }

    // Data/<name>.ini; adapters are whole "AdapterNN=..." lines.
    QString writeIni(const QString &name, int point, const QString &period, const QStringList &adapters,
                     const QString &startDay = "5") const
    {
        QByteArray text = "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=" + startDay.toUtf8()
                          + "\r\nStartMonth=3\r\nStartYear=2023\r\nStopTime=???\r\nPoint=" + QByteArray::number(point)
                          + "\r\nPeriod=" + period.toUtf8() + "\r\n";
        for (const QString &a : adapters)
            text += a.toUtf8() + "\r\n";
        return dir.write("Data/" + name + ".ini", text);
    }

    // Each pattern becomes four bytes, low byte first: 0x41BB999A is written as 9A 99 BB 41.
    static QByteArray records(const std::vector<uint32_t> &patterns)
    {
        QByteArray out;
        for (uint32_t p : patterns)
            for (int i = 0; i < 4; ++i)
                out += char(p >> (8 * i) & 0xFF);
        return out;
    }
    // Gives a float's bit pattern, so readings and raw marker patterns can share one list.
    static uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }

    QString writeBin(const QString &name, const std::vector<uint32_t> &patterns) const
    {
        return dir.write("Data/" + name + ".bin", records(patterns));
    }
    void appendBin(const QString &name, const std::vector<uint32_t> &patterns) const
    {
        QFile file(dir.file("Data/" + name + ".bin"));
        // If the file cannot be opened for appending, nothing is written and no error is reported.
        if (file.open(QIODevice::Append))
            file.write(records(patterns));
    }
};
