// Putting a process pair (.ini + .bin) in place of an older one. No rename replaces two files
// at once, so the older pair steps aside first (.ini~, and .bin~ as a second link to its
// readings): at every moment the Data folder shows the older pair, the new pair, or no pair
// while the older one waits aside. Readings never sit beside parameters that are not theirs.
// A failure puts the older pair back at once; a crash in the middle leaves the aside files,
// which restorePair (run by the recovery under the locks, and before the next commit) resolves.
#pragma once

#include <QString>

namespace archive {

// Renames the working files base.b and base.i (complete and on disk) to base.bin and
// base.ini. False with the reason in `error` (naming the file) when the new pair could not be
// put in place; the older pair, if any, is then in place as it was. `failedPath` gets the
// file whose call failed (for a rename or a link, the name it was to get).
bool commitPair(const QString &base, QString &error, QString *failedPath = nullptr);
// The same from working files of other names.
bool commitPair(const QString &base, const QString &workIni, const QString &workBin, QString &error, QString *failedPath = nullptr);

// Resolves what an interrupted commitPair left at base: when the new parameters made it, the
// aside files go; otherwise the older pair comes back. True when nothing is left aside.
bool restorePair(const QString &base);

// "cannot write <path>: <reason of errno>", the one line a failed write is reported with.
QString writeFailureText(const QString &path, int errnoValue);
QString writeFailureText(const QString &path, const QString &reason);

} // namespace archive
