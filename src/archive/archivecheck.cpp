/*
 * Checks an archive on disk against what the process readers rely on, and collects every finding
 * as an ArchiveProblem (path relative to the program folder, text, and whether an interrupted
 * operation left it) instead of stopping at the first. checkArchive lists Data/ while holding it
 * still, runs Checker::checkPair for every pair or only for the requested bases, and for a
 * whole-archive check goes on to leftover files and the Config bitmaps. checkPair leads to
 * checkContents, which uses checkDate and checkAdapters. checkProcessFiles runs checkContents
 * alone on one parameters file with a readings length given by the caller.
 */
#include "archivecheck.h"

#include "adapters.h"
#include "archivelock.h"
#include "bitmap.h"
#include "processlist.h"
#include "prockeys.h"
#include "procfile.h"
#include "base/datetime.h"
#include "base/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

namespace archive {
namespace {

const QString kDataDir = QStringLiteral("Data/");
const QString kConfigDir = QStringLiteral("Config/");

// Keys every reader needs; the stop date is checked with StopTime.
const QString *const kRequired[] = {&key::StartTime, &key::StartDay, &key::StartMonth, &key::StartYear,
                                    &key::StopTime,  &key::Point,    &key::Period};

// Accepts 1 to 12 digits and nothing else, so a sign or a space fails: "007" gives 7, "-1" is
// rejected. max is inclusive.
bool isCount(const QString &text, long long max, long long &out)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,12}$"));
    if (!digits.match(text).hasMatch())
        return false;
    out = text.toLongLong();
    return out <= max;
}

