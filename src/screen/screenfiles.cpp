/*
 * Builds the screenshot file names, writes pictures through QSaveFile and QImageWriter, deletes
 * saved screenshots and shortens a name to a width. Names are joined to folders by plain
 * concatenation, so each folder argument must end with '/'.
 */
#include "screen/screenfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace screen {

namespace {
const QString kBaseName = QStringLiteral("Screenshot");
const QString kMark = QStringLiteral(" ...");
constexpr int kReplaced = 5;
} // namespace

QString nameWithExtension(const QString &name, FileType type)
{
    const QString ext = extension(type);
    // The last four characters are compared case-sensitively with the known extensions.
    const QString current = name.right(4);
    if (current == ext)
        return name;
    for (const char *known : {".bmp", ".png", ".jpg"})
        if (current == QLatin1String(known))
            return name.left(name.size() - 4) + ext;
    return name + ext;
}

QString autoSaveName(const QString &folder, FileType type, bool counter)
{
    const QString ext = extension(type);
    if (!counter)
        return folder + kBaseName + ext;
    QString name;
    for (int n = 0; n <= 999999; ++n) {
        // Six zero-padded digits: n = 42 gives Screenshot000042; the loop stops at the first name
        // not on disk.
        name = folder + kBaseName + QStringLiteral("%1").arg(n, 6, 10, QChar('0')) + ext;
        if (!QFileInfo::exists(name))
            break;
    }
    return name;
}

QString savePicture(const QImage &picture, const QString &path, FileType type, const QDateTime &created)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImage image = picture;
    // Any type other than BMP or PNG is written as JPG.
    const char *format = "JPG";
    if (type == FileType::Bmp) {
        format = "BMP";
        // A 24-bit bitmap: no alpha channel in the picture.
        image = image.convertToFormat(QImage::Format_RGB888);
    } else if (type == FileType::Png) {
        format = "PNG";
        if (created.isValid())
            image.setText(QStringLiteral("Creation Time"), created.toString(Qt::RFC2822Date));
    }
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        // cancelWriting leaves any existing file at path as it was; only commit() replaces it.
        file.cancelWriting();
        return writer.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

Deleted deleteScreenshotFiles(const QString &folder)
{
    Deleted d;
    const QStringList patterns = {kBaseName + QStringLiteral("*.bmp"), kBaseName + QStringLiteral("*.jpg"),
                                  kBaseName + QStringLiteral("*.png")};
    for (const QString &pattern : patterns) {
        const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files);
        for (const QFileInfo &f : files) {
            // Links are skipped, not followed, and found counts only regular files.
            if (f.isSymLink() || !f.isFile())
                continue;
            ++d.found;
            if (QFile::remove(f.filePath()))
                ++d.removed;
        }
    }
    return d;
}

QString elideFileName(const QString &name, int maxWidth, int position, const std::function<int(const QString &)> &widthOf)
{
    QString text = name;
    const int at = position - 1;
    // Each step replaces the mark and the character after it by the mark, shortening the text by
    // one: at position 16 a 30-character name becomes 29 characters, then 28, until it fits or
    // only the mark follows character 15.
    while (widthOf(text) > maxWidth && text.size() > at + kMark.size())
        text.replace(at, kReplaced, kMark);
    return text;
}

QString seriesFolder(const QString &programFolder, const QDateTime &start)
{
    return programFolder + QStringLiteral("Screenshots/") + start.toString(QStringLiteral("yyMMdd_HHmmss")) + '/';
}

QString seriesFileName(int number) { return QStringLiteral("%1.png").arg(number, 6, 10, QChar('0')); }

} // namespace screen
