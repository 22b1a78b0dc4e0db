// Windows that show one process follow the archive through their refresh signal: a commit
// that appended readings to the process raises the rows it made count, a pair written anew
// raises everything; a change another program made (seen only as a change of the folder)
// raises the readings the process's parameters count now. The signal gathers them into the
// window's one delayed update, and the window's readers keep their own consistency rules:
// an event only says what to read.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;
class RefreshSignal;

namespace measure {

// What two spellings of one process's parameters path compare equal by.
QString processKey(const QString &iniPath);

// Connects the archive's events to the signal signalFor gives for a process key (nullptr: no
// window of this context shows it), queued to context's thread, in order, for as long as
// context lives.
void followArchiveEvents(QObject *context, std::function<RefreshSignal *(const QString &processKey)> signalFor);

// The count of readings the process's parameters give, read while the pair is held still;
// nothing when its parameters are gone or hold no count.
std::optional<qint64> countedReadings(const QString &iniPath);

} // namespace measure
