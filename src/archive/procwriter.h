// Writing side of the archive: a process is written into working files (.i, .b) and
// committed into its pair (.ini, .bin). Only the download writes through here.
//
// Readers take adapters by ascending code while the registrar sends reading records in the
// order of its adapter list. The writer stores the AdapterNN keys by ascending code and
// reorders each record to match (RecordOrder), so a registrar that lists its adapters out of
// order still gives every value under its own heading, in our readers and in any other.
#pragma once

#include "naming.h"

#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class IniFile;

namespace archive {

struct ListedAdapter
{
    uint8_t code = 0;
    uint8_t offMask = 0;
    std::array<uint8_t, 8> types{138, 138, 138, 138, 138, 138, 138, 138};
};

// Maps records from the registrar's list order to ascending adapter order.
class RecordOrder
{
public:
    explicit RecordOrder(const std::vector<ListedAdapter> &listed);
    int channels() const { return m_inChannels; }             // values per record as sent
    int storedChannels() const { return int(m_map.size()); } // values per record as stored
    bool identity() const { return m_identity; }
    const std::vector<ListedAdapter> &sorted() const { return m_sorted; }
    // Reorders whole records (4 bytes a value); in and out must not overlap.
    void apply(const char *in, char *out, int records) const;

private:
    std::vector<ListedAdapter> m_sorted;
    std::vector<int> m_map; // stored channel -> channel index as sent
    int m_inChannels = 0;
    bool m_identity = true;
};

struct ProcessParams
{
    StartStamp start;
    bool recording = false;
    int point = 0;
    uint8_t periodCode = 0;
    int processNumber = 0;
    std::vector<ListedAdapter> adapters; // ascending (RecordOrder::sorted)
};

// "New process. Downloaded d.mm.yyyy, hh:mm" in the current language.
QString defaultComment(double now);

class ProcessWriter
{
public:
    explicit ProcessWriter(QString base); // data folder + YYMMDD_HHMM
    ~ProcessWriter();
    const QString &base() const { return m_base; }
    QString iniPath() const { return m_base + QStringLiteral(".ini"); }
    QString binPath() const { return m_base + QStringLiteral(".bin"); }

    // Writes the parameters into a fresh .i (start, stop or "???", Point, Period, adapters).
    bool writeParams(const ProcessParams &p);
    bool createReadings();                         // a fresh .b
    bool writeReadings(const char *data, qint64 n); // appended to the .b
    // Flushes the .b to disk and commits: .b becomes .bin, the comment of an older .ini is
    // carried over (else the default comment), .i becomes .ini by an atomic replace.
    bool commit(double now);
    // Keeps the existing .bin (the caller appended to it) and commits only the .i.
    bool commitParamsOnly(double now);
    void abandon(); // deletes the working files

private:
    bool finishIni(double now);

    QString m_base;
    QFile m_bin;
};

} // namespace archive