// "hh:mm:ss" as the reading rules take it (any single separator), within a day.
bool timeOfDay(const QString &text, TimeOfDay &t)
{
    // Takes "9:05", "09:05:30" or "9h5"; seconds are optional. parseStartTime then reads the
    // numbers.
    static const QRegularExpression form(QStringLiteral("^\\d{1,2}\\D\\d{1,2}(\\D\\d{1,2})?$"));
    if (!form.match(text).hasMatch())
        return false;
    t = parseStartTime(text);
    // "24:00" and "12:60" fail here even though they match the form.
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

// code is the byte value: 0x25 (37) has digits 2 and 5 and passes; 0x1A fails on its low nibble of
// 10; 0 always fails.
bool isBcd(int code) { return code >= 1 && (code & 0x0F) <= 9 && (code >> 4) <= 9; }

class Checker
{
public:
    Checker(const QString &folder, ArchiveCheck &out) : m_folder(folder), m_out(out) {}

    // leftover marks files that the next download or a repair puts away, as opposed to damage.
    void problem(const QString &file, const QString &what, bool leftover = false) { m_out.problems.push_back({file, what, leftover}); }

    void checkPair(const QString &base)
    {
        // Counted before any check, so unreadable pairs count too.
        ++m_out.processes;
        const QString iniName = kDataDir + base + ext::Ini, binName = kDataDir + base + ext::Bin;
        // isFile is false for a missing entry, a folder or a pipe; pairs may contain all of these.
        if (!QFileInfo(m_folder + iniName).isFile()) {
            // Opening a pipe would wait for a writer; it is named, never opened.
            problem(iniName, QStringLiteral("not a regular file; readers do not open it"));
            return;
        }
        QFile raw(m_folder + iniName);
        // Opened and closed at once only to learn whether it can be read, and why not, before
        // IniFile reads it.
        if (!raw.open(QIODevice::ReadOnly)) {
            problem(iniName, QStringLiteral("cannot be read: %1").arg(raw.errorString()));
            return;
        }
        raw.close();
        const QFileInfo bin(m_folder + binName);
        if (bin.exists() && !bin.isFile()) {
            // A pipe would hang the readers; it is named, never opened.
            problem(binName, QStringLiteral("not a regular file; readers do not open it"));
            return;
        }
        // -1 tells checkContents that there is no readings file.
        checkContents(m_folder + iniName, iniName, binName, bin.exists() ? bin.size() : -1);
        for (const QString &work : {ext::WorkIni, ext::WorkBin})
            if (QFileInfo::exists(m_folder + kDataDir + base + work))
                problem(kDataDir + base + work, QStringLiteral("working file beside a committed pair, left by an interrupted download"), true);
    }

    // The keys of a parameters file and the length of its readings (-1: no readings file);
    // the names are those the problems are said of.
    void checkContents(const QString &iniPath, const QString &iniName, const QString &binName, qint64 binSize)
    {
        const IniFile ini(iniPath);
        // readString gives an empty string both for a missing key and for an empty value, so
        // either one is reported as missing.
        for (const QString *k : kRequired)
            if (ini.readString(key::ProcParam, *k).isEmpty())
                problem(iniName, QStringLiteral("%1 is missing").arg(*k));

        long long point = 0;
        const QString pointText = ini.readString(key::ProcParam, key::Point);
        // A Point above INT32_MAX, or one with any non-digit, is not a count.
        const bool pointOk = !pointText.isEmpty() && isCount(pointText, INT32_MAX, point);
        if (!pointText.isEmpty() && !pointOk)
            problem(iniName, QStringLiteral("Point '%1' is not a count of readings").arg(pointText));

        const std::optional<double> start = checkDate(ini, iniName, key::StartDay, key::StartMonth, key::StartYear, key::StartTime, QStringLiteral("start"));
        const QString periodText = ini.readString(key::ProcParam, key::Period);
        // Anchored only at the start: a count of up to 9 digits, one separator, then a unit
        // letter, so "10 s" and "10 sec" pass while "10s" fails.
        static const QRegularExpression periodForm(QStringLiteral("^\\d{1,9}\\D[dhms]"));
        const bool periodOk = periodForm.match(periodText).hasMatch();
        if (!periodText.isEmpty() && !periodOk)
            problem(iniName, QStringLiteral("Period '%1' is not a period").arg(periodText));

        const ProcState state = processState(ini);
        const bool anyStopKey = !ini.readString(key::ProcParam, key::StopDay).isEmpty()
                                || !ini.readString(key::ProcParam, key::StopMonth).isEmpty()
                                || !ini.readString(key::ProcParam, key::StopYear).isEmpty();
        // A process still recording must carry no stop date keys at all.
        if (state == ProcState::Recording && anyStopKey)
            problem(iniName, QStringLiteral("StopTime '%1' says still recording, yet the stop date is given")
                                 .arg(ini.readString(key::ProcParam, key::StopTime)));
        if (state == ProcState::Finished) {
            const std::optional<double> stop = checkDate(ini, iniName, key::StopDay, key::StopMonth, key::StopYear, key::StopTime, QStringLiteral("stop"));
            if (stop && start && pointOk && periodOk) {
                // readPeriod and the encoded dates are in days, hence the factor 86400. With Point
                // 3 and a 60 s period the stop must lie 120 s after the start; Point 0 or 1
                // requires stop equal to start. Rounding to whole seconds tolerates fractions.
                const double expected = *start + (point > 1 ? double(point - 1) * readPeriod(ini) : 0.0);
                if (std::llround(*stop * 86400) != std::llround(expected * 86400))
                    problem(iniName, QStringLiteral("stop %1 %2 is not start + (Point - 1) x period = %3 %4")
                                         .arg(dt::dateDMY(*stop), dt::timeHMS(*stop), dt::dateDMY(expected), dt::timeHMS(expected)));
            }
        }

        // -1 means an adapter key was wrong; the readings length is then not checked.
        const int channels = checkAdapters(ini, iniName);
        if (binSize < 0) {
            problem(binName, QStringLiteral("missing beside its parameters file"));
        } else if (pointOk && channels >= 0) {
            // Each active channel takes 4 bytes per record: 5 channels and Point 100 expect 2000
            // bytes.
            const long long record = 4LL * channels, expected = point * record;
            const long long size = binSize;
            // Records past Point that a download appended but had not counted when it was
            // stopped: readers show Point records and the next download cuts the rest.
            const bool uncounted = state == ProcState::Recording && record > 0 && size > expected && size % record == 0;
            if (size != expected && !uncounted)
                problem(binName, QStringLiteral("%1 bytes, but Point %2 x 4 x %3 channels = %4 bytes")
                                     .arg(size).arg(point).arg(channels).arg(expected));
        }
    }

    // A date and time of the start or the stop; nothing when one of them is wrong (said).
    std::optional<double> checkDate(const IniFile &ini, const QString &file, const QString &dayKey, const QString &monthKey,
                                    const QString &yearKey, const QString &timeKey, const QString &what)
    {
        long long day = 0, month = 0, year = 0;
        const QString d = ini.readString(key::ProcParam, dayKey), m = ini.readString(key::ProcParam, monthKey),
                      y = ini.readString(key::ProcParam, yearKey), t = ini.readString(key::ProcParam, timeKey);
        // An incomplete start is not reported again here, because kRequired already names each
        // missing start key. The stop day, month and year are not in kRequired, so they are named
        // here.
        if (d.isEmpty() || m.isEmpty() || y.isEmpty() || t.isEmpty()) {
            if (what == QLatin1String("stop"))
                for (const QString *k : {&dayKey, &monthKey, &yearKey})
                    if (ini.readString(key::ProcParam, *k).isEmpty())
                        problem(file, QStringLiteral("%1 is missing while StopTime gives a time").arg(*k));
            return std::nullopt;
        }
        // Day and month first pass as any count up to 99, then isCalendarDate rejects something
        // like 31.02.
        if (!isCount(d, 99, day) || !isCount(m, 99, month) || !isCount(y, 9999, year)
            || !dt::isCalendarDate(int(year), int(month), int(day))) {
            problem(file, QStringLiteral("%1 date %2.%3.%4 is not a calendar date").arg(what, d, m, y));
            return std::nullopt;
        }
        TimeOfDay tod;
        if (!timeOfDay(t, tod)) {
            problem(file, QStringLiteral("%1 time '%2' is not a time of day").arg(what, t));
            return std::nullopt;
        }
        return dt::encode(int(year), int(month), int(day), tod.hour, tod.minute, tod.second);
    }

    // Active channels from the AdapterNN keys as readers load them; -1 when a key is wrong.
    int checkAdapters(const IniFile &ini, const QString &file)
    {
        // Key names such as "Adapter18" or "ADAPTER18", in any case.
        static const QRegularExpression name(QStringLiteral("^adapter(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
        // Up to nine comma-separated numbers of 1 to 3 digits: the off mask followed by up to
        // eight sensor types.
        static const QRegularExpression value(QStringLiteral("^\\d{1,3}(,\\d{1,3}){0,8}$"));
        bool sound = true;
        int adapters = 0;
        for (const QString &k : ini.readSection(key::ProcParam)) {
            const QRegularExpressionMatch nm = name.match(k);
            if (!nm.hasMatch())
                continue;
            // The key's digits are read as a decimal byte value, then tested as BCD: "Adapter18"
            // is 0x12 and passes, "Adapter12" is 0x0C and fails.
            const int code = nm.captured(1).toInt();
            const QString v = ini.readString(key::ProcParam, k);
            if (code < 1 || code > key::kLastAdapterKey || !isBcd(code)) {
                problem(file, QStringLiteral("%1: %2 is not an adapter code").arg(k).arg(code));
                sound = false;
                continue;
            }
            bool fits = value.match(v).hasMatch();
            // Each number must fit a byte, so "256" fails.
            for (const QString &n : v.split(QLatin1Char(',')))
                fits = fits && n.toInt() <= 255;
            if (!fits) {
                problem(file, QStringLiteral("%1 '%2' is not an off mask and sensor types").arg(k, v));
                sound = false;
            }
            ++adapters;
        }
        // Only well-formed adapter keys are counted here.
        if (adapters > kMaxAdapters) {
            problem(file, QStringLiteral("%1 adapters; readers take the first %2").arg(adapters).arg(kMaxAdapters));
            sound = false;
        }
        if (!sound)
            return -1;
        // The count comes from the same loading (GaugeTypeFill, then GetGaugeNum) on a fresh
        // table, not from this function's own parse.
        AdapterTable table;
        GaugeTypeFill(ini, table);
        return GetGaugeNum(table);
    }

    void checkLeftovers(const QStringList &names, const QStringList &pairs)
    {
        for (const QString &n : names) {
            // An import's file is reported only when no import is running for it; otherwise it is
            // passed over.
            if (isImportFileName(n)) {
                if (!importRunning(m_folder + kDataDir, n))
                    problem(kDataDir + n, QStringLiteral("left by an interrupted import; the next download (or verify --repair) removes it"), true);
                continue;
            }
            // The first 11 characters are the process base YYMMDD_HHMM; readings whose base has no
            // parameters entry are leftovers.
            if (isProcessFileName(n, ext::Bin.mid(1)) && !pairs.contains(n.left(11)))
                problem(kDataDir + n, QStringLiteral("readings without parameters, left by an interrupted download"), true);
            const bool besidePair = pairs.contains(n.left(11)) && (n.endsWith(ext::WorkIni) || n.endsWith(ext::WorkBin));
            if (!isLeftoverFileName(n) || besidePair)
                continue; // working files beside a pair are said with the pair
            // A '~' suffix marks an older pair set aside by a replacement, which the next download
            // restores rather than deletes.
            problem(kDataDir + n, n.endsWith(QLatin1Char('~'))
                                      ? QStringLiteral("older pair set aside by an interrupted replacement; the next download (or verify --repair) puts it back")
                                      : QStringLiteral("left by an interrupted download; the next download (or verify --repair) removes it"),
                    true);
        }
    }

    void checkBitmap(const QString &name)
    {
        ++m_out.bitmaps;
        const QString file = kConfigDir + name;
        QFile f(m_folder + file);
        if (!f.open(QIODevice::ReadOnly)) {
            problem(file, QStringLiteral("cannot be read: %1").arg(f.errorString()));
            return;
        }
        const QByteArray bytes = f.readAll();
        // kEntries little-endian 16-bit process numbers, with no header or trailer.
        if (bytes.size() != ReadBitmap::kEntries * 2) {
            problem(file, QStringLiteral("%1 bytes, %2 expected").arg(bytes.size()).arg(ReadBitmap::kEntries * 2));
            return;
        }
        QHash<uint16_t, int> seen;
        // Slots from kRecordingSlot on are not checked for repeats; 0 marks an empty slot and may
        // repeat.
        for (int i = 0; i < ReadBitmap::kRecordingSlot; ++i) {
            const uint16_t n = qFromLittleEndian<uint16_t>(bytes.constData() + 2 * i);
            if (n == 0)
                continue;
            // Each repeat is reported against the first position where the number appeared, so a
            // third occurrence also cites the first.
            if (const auto it = seen.constFind(n); it != seen.constEnd())
                problem(file, QStringLiteral("process number %1 at positions %2 and %3").arg(n).arg(*it).arg(i));
            else
                seen.insert(n, i);
        }
    }

private:
    QString m_folder;
    ArchiveCheck &m_out;
};

} // namespace

ArchiveCheck checkArchive(const QString &programFolder, const QStringList &bases)
{
    ArchiveCheck out;
    Checker c(programFolder, out);
    const QDir data(programFolder + kDataDir);
    // Names listed and pairs read of one state of the folder: an import or a commit beside
    // would otherwise show its pair half in.
    const HeldFolder still(data.path());
    QStringList names;
    if (data.exists()) {
        // An unreadable folder ends the check with readable false and no problems from that
        // folder.
        if (!QFileInfo(data.path()).isReadable()) {
            out.readable = false;
            return out;
        }
        // Only files, hidden ones included, sorted by name; checkLeftovers looks at these.
        names = data.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A pipe, device or folder named like a parameters file is a pair too, so that it is named
    // itself and its readings are not taken for an interrupted download's.
    QStringList pairs;
    if (data.exists())
        for (const QString &n : data.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            if (isProcessFileName(n, ext::Ini.mid(1)))
                pairs << n.left(11);
    // With no bases every pair is checked; a requested base that is not among the pairs is
    // reported and skipped.
    for (const QString &base : bases.isEmpty() ? pairs : bases) {
        if (!pairs.contains(base)) {
            c.problem(kDataDir + base + ext::Ini, QStringLiteral("no such process in the archive"));
            continue;
        }
        c.checkPair(base);
    }
    // A check of chosen processes stops here: leftovers and bitmaps belong to the whole archive.
    if (!bases.isEmpty())
        return out;
    c.checkLeftovers(names, pairs);
    const QDir config(programFolder + kConfigDir);
    if (config.exists()) {
        if (!QFileInfo(config.path()).isReadable()) {
            out.readable = false;
            return out;
        }
        // Only Bitmap*.bin files are checked; other files in Config/ are ignored.
        for (const QString &n : config.entryList({QStringLiteral("Bitmap*.bin")}, QDir::Files, QDir::Name))
            c.checkBitmap(n);
    }
    return out;
}

std::vector<ArchiveProblem> checkProcessFiles(const QString &iniPath, qint64 readingsSize)
{
    ArchiveCheck out;
    // The folder is empty because the paths given are used as they stand; problems are reported
    // under the bare file name and its readings file name.
    Checker c(QString(), out);
    const QString iniName = QFileInfo(iniPath).fileName();
    c.checkContents(iniPath, iniName, readingsPath(iniName), readingsSize);
    return out.problems;
}

} // namespace archive
