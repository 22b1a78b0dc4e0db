/*
 * Scans a process's whole readings file for stretches where a bounded column stays below its lower
 * bound, above its upper bound, or, with errors on, in error, and turns them into warning lines.
 * planCheck gathers on the UI thread what the scan needs, including an already open descriptor,
 * which openReadings(plan) duplicates for scanProcess to own and close. scanProcess reads blocks
 * with pread and feeds them to a Scanner, whose Column entries each hold an open stretch and its
 * lines. Between blocks settle drops columns whose further lines could not be shown, and reading
 * stops once none remain. stretchLines then turns reading indices into times.
 */
#include "processscan.h"

#include "archive/archivelock.h"
#include "base/inifile.h"
#include "measure/aliases.h"
#include "measure/sensortypes.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bounds {

namespace {

// Blocks of whole records of about this size: large enough that a read costs little per
// value, small enough to stay in the cache while it is scanned.
constexpr size_t kBlockBytes = 4u << 20;

// Idle means no stretch is open; the other states tell which kind of stretch the column is in, and
// kindOf maps them to line kinds.
enum State : uint8_t { Idle, InBelow, InAbove, InError };

struct Column
{
    int index;
    float lower, upper;
    State state = Idle;
    // Index of the reading that opened the current stretch; it has meaning only while state is not
    // Idle.
    int64_t first = 0;
    std::vector<Stretch> lines;
};

LineKind kindOf(State s)
{
    switch (s) {
    case InBelow: return LineKind::Below;
    case InAbove: return LineKind::Above;
    default: return LineKind::SensorError;
    }
}

class Scanner
{
public:
    // A Column is made only for a column inside both the bounds vector and the record width that
    // has a finite bound. m_active starts as all of them in ascending order, which settle relies
    // on.
    Scanner(const ScanInput &in) : m_errorsOn(in.errorsOn), m_stride(in.columns)
    {
        for (int c = 0; c < int(in.bounds.size()) && c < in.columns; ++c)
            if (in.bounds[size_t(c)].bounded())
                m_columns.push_back({c, in.bounds[size_t(c)].lower, in.bounds[size_t(c)].upper, Idle, 0, {}});
        m_active.resize(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i)
            m_active[i] = i;
    }

    int bounded() const { return int(m_columns.size()); }
    bool done() const { return m_active.empty(); }

    // Records [k0, k0 + n) of the block, record after record so the block is read in order.
    void scan(const uint32_t *block, int64_t k0, int64_t n)
    {
        Column *const columns = m_columns.data();
        const size_t *const active = m_active.data();
        const size_t count = m_active.size();
        const uint32_t *rec = block;
        // rec moves forward one whole record (m_stride values) at a time; rec[c.index] is the
        // column's raw 32-bit value.
        for (int64_t r = 0; r < n; ++r, rec += m_stride)
            for (size_t i = 0; i < count; ++i) {
                Column &c = columns[active[i]];
                step(c, rec[c.index], k0 + r);
            }
        // The active list is narrowed only between blocks, which keeps the inner loop free of that
        // bookkeeping.
        settle();
    }

    // Closes stretches still open where reading stopped, giving them end = the first reading not
    // scanned.
    void finish(int64_t end)
    {
        for (size_t a : m_active) {
            Column &c = m_columns[a];
            if (c.state != Idle)
                add(c, end);
        }
    }

    void emit(ScanResult &out) const
    {
        // The order of a column-by-column scan: each column's lines while the count is at
        // most the cap, the cap line once it is exceeded.
        int count = 0;
        for (const Column &c : m_columns) {
            // count stops at kLineCap + 1, so at most 1001 lines are emitted, and capped is set
            // exactly when that many were taken.
            if (count > kLineCap)
                break;
            for (const Stretch &s : c.lines) {
                if (count > kLineCap)
                    break;
                out.lines.push_back(s);
                ++count;
            }
        }
        out.capped = count > kLineCap;
    }

private:
    void add(Column &c, int64_t end)
    {
        // Keeping one line past the cap lets emit and settle see that the cap was exceeded without
        // storing more.
        if (c.lines.size() <= size_t(kLineCap))
            c.lines.push_back({c.index, kindOf(c.state), c.first, end});
        c.state = Idle;
    }

