/*
 * Turns a Position into indented JSON and back, and computes the running byte hash that positions
 * store. Each process becomes an object under "processes", keyed by its base name. The object
 * holds count as a JSON number, hash and marks as zero-padded 16-digit hex strings, and params as
 * UTF-8 text. Decoding drops any process whose fields do not parse, or whose number of marks
 * disagrees with count / kMark, so that process reads as nothing published.
 */
#include "position.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace publish {
namespace {

// Zero-padded to 16 digits so every 64-bit value has one fixed width, which unhex requires.
QString hex(quint64 h) { return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0')); }
// Accepts only a 16-character string that parses in base 16; a missing or non-string value reads
// as an empty string and fails.
bool unhex(const QJsonValue &v, quint64 &out)
{
    bool ok = false;
    out = v.toString().toULongLong(&ok, 16);
    return ok && v.toString().size() == 16;
}

} // namespace

quint64 hashBytes(quint64 hash, const char *data, qint64 size)
{
    // Each byte is XORed into the state, then the state is multiplied, so hashing a range in
    // pieces gives the same value as hashing it at once; a size of zero returns the hash
    // unchanged.
    for (qint64 i = 0; i < size; ++i) {
        hash ^= uchar(data[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

QByteArray encodePosition(const Position &p)
{
    QJsonObject processes;
    for (const auto &[name, pos] : p.processes) {
        QJsonArray marks;
        for (quint64 m : pos.marks)
            marks.append(hex(m));
        processes.insert(name, QJsonObject{{"count", double(pos.count)},
                                           {"hash", hex(pos.hash)},
                                           {"params", QString::fromUtf8(pos.params)},
                                           {"marks", marks}});
    }
    return QJsonDocument(QJsonObject{{"processes", processes}}).toJson(QJsonDocument::Indented);
}

Position decodePosition(const QByteArray &bytes)
{
    Position p;
    const QJsonObject processes = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("processes")).toObject();
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        ProcessPosition pos;
        // A missing count reads as -1 and is rejected just below.
        pos.count = qint64(o.value(QStringLiteral("count")).toDouble(-1));
        bool ok = pos.count >= 0 && unhex(o.value(QStringLiteral("hash")), pos.hash);
        pos.params = o.value(QStringLiteral("params")).toString().toUtf8();
        for (const QJsonValue &m : o.value(QStringLiteral("marks")).toArray()) {
            quint64 h = 0;
            // Once one mark fails, ok stays false; the remaining marks are still read, but the
            // process is dropped.
            ok = ok && unhex(m, h);
            pos.marks.push_back(h);
        }
        // There must be exactly one mark per whole kMark readings: count 10000 with kMark 4096
        // needs two marks.
        if (ok && qint64(pos.marks.size()) == pos.count / kMark)
            p.processes.emplace(it.key(), std::move(pos));
    }
    return p;
}

} // namespace publish
