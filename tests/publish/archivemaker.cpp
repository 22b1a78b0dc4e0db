/*
 * Builds test processes through the archive writer and appender, with readings derived from a Spec
 * so that any slice can be recomputed exactly. write() creates and commits a whole process, and
 * append() extends one from a given reading onward. Both take their byte records from records(),
 * and sourceOf() turns the Spec into the process source, using defaultAdapters() when the Spec
 * lists none. describingKeys() and readFile() read back what was written, for comparison.
 */
#include "archivemaker.h"

#include "archive/archive.h"
#include "archive/archiveevents.h"
#include "archive/prockeys.h"
#include "base/datetime.h"
#include "base/inifile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <bit>

namespace testarchive {

std::vector<archive::AdapterEntry> defaultAdapters()
{
    archive::AdapterEntry a;
    a.code = 0x01;
    a.types = {0, 0, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor};
    archive::AdapterEntry b;
    b.code = 0x12;
    b.offMask = 0x02; // its second sensor records nothing
    b.types = {5, 5, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor, archive::kNoSensor};
    return {a, b};
}

int channelsOf(const std::vector<archive::AdapterEntry> &adapters)
{
    // Sums each adapter's activeCount(); that total is the number of 4-byte values per reading in
    // records().
    int n = 0;
    for (const auto &a : adapters)
        n += a.activeCount();
    return n;
}

QByteArray records(const Spec &spec, qint64 first, qint64 count)
{
    const auto adapters = spec.adapters.empty() ? defaultAdapters() : spec.adapters;
    const int channels = channelsOf(adapters);
    // Every byte is written below, so the buffer starts uninitialized: 100 readings of 3 channels
    // make 1200 bytes.
    QByteArray out(count * channels * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c) {
            const qint64 index = first + i;
            // Each value's generator is seeded only from the seed, the absolute reading index and
            // the channel, so records(spec, 40, 10) equals bytes 40·channels·4 onward of
            // records(spec, 0, 50).
            QRandomGenerator g(spec.seed * 7919u + quint32(index * channels + c));
            // An ordinary reading is a float in [-400, 1200), stored as its bit pattern.
            quint32 pattern = std::bit_cast<quint32>(float(g.generateDouble() * 1600.0 - 400.0));
            // Special readings repeat every 97: readings 13 and 110 both hold +infinity in every
            // channel.
            switch (index % 97) {
            case 13: pattern = 0x7F800000u; break;            // +infinity
            case 29: pattern = 0xFFFFFFFFu; break;            // all bits set
            case 41: pattern = 0x7E967601u + quint32(c); break; // the registrar's marker family
            case 53: pattern = 0x80000000u; break;            // negative zero: a value
            default: break;
            }
            // The offset counts from `first`, while the value depends on the absolute index.
            qToLittleEndian(pattern, out.data() + (i * channels + c) * 4);
        }
    return out;
}

static archive::ProcessSource sourceOf(const Spec &spec)
{
    archive::ProcessSource s;
    s.start = spec.start;
    s.recording = spec.recording;
    s.periodCode = spec.periodCode;
    s.processNumber = spec.number;
    s.adapters = spec.adapters.empty() ? defaultAdapters() : spec.adapters;
    s.valuesPerReading = channelsOf(s.adapters);
    return s;
}

QString write(const QString &dataFolder, const Spec &spec)
{
    const QString base = archive::GetProcFileName(dataFolder, spec.start);
    const archive::ProcessSource source = sourceOf(spec);
    const auto w = archive::Archive(dataFolder).writer(base, source);
    const QByteArray r = records(spec, 0, spec.readings);
    // The steps short-circuit in this order; any failure yields an empty string.
    if (!(w->writeParams(spec.readings) && w->createReadings() && w->writeReadings(r.constData(), r.size()) && w->commit(dt::now())))
        return QString();
    return base;
}

bool append(const QString &base, const Spec &spec, qint64 first, qint64 count)
{
    const auto a = archive::Archive(archive::dataFolderOf(base)).appender(base);
    const archive::ProcessSource source = sourceOf(spec);
    const QByteArray r = records(spec, first, count);
    // The append goes ahead only if the archive's point equals `first`; otherwise it returns false
    // before anything is appended. append() takes a count of readings, not bytes.
    return a->open(source) && a->setLayout(source) && a->point() == first && a->append(r.constData(), count) && a->commit(dt::now());
}

QStringList describingKeys(const QString &iniPath)
{
    const IniFile ini(iniPath);
    QStringList out;
    for (const QString &key : ini.readSection(archive::key::ProcParam))
        out << key + QLatin1Char('=') + ini.readString(archive::key::ProcParam, key);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // Empty when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testarchive
