// Writing side of the archive. A process the registrar holds reaches its pair (.ini, .bin)
// in one of two ways, both fed with records exactly as the registrar sends them:
// - ProcessWriter copies it whole into working files (.i, .b) and commits them: the .b is
//   flushed to disk, the comment of an older .ini is carried into the .i, and the pair takes
//   the place of the older one (commitPair: never readings beside parameters not theirs).
//   Abandoned or failed before the commit is complete, it deletes its working files and an
//   older pair stays as it was.
// - ProcessAppender adds the new records of a process that is still being recorded to its
//   committed pair (its crash rules are beside it).
// Writers are had only from archive::Archive (Archive::writer, Archive::appender), the one way
// to change a folder: the download writes through them holding the folder's download lock (the
// collector as the download of its own folder), and each commit takes the Archive's change lock
// for its own moment. One thread at a time.
//
// Readers take adapters by ascending code while the registrar sends reading records in the
// order of its adapter list. The writer stores the AdapterNN keys by ascending code and
// reorders each record to match (RecordOrder), so a registrar that lists its adapters out of
// order still gives every value under its own heading, in our readers and in any other.
#pragma once

#include "adapters.h"
#include "naming.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace archive {

class NewRowsListener;

// What the registrar says about a process: enough to store its records and parameters.
struct ProcessSource
{
    StartStamp start;
    bool recording = false;
    uint8_t periodCode = 0;
    int processNumber = 0;
    int valuesPerReading = 0;           // values in a record as the registrar sends it
    std::vector<AdapterEntry> adapters; // in the registrar's list order
};

// Maps records from the registrar's list order to ascending adapter order.
class RecordOrder
{
public:
    explicit RecordOrder(const std::vector<AdapterEntry> &listed);
    int channels() const { return m_inChannels; }             // values per record as sent
    int storedChannels() const { return int(m_map.size()); } // values per record as stored
    bool identity() const { return m_identity; }
    const std::vector<AdapterEntry> &sorted() const { return m_sorted; }
    // Reorders whole records (4 bytes a value); in and out must not overlap.
    void apply(const char *in, char *out, int records) const;

private:
    std::vector<AdapterEntry> m_sorted;
    std::vector<int> m_map; // stored channel -> channel index as sent
    int m_inChannels = 0;
    bool m_identity = true;
};

// Records as sent become records as stored: reordered when the adapter list accounts for every
// value the registrar sends; stored as they came when it does not, since the list then cannot
// say where a value belongs.
class RecordLayout
{
public:
    explicit RecordLayout(const ProcessSource &source);
    int wireRecord() const { return m_wireValues * 4; } // bytes of a record as sent
    int storedRecord() const;                            // bytes of a record as stored
    const std::vector<AdapterEntry> &storedAdapters() const { return m_order.sorted(); }
    // Whole records as sent into out, as stored.
    void store(const char *wire, int64_t records, std::vector<char> &out) const;

private:
    RecordOrder m_order;
    int m_wireValues;
    bool m_reorder;
};

struct ProcessParams
{
    StartStamp start;
    bool recording = false;
    int point = 0;
    uint8_t periodCode = 0;
    int processNumber = 0;
    std::vector<AdapterEntry> adapters; // ascending (RecordOrder::sorted)
};

// "New process. Downloaded d.mm.yyyy, hh:mm" in the current language.
QString defaultComment(double now);
// The question asked with Retry and Cancel while a readings file cannot be created.
QString cantCreateFileText();

class ProcessWriter
{
public:
    ~ProcessWriter();
    const QString &base() const { return m_base; }
    QString iniPath() const;
    QString binPath() const;

