// The registrar's requests and replies, byte for byte, without any I/O: frame builders, reply
// checks and decoders, the version texts, and the LCD memory ring. The link thread and the
// download use these; tests call them directly.
#pragma once

#include "link/checksum.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace proto {

enum class Family { None, LCD, TFT };

enum Command : uint8_t {
    CmdVersion = 0x01,
    CmdParameters = 0x02,
    CmdMemory = 0x03, // LCD page / TFT sector
    CmdScreen = 0x08,
    CmdKey = 0x09,
    CmdClock = 0x0A,
    CmdHeader = 0x0B,
    CmdReadings = 0x0C,
};

// Reply sizes, checksums included.
constexpr int kLcdVersionReply = 8;
constexpr int kTftVersionMax = 31;
constexpr int kLcdParamsReply = 34;
constexpr int kTftParamsReply = 12;
constexpr int kPageData = 256;
constexpr int kPageReply = 258;
constexpr int kSectorData = 4096;
constexpr int kSectorReply = 4100;
constexpr int kHeaderReply = 92;   // after the 0xAA lead byte: 88 header bytes + checksum word
constexpr int kTypeTable = 256;
constexpr int kLcdScreenData = 1024;
constexpr int kLcdScreenReply = 1026;
constexpr int kTftScreenBlockData = 480;
constexpr int kTftScreenBlockReply = 484;
constexpr int kTftScreenBlocks = 320;
constexpr int kTftScreenData = kTftScreenBlocks * kTftScreenBlockData;
constexpr uint8_t kLead = 0xAA;
// The clock reply of a registrar that refused the time sent (too far from its own).
constexpr uint8_t kClockRefused = 0x02;
// The TFT flash: a readings block cannot be longer than the memory that holds it.
constexpr int kTftFlashSectors = 2048;

// The longest reply a registrar of the family sends to one request (an LCD screen, a TFT
// readings block as long as its flash); for a line whose registrar is not known yet, the
// longest of both. A program started while a registrar still sends the reply of a program
// that was killed waits at most this long for the line to fall silent.
constexpr int64_t longestReplyBytes(Family f)
{
    const int64_t lcd = kLcdScreenReply;
    const int64_t tft = 1 + 2 + kTypeTable + 4 + int64_t(kTftFlashSectors) * kSectorData;
    return f == Family::LCD ? lcd : tft;
}

// Requests: the command byte, its complement, then the arguments little-endian.
QByteArray versionRequest();
QByteArray parametersRequest();
QByteArray pageRequest(uint16_t page);       // LCD
QByteArray sectorRequest(uint16_t sector);   // TFT
QByteArray headerRequest(uint16_t index);    // TFT
QByteArray readingsRequest(uint16_t index, uint16_t firstReading); // TFT
QByteArray lcdScreenRequest();               // always 08 F7 1B F9
QByteArray tftScreenBlockRequest(uint16_t block);
QByteArray keyRequest(uint8_t key);
// Fields in wire order: second, minute, hour, day, month, year - 2000.
QByteArray clockRequest(int second, int minute, int hour, int day, int month, int year);

// True when data (with its checksum word at the end) sums to 0.
bool wordChecksumGood(const uint8_t *data, size_t nBytes);
// LCD replies: the frame checksum runs over `request` and then the reply's data bytes; the
// last two bytes of the reply carry it.
bool frameChecksumGood(const QByteArray &request, const uint8_t *reply, size_t replySize);
// An LCD screen reply: 1024 image bytes and their frame checksum from a fresh start (the
// request is not part of it). False for any other length.
bool lcdScreenGood(const uint8_t *reply, size_t n);

// ---- version ----
struct VersionInfo
{
    Family family = Family::None;
    QString deviceId;      // "LCD050319" / "TFT" + text from "№"
    QString text;          // the registrar's part of the version text (LCD: "5 march 2019")
    int firmwareDate = 0;  // LCD: year * 512 + month * 32 + day
};

// A good LCD reply: six ASCII digits and the frame checksum over 01 FE + them. The month is
// checked separately (a bad month is rejected only after the port is remembered).
bool lcdVersionLooksGood(const uint8_t *reply8);
bool lcdVersionMonthGood(const uint8_t *reply8);
VersionInfo decodeLcdVersion(const uint8_t *reply8);
// TFT: byte 0 = byte 4 + 1; text from byte 5 to a zero byte or the end (UTF-8 when valid,
// else Windows-1251).
bool tftVersionGood(const uint8_t *reply, int n);
VersionInfo decodeTftVersion(const uint8_t *reply, int n);
// "Версия Зарво-3.2: " / "Zarvo-3.2 version: " + the registrar's part, in the current language.
QString versionText(const VersionInfo &v);
QString lcdDateText(int day, int month, int year2); // "5 march 2019" / "5 марта 2019"

// ---- parameters ----
struct LcdParams
{
    uint8_t lowestPage = 0, firstHeader = 0, lastHeader = 0;
    uint16_t firstData = 0, lastData = 0;
    uint8_t processCount = 0, newestHeader = 0;
    uint16_t writePage = 0, writeOffset = 0, otherPage = 0;
    uint16_t liveCount = 0;
    std::array<uint8_t, 32> raw{}; // the data bytes as received
};
enum class ParamsCheck { Ok, BadChecksum, BadFields };
// Checks the 34-byte reply (checksum first, then the fields in their listed order).
ParamsCheck decodeLcdParams(const uint8_t *reply34, LcdParams &out);
// 12-byte reply; the process count when the word checksum is good.
std::optional<uint16_t> decodeTftParams(const uint8_t *reply12);

// ---- process header (86 bytes LCD, 88 TFT) ----
struct ProcessHeader
{
    uint16_t number = 0, firstPage = 0;
    uint8_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0; // year - 2000
    bool recording = false;
    uint16_t readings = 0, valuesPerReading = 0;
    uint8_t periodCode = 0, adapterCount = 0;
    std::array<uint8_t, 32> adapters{}, offMasks{};
    std::array<uint8_t, 22> raw{};
};
ProcessHeader decodeHeader(const uint8_t *data);

// ---- LCD memory ring ----
int nextHeaderPage(const LcdParams &p, int page);
int prevHeaderPage(const LcdParams &p, int page);
int nextDataPage(const LcdParams &p, int page);
int prevDataPage(const LcdParams &p, int page);
// Readings of the header at `headerPage`: the live count of the parameters for the newest
// header while it records (0xFFFF), the header's own count otherwise.
int liveReadingCount(const LcdParams &p, int headerPage, const ProcessHeader &h);
// A process's adapter page (the header's first page) lies among the data pages; a header
// pointing elsewhere is damaged, and its "readings" would be header or foreign pages.
bool firstPageInRing(const LcdParams &p, const ProcessHeader &h);

} // namespace proto
