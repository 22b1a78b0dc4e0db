// The program folder and the paths of the settings files.
// The program folder is the working directory at start-up (not the executable's folder),
// with a trailing '/'; it is fixed once and never changes while the program runs.
#pragma once
#include <QString>
#include <QStringList>

namespace paths {
void setProgramFolder(const QString &folder); // start-up and tests
QString programFolder();                      // ends with '/'
QString mainIni();                            // Zarvo32.ini
QString alarmIni();                           // Config/Alarm.ini
QString alarmIni(const QString &folder);      // the same of another program folder (ends with '/')
QString aliasIni();                           // Config/Alias.ini
QString dimensionsIni();                      // Config/Dimensions.ini
QString reportsIni();                         // Config/Reports.ini
QString scaleIni();                           // Config/Scale.ini
QString graphSetFile(int n);                  // Config/GrSet<n>, no extension
QString dataFolder();                         // Data/
QString configFolder();                       // Config/
QString linkLog();                            // Debug.log

// Where a program in binDir looks for the help book's first page, in order: <bin>/docs (the
// build tree), then <bin>/../share/zarvo/help (an installed prefix, wherever it is).
QStringList helpIndexCandidates(const QString &binDir);
QString helpIndex(const QString &binDir); // the first candidate that exists; empty for none
} // namespace paths