    // A stretch ends at the first reading that leaves it, and that same reading may start a new
    // one. With lower 0 and upper 10, readings 5, -1, -2, 12, 5 give Below over [1,3) and then
    // Above over [3,4). An error reading ends a Below or Above stretch whatever errorsOn says.
    inline void step(Column &c, uint32_t p, int64_t k)
    {
        const bool error = measure::isErrorReading(p);
        const float v = std::bit_cast<float>(p);
        switch (c.state) {
        case InBelow:
            if (!error && v <= c.lower)
                return;
            add(c, k);
            break;
        case InAbove:
            if (!error && v >= c.upper)
                return;
            add(c, k);
            break;
        case InError:
            if (error)
                return;
            add(c, k);
            break;
        case Idle: break;
        }
        // Idle: reading k may start a stretch.
        if (error) {
            if (m_errorsOn) {
                c.state = InError;
                c.first = k;
            }
        } else if (v <= c.lower) {
            c.state = InBelow;
            c.first = k;
        } else if (v >= c.upper) {
            c.state = InAbove;
            c.first = k;
        }
    }

    // A column is settled once its later lines can no longer be shown: it has a full cap's
    // worth of its own, or the columns before it have.
    void settle()
    {
        // before sums the lines of all earlier columns, active or not. A column stays active only
        // while neither it nor the columns before it exceed kLineCap. If column 0 has 1001 lines,
        // every later column is dropped and the scan can stop.
        int64_t before = 0;
        std::vector<size_t> still;
        size_t next = 0;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            // Because m_active is ascending, one cursor walking it alongside i tells whether
            // column i is active.
            const bool active = next < m_active.size() && m_active[next] == i;
            if (active)
                ++next;
            const int64_t own = int64_t(m_columns[i].lines.size());
            if (active && before <= kLineCap && own <= kLineCap)
                still.push_back(i);
            before += own;
        }
        m_active.swap(still);
    }

    bool m_errorsOn;
    int m_stride;
    std::vector<Column> m_columns;
    std::vector<size_t> m_active;
};

} // namespace

