// Building the process list from the Data folder. The two lists stay aligned: a parameters
// file that yields no label (no StartDay) is left out of both, so entry k of the labels
// always names entry k of the file names.
#pragma once

#include <QStringList>

namespace archive {

// "??????_????" + "." + ext, where '?' is any character.
bool isProcessFileName(const QString &fileName, const QString &ext);

struct ProcessList
{
    QStringList fileNames; // "YYMMDD_HHMM.ini", ascending
    QStringList labels;    // in the current language at the time of the build
};

// Deletes the debris of interrupted downloads (".i" and ".b" working files), then lists the
// parameters files with their labels. A missing folder gives empty lists.
ProcessList buildProcessList(const QString &dataFolder);

// Index to select after a rebuild: the remembered one while it still exists, else the last
// entry; -1 for an empty list.
int selectionAfterRebuild(int remembered, int count);

} // namespace archive
