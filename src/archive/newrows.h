// Rows a download is about to append to a process that is still being recorded, handed to
// whoever checks new readings (the per-reading bounds check). The windowed and the
// command-line programs install one listener into the download; the download calls it on its
// own thread (the UI thread) before the rows are written, row order kept. The pointers are
// valid only during the call.
#pragma once

#include <QString>
#include <cstdint>

namespace archive {

struct AdapterTable;

struct NewRows
{
    QString process;                // base name of the pair, e.g. "230305_1430"
    int64_t firstIndex = 0;         // reading number of the first row (0 = the first reading)
    int rowCount = 0;
    int valuesPerRow = 0;           // the active channels, in the records' order
    const uint32_t *patterns = nullptr; // rowCount x valuesPerRow little-endian value patterns
    double start = 0;               // start of the process, days since 1899-12-30
    double period = 0;              // days between readings
    const AdapterTable *adapters = nullptr;
};

class NewRowsListener
{
public:
    virtual ~NewRowsListener() = default;
    // Asked once per append: false (the warnings switch is off) skips the hand-over.
    virtual bool wantsRows() const = 0;
    virtual void rowsAppending(const NewRows &rows) = 0;
};

} // namespace archive
