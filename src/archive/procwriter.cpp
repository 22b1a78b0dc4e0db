#include "procwriter.h"

#include "procfile.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace archive {

RecordOrder::RecordOrder(const std::vector<ListedAdapter> &listed)
{
    struct Slot
    {
        ListedAdapter adapter;
        int firstChannel;
    };
    std::vector<Slot> slots;
    int channel = 0;
    for (const ListedAdapter &a : listed) {
        slots.push_back({a, channel});
        for (int s = 0; s < 8; ++s)
            if (a.types[size_t(s)] < kNoSensor && !(a.offMask >> s & 1))
                ++channel;
    }
    m_inChannels = channel;
    std::stable_sort(slots.begin(), slots.end(), [](const Slot &x, const Slot &y) { return x.adapter.code < y.adapter.code; });
    uint8_t last = 0;
    for (const Slot &slot : slots) {
        if (slot.adapter.code == 0 || slot.adapter.code > 52 || slot.adapter.code == last)
            continue; // no key can hold it: its values are left out rather than shifting others
        last = slot.adapter.code;
        m_sorted.push_back(slot.adapter);
        int c = slot.firstChannel;
        for (int s = 0; s < 8; ++s)
            if (slot.adapter.types[size_t(s)] < kNoSensor && !(slot.adapter.offMask >> s & 1))
                m_map.push_back(c++);
    }
    for (size_t i = 0; i < m_map.size(); ++i)
        m_identity = m_identity && m_map[i] == int(i);
    m_identity = m_identity && int(m_map.size()) == m_inChannels;
}

void RecordOrder::apply(const char *in, char *out, int records) const
{
    const size_t inSize = size_t(m_inChannels) * 4, outSize = m_map.size() * 4;
    for (int r = 0; r < records; ++r) {
        const char *src = in + size_t(r) * inSize;
        char *dst = out + size_t(r) * outSize;
        for (size_t c = 0; c < m_map.size(); ++c)
            std::memcpy(dst + c * 4, src + size_t(m_map[c]) * 4, 4);
    }
}

QString defaultComment(double now)
{
    return tr2("Новый процесс. Считан ", "New process. Downloaded ") + dt::dateDMMYYYY(now) + QStringLiteral(", ")
           + dt::timeHM(now);
}

ProcessWriter::ProcessWriter(QString base) : m_base(std::move(base)) {}

ProcessWriter::~ProcessWriter() { m_bin.close(); }

bool ProcessWriter::writeParams(const ProcessParams &p)
{
    const QString work = m_base + QStringLiteral(".i");
    QFile::remove(work); // keys of an interrupted download must not survive
    IniFile ini(work);
    IniFile::Batch batch(ini);
    const QString s = QStringLiteral("ProcParam");
    const double start = startTime(p.start).value_or(0);
    const double stop = start + (p.point > 1 ? (p.point - 1) * periodDays(p.periodCode) : 0);
    ini.writeString(s, QStringLiteral("StartTime"), dt::timeHMS(start));
    ini.writeString(s, QStringLiteral("StartDay"), QString::number(p.start.day));
    ini.writeString(s, QStringLiteral("StartMonth"), QString::number(p.start.month));
    ini.writeString(s, QStringLiteral("StartYear"), QString::number(2000 + p.start.year2));
    if (p.recording) {
        ini.writeString(s, QStringLiteral("StopTime"), QStringLiteral("???"));
    } else {
        const dt::Parts e = dt::decode(stop);
        ini.writeString(s, QStringLiteral("StopTime"), dt::timeHMS(stop));
        ini.writeString(s, QStringLiteral("StopDay"), QString::number(e.day));
        ini.writeString(s, QStringLiteral("StopMonth"), QString::number(e.month));
        ini.writeString(s, QStringLiteral("StopYear"), QString::number(e.year));
    }
    ini.writeString(s, QStringLiteral("Point"), QString::number(p.point));
    ini.writeString(s, QStringLiteral("Period"), periodText(p.periodCode));
    for (const ListedAdapter &a : p.adapters) {
        QString value = QString::number(a.offMask);
        for (uint8_t t : a.types) {
            if (t > 137)
                break;
            value += ',' + QString::number(t);
        }
        ini.writeString(s, QStringLiteral("Adapter%1").arg(a.code, 2, 10, QChar('0')), value);
    }
    ini.writeString(s, QStringLiteral("ProcNumber"), QString::number(p.processNumber));
    return batch.commit();
}

bool ProcessWriter::createReadings()
{
    m_bin.close();
    m_bin.setFileName(m_base + QStringLiteral(".b"));
    return m_bin.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool ProcessWriter::writeReadings(const char *data, qint64 n) { return m_bin.isOpen() && m_bin.write(data, n) == n; }

bool ProcessWriter::finishIni(double now)
{
    const QString work = m_base + QStringLiteral(".i");
    IniFile fresh(work);
    const QString comment = IniFile(iniPath()).readString(QStringLiteral("Note"), QStringLiteral("Comment"));
    if (!fresh.writeString(QStringLiteral("Note"), QStringLiteral("Comment"), comment.isEmpty() ? defaultComment(now) : comment))
        return false;
    // rename() replaces the old parameters atomically: readers see the old or the new file.
    return ::rename(QFile::encodeName(work).constData(), QFile::encodeName(iniPath()).constData()) == 0;
}

bool ProcessWriter::commit(double now)
{
    if (!m_bin.isOpen() || !m_bin.flush() || ::fsync(m_bin.handle()) != 0)
        return false;
    m_bin.close();
    if (::rename(QFile::encodeName(m_bin.fileName()).constData(), QFile::encodeName(binPath()).constData()) != 0)
        return false;
    return finishIni(now);
}

bool ProcessWriter::commitParamsOnly(double now) { return finishIni(now); }

void ProcessWriter::abandon()
{
    m_bin.close();
    QFile::remove(m_base + QStringLiteral(".b"));
    QFile::remove(m_base + QStringLiteral(".i"));
}

} // namespace archive
