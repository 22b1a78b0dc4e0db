// Serial ports by number on this system, and the list of ports a registrar answered on.
//
// Section [Ports] of the main settings file maps numbers to device paths (COM7=/dev/ttyUSB0);
// a mapped path that is a character device now is a found port. With AutoScan=Yes (the
// default) the serial devices that exist and are not mapped yet get the lowest free numbers;
// those new mappings are returned for the UI thread to store. Listing only reads settings, so
// it may run on the link thread with an IniFile object of its own.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class IniFile;

namespace ports {

constexpr int kMaxPorts = 20;

struct FoundPort
{
    int number = 0;
    QString path;
    QString friendlyName; // description + " (COM<n>)"
};

struct Listing
{
    QList<FoundPort> ports;                    // sorted by number, at most 20
    QList<QPair<int, QString>> newMappings;    // COM<n> keys to add to [Ports]
    QList<int> numbers() const;
    QString pathOf(int number) const;
};

// The number after "(COM" in a friendly name; 0 when there is none ("Printer Port (LPT1)").
int numberFromFriendlyName(const QString &name);

// Lists the ports; devRoot and sysRoot are "/dev" and "/sys/class/tty" outside tests.
Listing listPorts(const IniFile &mainIni, const QString &devRoot = QStringLiteral("/dev"),
                  const QString &sysRoot = QStringLiteral("/sys/class/tty"));
// Stores new mappings into [Ports] (UI thread).
void storeMappings(IniFile &mainIni, const QList<QPair<int, QString>> &mappings);

// Ports a registrar answered on, most recent first: [Config] COMPortNumber, COMPortNumber1 ...
// COMPortNumber19. Missing keys and zeros are skipped, so gaps close up.
class RememberedPorts
{
public:
    void load(const IniFile &ini);
    // Moves port to the front and writes every key that changed.
    void remember(IniFile &ini, int port);
    const QList<int> &list() const { return m_list; }

private:
    QList<int> m_list;
};

} // namespace ports
