#include "inifile.h"

#include "atomicwrite.h"
#include "cp1251.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct IniFile::Change
{
    enum Kind { Set, DeleteKey, EraseSection } kind;
    QString section, key, value;
};

struct IniFile::Data
{
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections;
    quint64 revision = 0;

    // What this object changed and has not written yet (a batch's writes): replayed on the
    // file as it is on disk when written, so keys other objects wrote meanwhile stay.
    std::vector<IniFile::Change> unwritten;

    // Identity of the file as last read or written, to notice writes by other objects.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    Section *section(const QString &name)
    {
        for (auto &s : sections)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    const Section *section(const QString &name) const
    {
        return const_cast<Data *>(this)->section(name);
    }
    // Reads the file again when its identity changed since the last read or write.
    void readFrom(const QString &path);
    void setIdentity(const struct stat &st);

    static Entry *entry(Section *s, const QString &key)
    {
        if (s)
            for (auto &e : s->entries)
                if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                    return &e;
        return nullptr;
    }
};

namespace {

bool statFile(const QString &path, struct stat &st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

void parse(const QString &text, IniFile::Data &d)
{
    IniFile::Data::Section *current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end;
        while (pos < n && (text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = d.section(name);
            if (!current) {
                d.sections.push_back({name, {}});
                current = &d.sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || IniFile::Data::entry(current, key))
            continue; // the first occurrence of a key wins, as readers always found it first
        current->entries.push_back({key, line.mid(eq + 1).trimmed()});
    }
}

void apply(IniFile::Data &d, const IniFile::Change &c)
{
    using Change = IniFile::Change;
    switch (c.kind) {
    case Change::Set: {
        auto *s = d.section(c.section);
        if (!s) {
            d.sections.push_back({c.section, {}});
            s = &d.sections.back();
        }
        if (auto *e = IniFile::Data::entry(s, c.key))
            e->value = c.value;
        else
            s->entries.push_back({c.key, c.value});
        break;
    }
    case Change::DeleteKey:
        if (auto *s = d.section(c.section))
            std::erase_if(s->entries, [&](const auto &e) { return e.key.compare(c.key, Qt::CaseInsensitive) == 0; });
        break;
    case Change::EraseSection:
        std::erase_if(d.sections, [&](const auto &s) { return s.name.compare(c.section, Qt::CaseInsensitive) == 0; });
        break;
    }
}

// Writers of files in one folder take turns: each re-reads the file and writes it whole while
// it holds this lock, so no writer (another object, thread or program) overwrites what another
// wrote between its read and its write. flock() on the folder itself, which leaves no file of
// its own beside the settings and process files, is free at once when a program dies, and
// excludes the threads of one program as it does programs (each holding opens the folder
// anew). A folder that cannot be locked (missing, or a file system without flock) is written
// without it, as a single writer would.
class FolderWriteLock
{
public:
    explicit FolderWriteLock(const QString &file)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
        m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        int r;
        do
            r = ::flock(m_fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderWriteLock(const FolderWriteLock &) = delete;
    FolderWriteLock &operator=(const FolderWriteLock &) = delete;

private:
    int m_fd = -1;
};

QByteArray serialize(const IniFile::Data &d)
{
    QString text;
    for (const auto &s : d.sections) {
        text += '[' + s.name + "]\r\n";
        for (const auto &e : s.entries)
            text += e.key + '=' + e.value + "\r\n";
    }
    return text.toUtf8();
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path), m_data(std::make_unique<Data>()) {}

IniFile::~IniFile()
{
    if (!m_data->unwritten.empty())
        writeUnwritten();
}

QString IniFile::decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return fromCp1251(bytes);
}

void IniFile::Data::readFrom(const QString &path)
{
    struct stat st;
    if (!statFile(path, st)) {
        if (exists || !sections.empty()) {
            sections.clear();
            exists = false;
            ++revision;
        }
        return;
    }
    if (exists && dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec
        && mtime.tv_nsec == st.st_mtim.tv_nsec)
        return;
    sections.clear();
    ++revision;
    QFile f(path);
    // Only a regular file is read: opening a pipe would wait for a writer for ever.
    if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
        parse(decode(f.readAll()), *this);
    setIdentity(st);
}

void IniFile::Data::setIdentity(const struct stat &st)
{
    exists = true;
    dev = st.st_dev;
    ino = st.st_ino;
    size = st.st_size;
    mtime = st.st_mtim;
}

void IniFile::refresh() const
{
    if (m_batchDepth > 0)
        return; // our own unwritten changes are the latest state
    m_data->readFrom(m_path);
}

bool IniFile::change(Change c)
{
    m_data->unwritten.push_back(std::move(c));
    if (m_batchDepth > 0) {
        apply(*m_data, m_data->unwritten.back());
        ++m_data->revision;
        return true;
    }
    return writeUnwritten();
}

bool IniFile::writeUnwritten()
{
    std::vector<Change> changes = std::move(m_data->unwritten);
    m_data->unwritten.clear();
    const FolderWriteLock lock(m_path);
    // The file as it is now, whatever this object saw: its identity cannot tell every
    // rewrite apart (an inode used again within one clock tick), so it is read in full.
    Data now;
    struct stat st;
    bool known = true;
    if (statFile(m_path, st) && S_ISREG(st.st_mode)) {
        QFile f(m_path);
        if (f.open(QIODevice::ReadOnly))
            parse(decode(f.readAll()), now);
        else
            known = false;
    }
    if (!known) // unreadable: what this object last saw is the best guess
        now.sections = m_data->sections;
    for (const Change &c : changes)
        apply(now, c);
    m_errno = writeFileAtomically(m_path, serialize(now));
    if (m_errno != 0) {
        m_data->exists = false; // re-read: memory may no longer match the disk
        return false;
    }
    m_data->sections = std::move(now.sections);
    ++m_data->revision;
    if (statFile(m_path, st))
        m_data->setIdentity(st);
    return true;
}

QString IniFile::errorString() const { return m_errno ? QString::fromLocal8Bit(std::strerror(m_errno)) : QString(); }

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    refresh();
    const auto *e = Data::entry(m_data->section(section), key);
    return e ? e->value : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    const int v = readString(section, key).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    refresh();
    return Data::entry(m_data->section(section), key) != nullptr;
}

bool IniFile::sectionExists(const QString &section) const
{
    refresh();
    return m_data->section(section) != nullptr;
}

QStringList IniFile::readSection(const QString &section) const
{
    refresh();
    QStringList keys;
    if (const auto *s = m_data->section(section))
        for (const auto &e : s->entries)
            keys << e.key;
    return keys;
}

quint64 IniFile::revision() const
{
    refresh();
    return m_data->revision;
}

QStringList IniFile::sections() const
{
    refresh();
    QStringList names;
    for (const auto &s : m_data->sections)
        names << s.name;
    return names;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Line breaks would split the entry; blanks around a value never survive a read, so they
    // are not kept in memory either.
    QString v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    return change({Change::Set, section, key, v.trimmed()});
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    if (!valueExists(section, key))
        return true;
    return change({Change::DeleteKey, section, key, {}});
}

bool IniFile::eraseSection(const QString &section)
{
    if (!sectionExists(section))
        return true;
    return change({Change::EraseSection, section, {}, {}});
}

IniFile::Batch::Batch(IniFile &ini) : m_ini(ini)
{
    m_ini.refresh();
    ++m_ini.m_batchDepth;
}

IniFile::Batch::~Batch()
{
    commit();
}

bool IniFile::Batch::commit()
{
    if (m_done)
        return true;
    m_done = true;
    if (--m_ini.m_batchDepth > 0 || m_ini.m_data->unwritten.empty())
        return true;
    return m_ini.writeUnwritten();
}
