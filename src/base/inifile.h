// INI settings file with the semantics every settings and process file relies on:
// - section and key names match without regard to case; keys keep the order first written;
// - values are stored exactly as given (no quoting, no escaping);
// - every write reaches the disk at once: the whole file is written to a temporary file,
//   flushed, and renamed over the old one, so a crash or a full disk never leaves a
//   half-written file (a failed write leaves the old file as it was and returns false);
// - several objects may look at one file: each read sees the latest write (the file's
//   identity is checked before serving from memory), and several may write it (objects of
//   one thread, of several threads, of several programs): a write re-reads the file under a
//   lock on its folder and changes only the keys it sets, so none loses another's keys, and
//   a batch's writes are replayed in order on the file as it is when the batch ends;
// - written in UTF-8 with CR LF; a file that is not valid UTF-8 is read as Windows-1251.
// One object is used by one thread at a time; each thread or program keeps its own.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class IniFile
{
public:
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    // Decimal integer with optional sign and surrounding blanks; anything else gives def.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Integer value: zero is false, other numbers true, non-numbers give def.
    bool readBool(const QString &section, const QString &key, bool def) const;
    bool valueExists(const QString &section, const QString &key) const;
    bool sectionExists(const QString &section) const;
    QStringList readSection(const QString &section) const; // key names in file order
    QStringList sections() const;
    // Changes whenever what this object sees changes (the file re-read after another writer,
    // or a write through this object), so a reader can rebuild what it derives from the file
    // only then. Checks the file first, as every read does.
    quint64 revision() const;

    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value); // 1 / 0
    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);
    // Why the last write through this object failed ("No space left on device"); empty after
    // a write that reached the disk.
    QString errorString() const;

    // Groups many writes into one disk write (the working files of a download). Writes made
    // while a batch is open reach the disk when the outermost batch ends.
    class Batch
    {
    public:
        explicit Batch(IniFile &ini);
        ~Batch();
        bool commit(); // writes now; true when the file reached the disk
    private:
        IniFile &m_ini;
        bool m_done = false;
    };

    // Text of a file as the reader sees it: UTF-8 when valid, Windows-1251 otherwise.
    static QString decode(const QByteArray &bytes);

    struct Data;   // parsed contents, private to the implementation
    struct Change; // one write, kept until it reaches the disk

private:
    void refresh() const;
    bool change(Change c);
    bool writeUnwritten();

    QString m_path;
    mutable std::unique_ptr<Data> m_data;
    int m_batchDepth = 0;
    int m_errno = 0;
};
