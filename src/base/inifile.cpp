#include "inifile.h"

#include "atomicwrite.h"
#include "cp1251.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    if (m_pending)
        flushPending();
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

void IniFile::refresh() const
{
    if (m_batchDepth > 0)
        return; // our own unwritten changes are the latest state
    struct stat st;
    const bool exists = statFile(m_path, st);
    Data &d = *m_data;
    if (!exists) {
        if (d.exists || !d.sections.empty()) {
            d.sections.clear();
            d.exists = false;
            ++d.revision;
        }
        return;
    }
    if (d.exists && d.dev == st.st_dev && d.ino == st.st_ino && d.size == st.st_size
        && d.mtime.tv_sec == st.st_mtim.tv_sec && d.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return;
    d.sections.clear();
    ++d.revision;
    QFile f(m_path);
    // Only a regular file is read: opening a pipe would wait for a writer for ever.
    if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
        parse(decode(f.readAll()), d);
    d.exists = true;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.size = st.st_size;
    d.mtime = st.st_mtim;
}

bool IniFile::store(Data &next)
{
    if (m_batchDepth > 0) {
        m_data->sections = std::move(next.sections);
        ++m_data->revision;
        m_pending = true;
        return true;
    }
    m_errno = writeFileAtomically(m_path, serialize(next));
    if (m_errno != 0)
        return false;
    m_data->sections = std::move(next.sections);
    ++m_data->revision;
    struct stat st;
    if (statFile(m_path, st)) {
        m_data->exists = true;
        m_data->dev = st.st_dev;
        m_data->ino = st.st_ino;
        m_data->size = st.st_size;
        m_data->mtime = st.st_mtim;
    }
    return true;
}

bool IniFile::flushPending()
{
    m_pending = false;
    Data copy;
    copy.sections = m_data->sections;
    const int depth = m_batchDepth;
    m_batchDepth = 0;
    const bool ok = store(copy);
    m_batchDepth = depth;
    if (!ok)
        m_data->exists = false; // force a re-read: memory no longer matches the disk
    return ok;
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
    refresh();
    Data next;
    next.sections = m_data->sections;
    auto *s = next.section(section);
    if (!s) {
        next.sections.push_back({section, {}});
        s = &next.sections.back();
    }
    // Line breaks would split the entry; blanks around a value never survive a read, so they
    // are not kept in memory either.
    QString v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    v = v.trimmed();
    if (auto *e = Data::entry(s, key))
        e->value = v;
    else
        s->entries.push_back({key, v});
    return store(next);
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
    refresh();
    Data next;
    next.sections = m_data->sections;
    auto *s = next.section(section);
    if (!s || !Data::entry(s, key))
        return true;
    std::erase_if(s->entries, [&](const Data::Entry &e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
    return store(next);
}

bool IniFile::eraseSection(const QString &section)
{
    refresh();
    Data next;
    next.sections = m_data->sections;
    if (!next.section(section))
        return true;
    std::erase_if(next.sections, [&](const Data::Section &s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
    return store(next);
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
    if (--m_ini.m_batchDepth > 0 || !m_ini.m_pending)
        return true;
    return m_ini.flushPending();
}
