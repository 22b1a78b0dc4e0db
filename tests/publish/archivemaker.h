// Processes written for a test as a download writes them (ProcessWriter, ProcessAppender),
// with readings that hold every kind of value a publisher must carry: ordinary values, a
// negative zero, and error readings of each marker family.
#pragma once

#include "archive/naming.h"
#include "archive/procwriter.h"

#include <QByteArray>
#include <QString>

namespace testarchive {

struct Spec
{
    archive::StartStamp start{26, 12, 14, 10, 30, 5};
    uint8_t periodCode = 10; // 10 s
    bool recording = false;
    int number = 1;
    std::vector<archive::AdapterEntry> adapters; // empty: two adapters, 3 values a reading
    int readings = 100;
    quint32 seed = 1;
};

std::vector<archive::AdapterEntry> defaultAdapters();
int channelsOf(const std::vector<archive::AdapterEntry> &adapters);
// The records of `spec` (readings × channels × 4 bytes).
QByteArray records(const Spec &spec, qint64 first, qint64 count);
// The pair written and committed into dataFolder; its base path.
QString write(const QString &dataFolder, const Spec &spec);
// `count` more readings appended to a recording process, counted by a commit.
bool append(const QString &base, const Spec &spec, qint64 first, qint64 count);
// The keys of a parameters file that describe its readings, as "key=value" lines.
QStringList describingKeys(const QString &iniPath);
QByteArray readFile(const QString &path);

} // namespace testarchive