    // Writes the parameters into a fresh .i (start, stop or "???", Point, Period, adapters).
    bool writeParams(const ProcessParams &p);
    // The source's parameters with `point` readings.
    bool writeParams(int point);
    bool createReadings();                         // a fresh .b
    bool writeReadings(const char *data, qint64 n); // appended to the .b, as stored
    int wireRecord() const;                         // bytes of a record as the source sends it
    // Whole records as the source sends them, appended to the .b as stored.
    bool writeRecords(const char *wire, int64_t records);
    // Flushes the .b to disk and commits: the comment of an older .ini is carried into the .i
    // (else the default comment), then .b and .i take the place of the older pair.
    bool commit(double now);
    // Keeps the existing .bin and commits only the .i (an atomic replace of the .ini).
    bool commitParamsOnly(double now);
    void abandon(); // deletes the working files
    // Why the last step failed, naming the file ("cannot write <path>: <reason>").
    const QString &errorString() const { return m_error; }

private:
    friend class Archive;
    friend class ProcessAppender; // commits the parameters of appended records
    explicit ProcessWriter(QString base); // data folder + YYMMDD_HHMM
    // A writer of the source's records as the registrar sends them (writeRecords).
    ProcessWriter(QString base, const ProcessSource &source);

    bool carryComment(double now);
    bool failed(const QString &path, int errnoValue);
    bool failed(const QString &path, const QString &reason);

    QString m_base;
    QString m_error;
    QFile m_bin;
    std::optional<ProcessSource> m_source;
    std::optional<RecordLayout> m_layout;
    std::vector<char> m_stored;
};

// Appends the new records of a process the registrar is still recording to its committed pair.
// Crash rules: records past Point (written by a download that ended before it could count them)
// are cut off when the pair is opened; appended records reach the disk before Point counts
// them; the parameters are replaced atomically. Records appended before a link failure are
// kept and counted by the commit.
class ProcessAppender
{
public:
    ~ProcessAppender();

    // Opens the pair for the source's new records. False when the process must be copied anew:
    // its .ini does not say it is recording, its start or period differ from the source's, its
    // records hold no value, or its .bin is missing or does not hold exactly Point records.
    bool open(const ProcessSource &source);
    int64_t point() const { return m_point; } // records stored, the appended ones included
    qint64 readingsSize() const;              // bytes of the .bin
    // The sensor types of the listed adapters from the stored keys, for a registrar that does
    // not send them again with the records that follow.
    void takeStoredTypes(std::vector<AdapterEntry> &listed) const;
    // The records to come are laid out as `source` sends them; false when the stored records
    // have another size (the process must be copied anew).
    bool setLayout(const ProcessSource &source);
    int wireRecord() const; // bytes of a record as sent; 0 before setLayout

    // Rows about to be appended are handed to the listener first (not owned; nullptr: none).
    void setListener(NewRowsListener *listener) { m_listener = listener; }
    // Whole records as sent, appended at the end of the .bin as stored.
    bool append(const char *wire, int64_t records);
    // Makes the appended records count: flushes them to disk, then rewrites Point alone in the .ini.
    bool commitPoint();
    // The same with the parameters written anew from the source (.i -> .ini, the comment kept).
    bool commit(double now);
    // After a failure: deletes the working .i of a commit and cuts the .bin back to the
    // records its parameters count.
    void abandon();
    // Why the last step failed, naming the file ("cannot write <path>: <reason>").
    const QString &errorString() const { return m_error; }

private:
    friend class Archive;
    explicit ProcessAppender(QString base); // data folder + YYMMDD_HHMM

    // Says which readings the last commit made count.
    void announceRows();
    bool syncAppended(); // the appended records to disk; closes the .bin

    QString m_base;
    QString m_error;
    QFile m_bin;
    std::optional<ProcessSource> m_source;
    std::optional<RecordLayout> m_layout;
    AdapterTable m_stored; // the keys as the .ini holds them
    AdapterTable m_rows;   // the adapters of the rows handed to the listener
    int64_t m_point = 0;
    int64_t m_counted = 0; // the Point the committed parameters say
    qint64 m_openedSize = -1; // bytes of the .bin when it was opened
    std::vector<char> m_out;
    NewRowsListener *m_listener = nullptr;
};

} // namespace archive
