// How far the broker has acknowledged each process of one device: the count of readings and a
// running hash of their bytes, with the hash kept at every kMark readings, so a pair that was
// rewritten (a full re-read) is checked against what was published and only what changed from
// the last mark that still holds is sent again. Kept beside the archive through
// archive::Archive (writePublishPosition), advanced only on the broker's acknowledgement.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

namespace publish {

// FNV-1a, 64 bits: a running hash whose state is the hash itself.
constexpr quint64 kHashStart = 0xcbf29ce484222325ull;
quint64 hashBytes(quint64 hash, const char *data, qint64 size);

struct ProcessPosition
{
    qint64 count = 0;          // readings acknowledged
    quint64 hash = kHashStart; // of the bytes of readings [0, count)
    QByteArray params;         // the parameters acknowledged (ProcessInfo::fingerprint)
    std::vector<quint64> marks; // marks[k]: the hash of readings [0, (k + 1) × kMark)
};
constexpr qint64 kMark = 4096;

struct Position
{
    std::map<QString, ProcessPosition> processes; // by base name
};

QByteArray encodePosition(const Position &p);
// A damaged or foreign file reads as nothing published: everything is sent again, which
// consumers take as duplicates.
Position decodePosition(const QByteArray &bytes);

} // namespace publish
