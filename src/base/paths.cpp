/*
 * Holds the program folder in one file-level string and builds each settings, data and log path by
 * appending a fixed relative name to it; help pages are looked up relative to a given binary
 * folder instead.
 */
#include "paths.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString g_folder;
}

namespace paths {

void setProgramFolder(const QString &folder)
{
    // Native separators become '/' and a trailing '/' is added, so "C:\Zarvo" becomes "C:/Zarvo/"
    // and names can be appended directly.
    g_folder = QDir::fromNativeSeparators(folder);
    if (!g_folder.endsWith('/'))
        g_folder += '/';
}

QString programFolder()
{
    // Without an earlier setProgramFolder the current directory is taken here and kept from then
    // on.
    if (g_folder.isEmpty())
        setProgramFolder(QDir::currentPath());
    return g_folder;
}

QString mainIni() { return programFolder() + QStringLiteral("Zarvo32") + QStringLiteral(".ini"); }
QString alarmIni() { return alarmIni(programFolder()); }
QString alarmIni(const QString &folder) { return folder + QStringLiteral("Config/Alarm.ini"); }
QString aliasIni() { return programFolder() + QStringLiteral("Config/Alias.ini"); }
QString dimensionsIni() { return programFolder() + QStringLiteral("Config/Dimensions.ini"); }
QString reportsIni() { return programFolder() + QStringLiteral("Config/Reports.ini"); }
QString scaleIni() { return programFolder() + QStringLiteral("Config/Scale.ini"); }
// For n = 3 this gives "<folder>Config/GrSet3".
QString graphSetFile(int n) { return programFolder() + QStringLiteral("Config/GrSet") + QString::number(n); }
QString dataFolder() { return programFolder() + QStringLiteral("Data/"); }
QString configFolder() { return programFolder() + QStringLiteral("Config/"); }
QString linkLog() { return programFolder() + QStringLiteral("Debug.log"); }

QStringList helpIndexCandidates(const QString &binDir)
{
    // cleanPath folds "..", so binDir "/opt/z/bin" gives "/opt/z/share/zarvo/help/index.html".
    return {QDir::cleanPath(binDir + QStringLiteral("/docs/index.html")),
            QDir::cleanPath(binDir + QStringLiteral("/../share/zarvo/help/index.html"))};
}

QString helpIndex(const QString &binDir)
{
    // Only a regular file counts; a folder of that name is passed over.
    for (const QString &page : helpIndexCandidates(binDir))
        if (QFileInfo(page).isFile())
            return page;
    return {};
}

} // namespace paths
