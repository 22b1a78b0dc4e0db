// The archive checked as every reader relies on it, without changing anything: each process
// pair (keys readable, readings file of the size its parameters give, start a calendar date,
// stop where start and period put it, adapters readable, no working files beside it), the
// leftovers of interrupted downloads, and the read-process bitmaps. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace archive {

struct ArchiveProblem
{
    QString file; // relative to the program folder ("Data/230305_1430.ini")
    QString what;
    // Left by an interrupted download or replacement: the next download (or verify --repair)
    // removes it or puts the older pair back. Not a pair that readers would read wrongly.
    bool leftover = false;
};

struct ArchiveCheck
{
    std::vector<ArchiveProblem> problems;
    int processes = 0; // pairs checked
    int bitmaps = 0;
    bool readable = true; // false when the Data or Config folder could not be listed
};

// Checks the pairs named by `bases` ("230305_1430"), or every pair of programFolder/Data when
// empty, and with every pair the bitmaps of programFolder/Config.
ArchiveCheck checkArchive(const QString &programFolder, const QStringList &bases = {});

// The same checks of one parameters file with readings of readingsSize bytes (-1: none), for
// files that are not in the archive yet (an import's working files).
std::vector<ArchiveProblem> checkProcessFiles(const QString &iniPath, qint64 readingsSize);

} // namespace archive
