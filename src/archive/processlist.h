// Building the process list from the Data folder. The two lists stay aligned: a parameters
// file that yields no label (no StartDay) is left out of both, so entry k of the labels
// always names entry k of the file names.
#pragma once

#include <QStringList>

namespace archive {

// "??????_????" + "." + ext, where '?' is any character.
bool isProcessFileName(const QString &fileName, const QString &ext);
// Names in the Data folder that only an interrupted download or replacement leaves: working
// files, aside files and the temporary files of cut-short settings writes.
bool isLeftoverFileName(const QString &fileName);
// "YYMMDD_HHMM.<pid>.ii" or ".bb": the working pair of an import.
bool isImportFileName(const QString &fileName);
// True while the import that writes fileName (either file of its pair) runs: it holds a flock on
// its .ii, which a killed import lets go at once.
bool importRunning(const QString &dataFolder, const QString &fileName);

struct ProcessList
{
    QStringList fileNames; // "YYMMDD_HHMM.ini", ascending
    QStringList labels;    // in the current language at the time of the build
};

// The parameters files with their labels, as they are: a listing changes nothing, and holds
// the folder still (HeldFolder) while it lists and reads, so a commit beside shows its pair
// whole, the older one or the new. A missing
// folder gives empty lists. A process whose start cannot be read is listed as "damaged: " and
// its base name. A process whose parameters are set aside (".ini~" without ".ini": a commit in
// progress or cut short) is listed by the parameters set aside, under its own ".ini" name.
ProcessList listProcesses(const QString &dataFolder);
QString damagedLabel(const QString &fileName);

// What an interrupted download or replacement left: puts back an older pair left aside
// (".ini~", ".bin~") and deletes the debris (".i" and ".b" working files, the working pairs of
// imports that no longer run, the temporary files of settings writes that a crash cut short). Under the change lock, by a caller that holds the
// download lock (no download is in progress whose working files these could be). The number
// of files restored or removed; -1 when the change lock could not be had.
int recoverArchive(const QString &dataFolder);

// Why the Data folder cannot be listed: it is not a folder (a file, a symlink loop) or cannot
// be read. Empty when it can, or when it does not exist yet (an archive with nothing in it).
QString dataFolderError(const QString &dataFolder);
// Why a process file cannot be read as one: it exists and is not a regular file (a pipe, a
// device, a folder), which readers never open. Empty otherwise.
QString notRegularFileError(const QString &path);

// Index to select after a rebuild: the remembered one while it still exists, else the last
// entry; -1 for an empty list.
int selectionAfterRebuild(int remembered, int count);

} // namespace archive
