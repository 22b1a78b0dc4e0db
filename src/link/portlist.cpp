/*
 * Builds the numbered serial-port list and keeps the remembered-port keys in settings. listPorts
 * first reads the [Ports] mappings; every number found there stays taken even if its device is
 * absent. With AutoScan on, it then gives unmapped devices the lowest free numbers and returns
 * those pairs in newMappings for storeMappings to write. Listed entries must be character devices
 * at listing time; they are sorted by number and capped at kMaxPorts. RememberedPorts keeps its
 * list most recent first and rewrites the keys in [Config] to match it.
 */
#include "link/portlist.h"

#include "base/inifile.h"
#include "base/programsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

namespace ports {

namespace {

const QString kPorts = QLatin1String(settings::program::Ports);
const QString kConfig = QLatin1String(settings::program::Config);

bool isCharDevice(const QString &path)
{
    struct stat st{};
    // stat follows symlinks, so a by-id link counts when its target is a character device. A
    // failed stat gives false.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

QString rememberedKey(int i)
{
    // Index 0 uses the unnumbered key, and every later index uses the numbered one.
    return i == 0 ? settings::program::RememberedPort.name() : settings::program::RememberedPortN.name(i);
}

// Serial devices with hardware behind them; stable by-id names first.
QStringList systemDevices(const QString &devRoot, const QString &sysRoot)
{
    QStringList out;
    QSet<QString> canonical;
    // Deduplicates by canonical path, so a by-id link and its ttyUSB target appear only once,
    // under the by-id name seen first. A link that cannot be resolved yields an empty canonical
    // path and is skipped.
    auto add = [&](const QString &path) {
        const QString c = QFileInfo(path).canonicalFilePath();
        if (c.isEmpty() || canonical.contains(c) || !isCharDevice(path))
            return;
        canonical.insert(c);
        out << path;
    };
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    // QDir::System is needed for device nodes and links to them to be listed at all.
    for (const QString &n : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        add(byId.filePath(n));
    const QDir dev(devRoot);
    for (const QString &n : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System, QDir::Name))
        add(dev.filePath(n));
    // On-board UARTs are listed whether or not a chip exists; the serial core's type 0 means none.
    for (const QString &n : dev.entryList({QStringLiteral("ttyS*")}, QDir::System, QDir::Name)) {
        QFile type(sysRoot + '/' + n + QStringLiteral("/type"));
        // An unreadable type file, or one that reads as zero, skips the UART.
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed().toInt() != 0)
            add(dev.filePath(n));
    }
    return out;
}

} // namespace

QList<int> Listing::numbers() const
{
    QList<int> r;
    for (const FoundPort &p : ports)
        r << p.number;
    return r;
}

QString Listing::pathOf(int number) const
{
    for (const FoundPort &p : ports)
        if (p.number == number)
            return p.path;
    return {};
}

int numberFromFriendlyName(const QString &name)
{
    const int at = name.indexOf(QStringLiteral("(COM"));
    if (at < 0)
        return 0;
    // Takes at most four digits. "ttyUSB0 (COM7)" gives 7, "(COM12345)" gives 1234, and "(COM)"
    // gives 0.
    int i = at + 4, n = 0, digits = 0;
    while (i < name.size() && name[i].isDigit() && digits < 4) {
        n = n * 10 + name[i].digitValue();
        ++i;
        ++digits;
    }
    return n;
}

Listing listPorts(const IniFile &ini, const QString &devRoot, const QString &sysRoot)
{
    Listing listing;
    QList<QPair<int, QString>> mapped;
    QSet<int> taken;
    QSet<QString> mappedCanonical;
    for (const QString &key : ini.readSection(kPorts)) {
        if (!key.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = key.mid(3).toInt(&ok);
        // Keys must be "COM" (in any case) followed by a number from 1 to 255; others are ignored.
        if (!ok || n < 1 || n > 255)
            continue;
        const QString path = ini.readString(kPorts, key).trimmed();
        if (path.isEmpty())
            continue;
        taken.insert(n);
        mapped << qMakePair(n, path);
        const QString c = QFileInfo(path).canonicalFilePath();
        // A path that cannot be resolved now is stored as written.
        mappedCanonical.insert(c.isEmpty() ? path : c);
    }
    if (settings::get(ini, settings::program::AutoScan)) {
        int next = 1;
        for (const QString &dev : systemDevices(devRoot, sysRoot)) {
            if (mappedCanonical.contains(QFileInfo(dev).canonicalFilePath()))
                continue;
            // next never goes back, so free numbers are handed out in ascending order. With 1 and
            // 3 taken, the first new device gets 2 and the second gets 4.
            while (next <= 255 && taken.contains(next))
                ++next;
            if (next > 255)
                break;
            taken.insert(next);
            listing.newMappings << qMakePair(next, dev);
            mapped << qMakePair(next, dev);
        }
    }
    // Sorts by number, then by path.
    std::sort(mapped.begin(), mapped.end());
    // The number comes back out of the friendly name, as every consumer of the list sees it.
    for (const auto &[n, path] : mapped) {
        // Mapped paths come from settings and may not exist any more.
        if (!isCharDevice(path))
            continue;
        FoundPort p;
        p.path = path;
        p.friendlyName = QFileInfo(path).fileName() + QStringLiteral(" (COM%1)").arg(n);
        p.number = numberFromFriendlyName(p.friendlyName);
        if (p.number == 0)
            continue;
        listing.ports << p;
        if (listing.ports.size() == kMaxPorts)
            break;
    }
    return listing;
}

// Empty input leaves the file untouched. Otherwise all writes happen inside one IniFile::Batch
// scope.
void storeMappings(IniFile &ini, const QList<QPair<int, QString>> &mappings)
{
    if (mappings.isEmpty())
        return;
    IniFile::Batch batch(ini);
    for (const auto &[n, path] : mappings)
        ini.writeString(kPorts, settings::program::PortDevice.name(n), path);
}

void RememberedPorts::load(const IniFile &ini)
{
    m_list.clear();
    for (int i = 0; i < kMaxPorts; ++i) {
        // Missing keys read as 0. Zero and negative values are skipped, so gaps close up.
        const int n = ini.readInteger(kConfig, rememberedKey(i), 0);
        if (n > 0)
            m_list << n;
    }
}

void RememberedPorts::remember(IniFile &ini, int port)
{
    if (port <= 0)
        return;
    const int p = int(m_list.indexOf(port));
    // A port already in front writes nothing.
    if (p == 0)
        return;
    IniFile::Batch batch(ini);
    if (p > 0) {
        // For a known port, only keys 0 through p change. For example, [5,7,9] with 9 becomes
        // [9,5,7], and keys 0 to 2 are rewritten.
        m_list.move(p, 0);
        for (int k = p; k >= 0; --k)
            ini.writeInteger(kConfig, rememberedKey(k), m_list[k]);
    } else {
        // A new port drops the oldest entry when the list is full, and every key is rewritten.
        if (m_list.size() >= kMaxPorts)
            m_list.removeLast();
        m_list.prepend(port);
        for (int k = int(m_list.size()) - 1; k >= 0; --k)
            ini.writeInteger(kConfig, rememberedKey(k), m_list[k]);
    }
    // Keys beyond the list were gaps or stale copies: they would come back as duplicates.
    for (int k = int(m_list.size()); k < kMaxPorts; ++k)
        if (ini.valueExists(kConfig, rememberedKey(k)))
            ini.deleteKey(kConfig, rememberedKey(k));
}

} // namespace ports
