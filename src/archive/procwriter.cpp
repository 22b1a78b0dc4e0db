/*
 * Writes a process into the archive, either as a new pair or by extending the pair of a process
 * that is still recording. ProcessWriter writes the working .i with writeParams and the working .b
 * with createReadings and writeRecords, then commit syncs the .b, takes the change lock, copies
 * the comment across and puts both in place; abandon deletes the working files instead.
 * ProcessAppender first checks with open that the stored pair matches the source, then needs
 * setLayout before append, and ends with commitPoint, commit or abandon. RecordLayout turns each
 * record as sent into the stored order, with adapters sorted by code.
 */
#include "procwriter.h"

#include "archive.h"
#include "archiveevents.h"
#include "newrows.h"
#include "archivelock.h"
#include "paircommit.h"
#include "prockeys.h"
#include "procfile.h"
#include "base/atomicwrite.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace archive {
namespace {

// Flushes and syncs f; false with the reason in `reason`.
bool syncToDisk(QFile &f, QString &reason)
{
    // The flush moves Qt's buffer to the descriptor and fsync moves it to disk, so a pair put in
    // place afterwards never points at readings that a crash could still lose.
    if (!f.flush()) {
        reason = f.errorString();
        return false;
    }
    if (::fsync(f.handle()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Rounds half up, so day counts that differ only by floating error compare equal to the second:
// 0.5 day gives 43200.
long long wholeSeconds(double days) { return (long long)(days * 86400 + 0.5); }

ProcessParams paramsOf(const ProcessSource &s, const RecordLayout &layout, int point)
{
    ProcessParams p;
    p.start = s.start;
    p.recording = s.recording;
    p.point = point;
    p.periodCode = s.periodCode;
    p.processNumber = s.processNumber;
    // The stored, code-sorted adapters, so the AdapterNN keys describe the records as written to
    // disk, not as sent.
    p.adapters = layout.storedAdapters();
    return p;
}

} // namespace

// Example: listed code 7 with two active sensors, then code 3 with one. On the wire, code 7 has
// channels 0 and 1 and code 3 has channel 2. Sorted, code 3 comes first, so the map is [2,0,1],
// which is not the identity.
RecordOrder::RecordOrder(const std::vector<AdapterEntry> &listed)
{
    struct Slot
    {
        AdapterEntry adapter;
        int firstChannel;
    };
    std::vector<Slot> slots;
    int channel = 0;
    for (const AdapterEntry &a : listed) {
        slots.push_back({a, channel});
        channel += a.activeCount();
    }
    m_inChannels = channel;
    // The stable sort keeps duplicate codes in listed order, so the first listed copy of a code is
    // kept and later ones are dropped by the `last` test.
    std::stable_sort(slots.begin(), slots.end(), [](const Slot &x, const Slot &y) { return x.adapter.code < y.adapter.code; });
    uint8_t last = 0;
    for (const Slot &slot : slots) {
        if (slot.adapter.code == 0 || slot.adapter.code > key::kLastAdapterKey || slot.adapter.code == last)
            continue; // no key can hold it: its values are left out rather than shifting others
        last = slot.adapter.code;
        m_sorted.push_back(slot.adapter);
        int c = slot.firstChannel;
        for (int s = 0; s < kSensorsPerAdapter; ++s)
            if (slot.adapter.active(s))
                m_map.push_back(c++);
    }
    // Identity only when every output channel takes its own input index and no channel was
    // dropped; a dropped duplicate makes the map shorter than m_inChannels.
    for (size_t i = 0; i < m_map.size(); ++i)
        m_identity = m_identity && m_map[i] == int(i);
    m_identity = m_identity && int(m_map.size()) == m_inChannels;
}

// `in` must hold records × m_inChannels values of 4 bytes and `out` records × m_map.size(); each
// value is moved as 4 raw bytes.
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

RecordLayout::RecordLayout(const ProcessSource &source) : m_order(source.adapters), m_wireValues(source.valuesPerReading)
{
    // Channels are reordered only when the listed channel count matches the values sent. On a
    // mismatch the records are stored as sent, and storedRecord gives the wire size: with 3 listed
    // channels and 4 values sent, each record stores 16 bytes unsorted.
    m_reorder = m_order.channels() == m_wireValues && !m_order.identity();
    if (m_order.channels() != m_wireValues)
        qCWarning(lcArchive) << "process" << source.processNumber << "lists" << m_order.channels()
                             << "channels but sends" << m_wireValues << "values a reading";
}

int RecordLayout::storedRecord() const
{
    return (m_order.channels() == m_wireValues ? m_order.storedChannels() : m_wireValues) * 4;
}

void RecordLayout::store(const char *wire, int64_t records, std::vector<char> &out) const
{
    out.resize(size_t(records) * size_t(storedRecord()));
    if (out.empty())
        return; // an empty vector has no buffer, and memcpy must not be handed none
    if (m_reorder)
        m_order.apply(wire, out.data(), int(records));
    else
        std::memcpy(out.data(), wire, out.size());
}

QString defaultComment(double now)
{
    return tr2("Новый процесс. Считан ", "New process. Downloaded ") + dt::dateDMMYYYY(now) + QStringLiteral(", ")
           + dt::timeHM(now);
}

QString cantCreateFileText()
{
    return tr2("Не удается создать файл. Возможно, нет места на диске или диск защищен от записи",
               "Can't create data file. It may be no free space or disk is write protected");
}

// ---------------------------------------------------------------- ProcessWriter

ProcessWriter::ProcessWriter(QString base) : m_base(std::move(base)) {}

ProcessWriter::ProcessWriter(QString base, const ProcessSource &source)
    : m_base(std::move(base)), m_source(source), m_layout(std::in_place, source)
{
}

ProcessWriter::~ProcessWriter() { m_bin.close(); }

QString ProcessWriter::iniPath() const { return m_base + ext::Ini; }
QString ProcessWriter::binPath() const { return m_base + ext::Bin; }

bool ProcessWriter::writeParams(const ProcessParams &p)
{
    const QString work = m_base + ext::WorkIni;
    // Removing the file first makes the batch write a .i holding only these keys.
    QFile::remove(work); // keys of an interrupted download must not survive
    IniFile ini(work);
    IniFile::Batch batch(ini);
    const QString &s = key::ProcParam;
    const double start = startTime(p.start).value_or(0);
    // The stop is the time of the last reading: with Point 100 and a 10-second period it is 99 ×
    // 10 s after the start; one point or none gives the start itself.
    const double stop = start + (p.point > 1 ? (p.point - 1) * periodDays(p.periodCode) : 0);
    ini.writeString(s, key::StartTime, dt::timeHMS(start));
    ini.writeString(s, key::StartDay, QString::number(p.start.day));
    ini.writeString(s, key::StartMonth, QString::number(p.start.month));
    ini.writeString(s, key::StartYear, QString::number(2000 + p.start.year2));
    if (p.recording) {
        ini.writeString(s, key::StopTime, key::StillRecording);
    } else {
        const dt::Parts e = dt::decode(stop);
        ini.writeString(s, key::StopTime, dt::timeHMS(stop));
        ini.writeString(s, key::StopDay, QString::number(e.day));
        ini.writeString(s, key::StopMonth, QString::number(e.month));
        ini.writeString(s, key::StopYear, QString::number(e.year));
    }
    ini.writeString(s, key::Point, QString::number(p.point));
    ini.writeString(s, key::Period, periodText(p.periodCode));
    for (const AdapterEntry &a : p.adapters) {
        // Mask, then types up to the first non-sensor type, comma-separated: mask 3 with types 5
        // and 7 gives "3,5,7", the form GaugeTypeFill parses back.
        QString value = QString::number(a.offMask);
        for (uint8_t t : a.types) {
            if (!isSensorType(t))
                break;
            value += ',' + QString::number(t);
        }
        ini.writeString(s, key::adapter(a.code), value);
    }
    ini.writeString(s, key::ProcNumber, QString::number(p.processNumber));
    // failed always returns false after storing the text, so this yields the batch's result and
    // sets m_error only on failure.
    return batch.commit() || failed(work, ini.errorString());
}

// Needs the constructor with a source; a writer built from a base alone is driven through
// writeParams(ProcessParams), as ProcessAppender::commit does.
bool ProcessWriter::writeParams(int point) { return m_source && writeParams(paramsOf(*m_source, *m_layout, point)); }

bool ProcessWriter::createReadings()
{
    m_bin.close();
    m_bin.setFileName(m_base + ext::WorkBin);
    // Truncate drops any .b an interrupted download left behind.
    return m_bin.open(QIODevice::WriteOnly | QIODevice::Truncate) || failed(m_bin.fileName(), m_bin.errorString());
}

bool ProcessWriter::writeReadings(const char *data, qint64 n)
{
    if (!m_bin.isOpen())
        return failed(m_base + ext::WorkBin, QStringLiteral("not open"));
    // Straight to the descriptor (nothing is buffered in m_bin), so a full disk is reported
    // with the errno of the write that failed, also after a short write.
    const int err = writeFully(m_bin.handle(), data, n);
    return err == 0 || failed(m_bin.fileName(), err);
}

int ProcessWriter::wireRecord() const { return m_layout ? m_layout->wireRecord() : 0; }

bool ProcessWriter::writeRecords(const char *wire, int64_t records)
{
    if (!m_layout)
        return false;
    m_layout->store(wire, records, m_stored);
    return writeReadings(m_stored.data(), qint64(m_stored.size()));
}

bool ProcessWriter::failed(const QString &path, int errnoValue)
{
    m_error = writeFailureText(path, errnoValue);
    return false;
}

bool ProcessWriter::failed(const QString &path, const QString &reason)
{
    m_error = writeFailureText(path, reason);
    return false;
}

namespace {

// The change lock of the folder of `base`, held for a commit: other programs change the folder
// between commits, never in the middle of one. Nothing with the reason in `error`.
std::unique_ptr<ArchiveLock> lockForCommit(const QString &base, QString &error)
{
    return Archive(dataFolderOf(base)).lockChangesOr(&error);
}

} // namespace

// Called under the commit lock, so the comment is taken from the .ini about to be replaced; an
// edited comment survives a new download, and only an empty or missing one becomes the default
// text.
bool ProcessWriter::carryComment(double now)
{
    const QString work = m_base + ext::WorkIni;
    // Writing a key creates a missing file: parameters of nothing but a comment.
    if (!QFileInfo::exists(work))
        return failed(work, ENOENT);
    IniFile fresh(work);
    const QString comment = IniFile(iniPath()).readString(key::Note, key::Comment);
    return fresh.writeString(key::Note, key::Comment, comment.isEmpty() ? defaultComment(now) : comment)
           || failed(work, fresh.errorString());
}

bool ProcessWriter::commitParamsOnly(double now)
{
    // The lock comes before the existence check, so the .bin cannot be taken away between the
    // check and the rename.
    const auto lock = lockForCommit(m_base, m_error);
    if (!lock)
        return false;
    // A pair deleted since its readings were written is not brought back as parameters alone.
    if (!QFileInfo::exists(binPath()))
        return failed(binPath(), ENOENT);
    if (!carryComment(now))
        return false;
    // rename() replaces the old parameters atomically: readers see the old or the new file.
    if (!renameOver(m_base + ext::WorkIni, iniPath()))
        return failed(iniPath(), errno);
    Q_EMIT ArchiveEvents::instance().pairWritten(iniPath());
    return true;
}

bool ProcessWriter::commit(double now)
{
    if (!m_bin.isOpen())
        return failed(m_base + ext::WorkBin, QStringLiteral("not open"));
    QString reason;
    // The sync happens before the lock is taken, so the disk wait does not hold the change lock.
    if (!syncToDisk(m_bin, reason))
        return failed(m_bin.fileName(), reason);
    m_bin.close();
    const auto lock = lockForCommit(m_base, m_error);
    // Each step that fails sets m_error itself: lockForCommit, carryComment through failed, and
    // commitPair through its error argument.
    if (!lock || !carryComment(now) || !commitPair(m_base, m_error))
        return false;
    ArchiveEvents &events = ArchiveEvents::instance();
    Q_EMIT events.pairWritten(iniPath());
    Q_EMIT events.processesChanged(dataFolderOf(m_base));
    return true;
}

void ProcessWriter::abandon()
{
    // Only the working files go; a pair already in place under this base is untouched.
    m_bin.close();
    QFile::remove(m_base + ext::WorkBin);
    QFile::remove(m_base + ext::WorkIni);
}

// ---------------------------------------------------------------- ProcessAppender

ProcessAppender::ProcessAppender(QString base) : m_base(std::move(base)) {}

ProcessAppender::~ProcessAppender() { m_bin.close(); }

bool ProcessAppender::open(const ProcessSource &source)
{
    m_source = source;
    m_layout.reset();
    // Appending is allowed only onto a recording process whose stored start and period match the
    // source to the second. A missing source start becomes -1 day, which cannot match a readable
    // date.
    const IniFile ini(m_base + ext::Ini);
    if (processState(ini) != ProcState::Recording)
        return false;
    const auto stored = GetTDT(ini);
    if (!stored || wholeSeconds(*stored) != wholeSeconds(startTime(source.start).value_or(-1))
        || wholeSeconds(readPeriod(ini)) != wholeSeconds(periodDays(source.periodCode)))
        return false;
    GaugeTypeFill(ini, m_stored);
    const long long record = 4LL * GetGaugeNum(m_stored);
    m_bin.setFileName(m_base + ext::Bin);
    // A record size of zero means no active channel, so there is nothing to append.
    if (record == 0 || !QFileInfo::exists(m_bin.fileName()) || !m_bin.open(QIODevice::ReadWrite))
        return false;
    m_point = m_counted = m_stored.point;
    const long long expected = m_point * record;
    // Records past Point were appended by a download that ended before it could count them.
    if (m_bin.size() > expected && m_bin.size() % record == 0)
        m_bin.resize(expected);
    if (m_bin.size() != expected || !m_bin.seek(expected)) {
        m_bin.close();
        return false;
    }
    // The size at open, which abandon trims back to.
    m_openedSize = expected;
    return true;
}

qint64 ProcessAppender::readingsSize() const { return m_bin.isOpen() ? m_bin.size() : 0; }

// Each listed adapter gets the types stored for its code, or all kNoSensor when the stored table
// has no such code.
void ProcessAppender::takeStoredTypes(std::vector<AdapterEntry> &listed) const
{
    for (AdapterEntry &a : listed) {
        a.types.fill(kNoSensor);
        for (const AdapterEntry &e : m_stored.entries)
            if (e.code == a.code)
                a.types = e.types;
    }
}

bool ProcessAppender::setLayout(const ProcessSource &source)
{
    m_source = source;
    m_layout.emplace(source);
    // The new layout must give exactly the record size the stored .ini counts, or appending would
    // shift every later record.
    if (!m_bin.isOpen() || m_layout->storedRecord() != 4 * GetGaugeNum(m_stored)) {
        m_layout.reset();
        return false;
    }
    m_rows = {};
    const std::vector<AdapterEntry> &sorted = m_layout->storedAdapters();
    // m_rows is the adapter table handed to listeners, in stored order and limited to kMaxAdapters
    // entries.
    std::copy_n(sorted.begin(), std::min<size_t>(sorted.size(), kMaxAdapters), m_rows.entries.begin());
    m_rows.iniPath = m_base + ext::Ini;
    return true;
}

int ProcessAppender::wireRecord() const { return m_layout ? m_layout->wireRecord() : 0; }

bool ProcessAppender::append(const char *wire, int64_t records)
{
    if (!m_layout || !m_bin.isOpen())
        return false;
    m_layout->store(wire, records, m_out);
    // Listeners see the rows before they are written; `patterns` points into m_out and is valid
    // only during the call. firstIndex is the count already in the file.
    if (m_listener && records > 0 && m_listener->wantsRows()) {
        m_rows.point = int(m_point);
        NewRows rows;
        rows.process = QFileInfo(m_base).fileName();
        rows.firstIndex = m_point;
        rows.rowCount = int(records);
        rows.valuesPerRow = m_layout->storedRecord() / 4;
        rows.patterns = reinterpret_cast<const uint32_t *>(m_out.data());
        rows.start = startTime(m_source->start).value_or(0);
        rows.period = periodDays(m_source->periodCode);
        rows.adapters = &m_rows;
        m_listener->rowsAppending(rows);
    }
    if (const int err = writeFully(m_bin.handle(), m_out.data(), qint64(m_out.size())); err != 0) {
        m_error = writeFailureText(m_bin.fileName(), err);
        return false;
    }
    // m_point grows only after a complete write, so a failed append leaves Point at the last whole
    // record.
    m_point += records;
    return true;
}

bool ProcessAppender::syncAppended()
{
    QString reason;
    // The file is closed either way, so no append follows a sync; append then returns false.
    if (!m_bin.isOpen())
        reason = QStringLiteral("not open");
    else if (syncToDisk(m_bin, reason)) {
        m_bin.close();
        return true;
    }
    m_error = writeFailureText(m_base + ext::Bin, reason);
    m_bin.close();
    return false;
}

bool ProcessAppender::commitPoint()
{
    if (!syncAppended())
        return false;
    const auto lock = lockForCommit(m_base, m_error);
    if (!lock)
        return false;
    // A pair deleted since the records were appended is not brought back as parameters alone.
    for (const QString &path : {QString(m_base + ext::Ini), QString(m_base + ext::Bin)})
        if (!QFileInfo::exists(path)) {
            m_error = writeFailureText(path, ENOENT);
            return false;
        }
    IniFile ini(m_base + ext::Ini);
    // Only Point changes, in the .ini already in place; the other keys stay as committed.
    if (!ini.writeString(key::ProcParam, key::Point, QString::number(m_point))) {
        m_error = writeFailureText(ini.path(), ini.errorString());
        return false;
    }
    announceRows();
    return true;
}

void ProcessAppender::announceRows()
{
    // Example: counted 100 and point 130 announce 100 and 130; the counted mark then moves up, so
    // the same rows are never announced twice.
    if (m_point > m_counted)
        Q_EMIT ArchiveEvents::instance().rowsAppended(m_base + ext::Ini, m_counted, m_point);
    m_counted = m_point;
}

bool ProcessAppender::commit(double now)
{
    if (!m_layout || !syncAppended())
        return false;
    // A writer on the same base rewrites every parameter with the new Point into the working .i,
    // and commitParamsOnly puts it over the .ini while the extended .bin stays.
    ProcessWriter params(m_base);
    if (params.writeParams(paramsOf(*m_source, *m_layout, int(m_point))) && params.commitParamsOnly(now)) {
        announceRows();
        return true;
    }
    m_error = params.errorString();
    return false;
}

void ProcessAppender::abandon()
{
    m_bin.close();
    QFile::remove(m_base + ext::WorkIni);
    // Records the parameters do not count go again, so the pair stays exactly as committed.
    if (m_openedSize >= 0 && QFileInfo(m_base + ext::Bin).size() > m_openedSize)
        QFile::resize(m_base + ext::Bin, m_openedSize);
}

} // namespace archive