ScanResult scanProcess(ScanInput in, JobControl *control)
{
    ScanResult out;
    // Closes the descriptor on every return path, since the scan owns the descriptor it is given.
    struct Closer
    {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{in.fd};
    Scanner scanner(in);
    out.boundedSensors = scanner.bounded();
    // Each value takes 4 bytes, so 12 columns give 48-byte records.
    const int64_t record = int64_t(in.columns) * 4;
    struct stat st;
    if (in.fd < 0 || record <= 0 || ::fstat(in.fd, &st) != 0) {
        // A negative descriptor counts as a read failure. A zero record width or a failed fstat
        // returns an empty result with readFailed false.
        out.readFailed = in.fd < 0;
        return out;
    }
    // Only whole records present now are scanned; a trailing partial record and readings beyond
    // the file are left out.
    const int64_t readings = std::min<int64_t>(in.readings, int64_t(st.st_size) / record);
    if (control)
        control->setTotal(readings * record);
    // With no bounded column there is nothing to find, yet scanned still reports every reading as
    // looked at.
    if (scanner.bounded() == 0) {
        out.scanned = readings;
        return out;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // With 48-byte records a block holds 4 MiB / 48 = 87381 records; a record wider than the block
    // still gets one per block.
    const int64_t blockRecords = std::max<int64_t>(1, int64_t(kBlockBytes) / record);
    std::vector<uint32_t> buffer(size_t(blockRecords * in.columns));
    int64_t k = 0;
    while (k < readings && !scanner.done()) {
        if (control && control->cancelled()) {
            out.cancelled = true;
            return out;
        }
        const int64_t n = std::min(blockRecords, readings - k);
        const size_t want = size_t(n * record);
        size_t got = 0;
        char *dst = reinterpret_cast<char *>(buffer.data());
        // Short reads continue at the next offset and EINTR retries; end of file or another error
        // leaves got short of want.
        while (got < want) {
            const ssize_t r = ::pread(in.fd, dst + got, want - got, off_t(k * record + int64_t(got)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        // A partial record at the end of a short block is not scanned, and k advances only by
        // whole records.
        const int64_t whole = int64_t(got) / record;
        scanner.scan(buffer.data(), k, whole);
        k += whole;
        if (control)
            control->setDone(k * record);
        if (whole < n) { // the file shrank or failed under us: what was read stays
            out.readFailed = true;
            break;
        }
    }
    // Without a failure scanned reports every reading, even when the loop stopped early because
    // every column had settled.
    out.scanned = out.readFailed ? k : readings;
    scanner.finish(k);
    scanner.emit(out);
    return out;
}

CheckPlan planCheck(const QString &iniPath, const BoundSet &set)
{
    CheckPlan plan;
    plan.iniPath = iniPath;
    if (iniPath.isEmpty())
        return plan;
    const archive::HeldPair pair(iniPath);
    const IniFile ini(pair.iniPath());
    archive::GaugeTypeFill(ini, plan.table);
    // When the adapter table's point is not positive, the plan keeps its NoData outcome.
    if (plan.table.point <= 0)
        return plan;
    const std::optional<double> start = archive::GetTDT(ini);
    if (!start) {
        plan.outcome = CheckPlan::Outcome::BadStart;
        return plan;
    }
    plan.outcome = CheckPlan::Outcome::Ready;
    plan.start = *start;
    plan.period = archive::readPeriod(ini);
    plan.readingsPath = archive::readingsPath(iniPath);
    // The readings are opened while the pair is held, next to the parameters just read. The
    // shared_ptr's deleter closes the descriptor when the last copy of the plan goes.
    if (const int fd = openReadings(pair.binPath()); fd >= 0)
        plan.readings = std::shared_ptr<const int>(new int(fd), [](const int *p) {
            ::close(*p);
            delete p;
        });
    plan.channels = archive::activeChannels(plan.table);
    plan.bounds = columnBounds(plan.channels, set);
    // Names are filled only for bounded columns, the only columns a scan with these bounds
    // reports.
    plan.names.resize(plan.channels.size());
    for (size_t c = 0; c < plan.channels.size(); ++c)
        if (plan.bounds[c].bounded())
            plan.names[c] = measure::GetGaugeDisplayName(plan.channels[c].adapterCode, plan.channels[c].sensor);
    return plan;
}

std::vector<WarningLine> stretchLines(const ScanResult &result, const CheckPlan &plan)
{
    std::vector<WarningLine> lines;
    lines.reserve(result.lines.size() + 1);
    for (const Stretch &s : result.lines) {
        // Reading i lies at start + i * period. A one-reading stretch (first 7, end 8) gets no end
        // time.
        const double from = plan.start + double(s.first) * plan.period;
        std::optional<double> until;
        if (s.end - s.first > 1)
            until = plan.start + double(s.end) * plan.period;
        lines.push_back({s.kind, sensorLine(s.kind, plan.names.at(size_t(s.column)), from, until)});
    }
    if (result.capped)
        lines.push_back({LineKind::Cap, capLine()});
    return lines;
}

int openReadings(const QString &path)
{
    // A pipe named like a readings file would wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // With O_NONBLOCK the open itself cannot block; anything but a regular file is closed and
    // refused.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openReadings(const CheckPlan &plan)
{
    // A descriptor of its own: the scan closes what it is given.
    if (plan.readings)
        if (const int fd = ::fcntl(*plan.readings, F_DUPFD_CLOEXEC, 0); fd >= 0)
            return fd;
    return openReadings(plan.readingsPath);
}

} // namespace bounds
