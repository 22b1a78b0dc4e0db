// Reading side of the archive's process files: the reading rules every reader applies to a
// process .ini (files written by older versions or edited by hand load the same way), the
// adapter table, and the active channels that give the layout of a reading record.
// Plain functions on files; safe to call from any thread on distinct files.
#pragma once

#include "adapters.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class IniFile;

namespace archive {

// One value column of a reading record.
struct Channel
{
    uint8_t adapterCode;
    uint8_t sensor; // 0..7
    uint8_t type;
};

// Loads the AdapterNN keys by ascending key number. Returns false when the file could not
// be read (the table then holds what was loaded, as the caller shows its message).
bool GaugeTypeFill(const QString &iniPath, AdapterTable &table);
// Same from an already open file.
void GaugeTypeFill(const IniFile &ini, AdapterTable &table);
// Active channels in record order: entries in order up to the first empty one, sensors 0..7.
std::vector<Channel> activeChannels(const AdapterTable &table);
int GetGaugeNum(const AdapterTable &table);

// "h:m:s" with any single non-digit separator; missing groups are 0.
struct TimeOfDay { int hour = 0, minute = 0, second = 0; };
TimeOfDay parseStartTime(const QString &text);
// Period as a fraction of a day: digits, one separator, then d/h/m/s; anything else is 0.
double parsePeriod(const QString &text);
double readPeriod(const IniFile &ini);
// The registrar's period code (bits 7-6 unit: 01 minutes, 10 hours, else seconds; bits 5-0
// count) as the Period key's text ("10 sec", "5 min", "10 hour") and as days.
QString periodText(uint8_t periodCode);
double periodDays(uint8_t periodCode);
// Start of the process as a day count; nothing when the start is not a calendar date.
std::optional<double> GetTDT(const IniFile &ini);
std::optional<double> GetTDT(const QString &iniPath);

enum class ProcState { Unknown = 0, Recording = 1, Finished = 2 };
ProcState processState(const IniFile &ini);

// Month name in the genitive (Russian) or lower case (English), month 1..12; others give 1.
QString monthName(int month);
// Label of the process list; nothing when StartDay is empty (the list shows such a file as
// damaged).
std::optional<QString> processLabel(const IniFile &ini);

// Comments keep line breaks as the byte 0x01 so they stay one INI line.
QString OneToCRLF(const QString &comment);     // 0x01 -> CR LF
QString commentToStored(const QString &text);  // LF -> 0x01, CR removed

// The comment stored with a process (line breaks as 0x01); while a commit has set the pair
// aside, the aside parameters' comment.
QString storedComment(const QString &iniPath);

// The readings file beside a parameters file: the last three characters become "bin".
QString readingsPath(const QString &iniPath);
// "Can't read data file " in the current language: a process file could not be read (the path
// follows).
QString cantReadDataText();

} // namespace archive
