// The whole-process check: every stretch of readings beyond a usable bound (and, with
// "Sensors Errors" on, every stretch of error readings) of every bounded sensor of a process,
// one line per stretch, column by column, at most 1001 lines and then the cap line.
//
// The readings file is read once, front to back, in blocks of whole records; each column
// keeps its own stretch state and its first lines, so memory does not grow with the file,
// and the lines come out in the order of a column-by-column scan. Reading stops as soon as
// the lines shown are certain. Only readings present when the scan starts are looked at;
// a file shorter than the process says is scanned to its end (scanned < readings).
//
// planCheck runs on the UI thread (it reads the process's parameters, the bounds, the
// sensor names); scanProcess touches no widget and no settings and may run on a worker.
#pragma once

#include "archive/procfile.h"
#include "base/job.h"
#include "bounds/boundset.h"
#include "bounds/rowcheck.h"
#include "bounds/warnings.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace bounds {

constexpr int kLineCap = 1000; // more lines than this end the check with the cap line

struct Stretch
{
    int column = 0;
    LineKind kind = LineKind::Below;
    int64_t first = 0; // first reading of the stretch
    int64_t end = 0;   // first reading after it
};

struct ScanInput
{
    int fd = -1;              // the readings file, open for reading; the scan closes it
    int columns = 0;          // values per record
    int64_t readings = 0;     // the process's reading count
    std::vector<ColumnBounds> bounds; // per column
    bool errorsOn = false;
};

struct ScanResult
{
    bool cancelled = false;
    bool readFailed = false;    // the file could not be read to the end of what it held
    std::vector<Stretch> lines; // in the window's order, without the cap line
    bool capped = false;        // the cap line follows the lines
    int boundedSensors = 0;
    int64_t scanned = 0;        // readings looked at
};

// control (may be null): its cancel is checked between blocks, and its progress counts the
// bytes read up to those of the readings.
ScanResult scanProcess(ScanInput input, JobControl *control = nullptr);

// What the check of one process needs, read on the UI thread.
struct CheckPlan
{
    enum class Outcome { Ready, NoData, BadStart };
    Outcome outcome = Outcome::NoData;
    QString iniPath;
    QString readingsPath;
    // The readings file opened while the parameters were read, so the two belong to one pair
    // whatever a commit does meanwhile; null when it could not be opened.
    std::shared_ptr<const int> readings;
    double start = 0;
    double period = 0;
    archive::AdapterTable table;
    std::vector<archive::Channel> channels;
    std::vector<ColumnBounds> bounds;
    std::vector<QString> names; // display names of the columns
};
// Loads the process's adapter table, start, period, the bounds and the sensor names.
CheckPlan planCheck(const QString &iniPath, const BoundSet &set);

// The texts of the lines found, with the cap line when there is one (current language).
std::vector<WarningLine> stretchLines(const ScanResult &result, const CheckPlan &plan);

// Opens a readings file for the scan (read only, shared with writers, a regular file only);
// -1 when it cannot be.
int openReadings(const QString &path);
// Opens the plan's readings file for the scan (read only, shared with writers): the one opened
// with the plan, or else the process's file as it is now; -1 when it cannot be.
int openReadings(const CheckPlan &plan);

} // namespace bounds
