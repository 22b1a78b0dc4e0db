// Screen pictures as files: the names the screenshot window saves under, saving itself, the
// deletion of saved pictures, the shortening of a long name for its label, and the folders of
// a screenshot series. No widgets.
#pragma once

#include "screen/screensettings.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>

namespace screen {

// SaveToFile's rule: a name whose extension differs from the format's gets the format's
// extension in place of ".bmp", ".png" or ".jpg" (exactly these letters), else appended.
QString nameWithExtension(const QString &name, FileType type);

// The automatic save's name in folder (ending with '/'): "Screenshot" + extension, or with the
// counter the first "Screenshot" + six digits from 000000 whose file does not exist
// (999999 when all do).
QString autoSaveName(const QString &folder, FileType type, bool counter);

// Saves the picture under path in the format, replacing the file only when the new one is
// complete. A PNG carries `created` as its "Creation Time" text when given. Empty on success,
// otherwise why it failed.
QString savePicture(const QImage &picture, const QString &path, FileType type, const QDateTime &created = {});

// Deletes Screenshot*.bmp, Screenshot*.jpg and Screenshot*.png that are regular files directly
// in folder (no folder, no link followed). found counts the files that matched.
struct Deleted
{
    int found = 0;
    int removed = 0;
};
Deleted deleteScreenshotFiles(const QString &folder);

// FillFileName: while widthOf(text) exceeds maxWidth, 5 characters from position (1-based, 16 or
// 24) are replaced by " ..."; it stops when only that mark is left after the position.
QString elideFileName(const QString &name, int maxWidth, int position, const std::function<int(const QString &)> &widthOf);

// A series: its folder under the program folder named after its start, and its numbered files.
constexpr int kSeriesMaxFiles = 999999;
QString seriesFolder(const QString &programFolder, const QDateTime &start); // ".../Screenshots/YYMMDD_HHMMSS/"
QString seriesFileName(int number);                                           // "000001.png"

} // namespace screen
