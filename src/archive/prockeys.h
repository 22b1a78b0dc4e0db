// The names inside a process's files, spelled once: the sections and keys of its .ini and the
// extensions of the pair and of the working files a download writes before it commits.
// Every reader and writer of the archive takes them from here.
#pragma once

#include <QString>

namespace archive {

namespace key {
inline const QString ProcParam = QStringLiteral("ProcParam");
inline const QString StartTime = QStringLiteral("StartTime");
inline const QString StartDay = QStringLiteral("StartDay");
inline const QString StartMonth = QStringLiteral("StartMonth");
inline const QString StartYear = QStringLiteral("StartYear");
inline const QString StopTime = QStringLiteral("StopTime");
inline const QString StopDay = QStringLiteral("StopDay");
inline const QString StopMonth = QStringLiteral("StopMonth");
inline const QString StopYear = QStringLiteral("StopYear");
inline const QString Point = QStringLiteral("Point");
inline const QString Period = QStringLiteral("Period");
// The registrar's number of the process: tells apart two processes that start in the same
// minute (older files lack it).
inline const QString ProcNumber = QStringLiteral("ProcNumber");
inline const QString Note = QStringLiteral("Note");
inline const QString Comment = QStringLiteral("Comment");

// StopTime of a process that was still recording when it was downloaded; readers test only
// its first character.
inline const QString StillRecording = QStringLiteral("???");
constexpr QChar kRecordingMark = u'?';

// AdapterNN: NN is the adapter code in decimal, at least two digits.
constexpr int kLastAdapterKey = 52;
inline QString adapter(int code) { return QStringLiteral("Adapter%1").arg(code, 2, 10, QChar('0')); }
} // namespace key

namespace ext {
inline const QString Ini = QStringLiteral(".ini");
inline const QString Bin = QStringLiteral(".bin");
inline const QString WorkIni = QStringLiteral(".i"); // the .ini while a download writes it
inline const QString WorkBin = QStringLiteral(".b"); // the .bin while a download writes it
// The pair an import writes, as "YYMMDD_HHMM.<pid>.ii" and ".bb": its own names, so an import
// and a download of one process never write the same file. The importer holds a flock on its
// .ii while it works, which tells a live import from what a killed one left.
inline const QString ImportIni = QStringLiteral(".ii");
inline const QString ImportBin = QStringLiteral(".bb");
// An older pair set aside while a new one takes its place (archive::commitPair); only a crash
// in the middle leaves them, and archive::restorePair puts the older pair back.
inline const QString AsideIni = QStringLiteral(".ini~");
inline const QString AsideBin = QStringLiteral(".bin~");
} // namespace ext

} // namespace archive
