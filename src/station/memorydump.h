// Memory dumps: the registrar's whole memory into files of the program folder, for service.
// LCD: 4096 pages of 256 bytes into Flash.bin. TFT: 2048 sectors of 4096 bytes into Flash.bin,
// then sectors 2048-2079 (the EEPROM) into EEPROM.bin. Beside them Dump.ini records what the
// files are (family, device id, version, times, each file's size and SHA-256, and for LCD the
// parameters block), so a dump can be examined later without the registrar.
//
// A dump never destroys the previous one by failing: each file is written as "<name>.part",
// flushed, and renamed over the old file only when complete. A TFT Flash.bin that completed
// stays when the EEPROM part fails; an older EEPROM.bin goes with the old Flash.bin, so the
// folder never holds a mismatched pair.
//
// Runs as a station job under the link's busy flag, through the download's interface (progress,
// EndDataRead, general status, lamp, Retry/Cancel), so the window and zarvo-cli share it.
#pragma once

#include "link/protocol.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace devlink {
class DownloadUi;
class LinkProc;
class LinkState;
} // namespace devlink

namespace station {

using devlink::DownloadUi;
using devlink::LinkProc;
using devlink::LinkState;

class MemoryDump
{
public:
    MemoryDump(LinkProc &proc, LinkState &state, DownloadUi &ui, QString programFolder);

    enum class Outcome {
        Complete,  // every file written
        FlashOnly, // TFT: Flash.bin complete, the EEPROM part failed
        Failed,    // a page or sector failed, or a file could not be created or written
        Cancelled, // the cancel flag ended it
        Refused,   // busy, or no registrar of the family
    };

    // AFlashRdExecute's body: the dump of the connected family; Refused with none.
    Outcome run();
    Outcome FullDataFlashReadLCD();
    Outcome FullDataFlashReadTFT();
    // Why the last dump did not complete, as put into the general status ("" when it did).
    QString reason() const { return m_reason; }

    static constexpr int kLcdPages = 4096;
    static constexpr int kFlashSectors = proto::kTftFlashSectors;
    static constexpr int kEepromSectors = 32;
    static constexpr int kLcdProgressEvery = 16;
    static constexpr int kFlashProgressEvery = 16;
    static constexpr int kEepromProgressEvery = 8;
    static const char *const kFlashFile;
    static const char *const kEepromFile;
    static const char *const kInfoFile;

private:
    enum class Step { Done, Failed, Cancelled, NotCreated };
    struct Written
    {
        QString name;
        qint64 size = 0;
        QByteArray sha256;
    };
    Outcome guardedRun(proto::Family family);
    Outcome dump(proto::Family family);
    // Reads `count` pages or sectors from `first` into the file `name`; progress every `every`.
    Step readFile(const QString &name, bool pages, int first, int count, int every, Written &out);
    void fail(const QString &text);
    bool writeInfo(proto::Family family, const std::vector<Written> &files, bool haveParams,
                   const proto::LcdParams &params, const QString &started);
    QString path(const QString &name) const { return m_folder + name; }

    LinkProc &m_proc;
    LinkState &m_state;
    DownloadUi &m_ui;
    QString m_folder;
    QString m_reason;
};

// A dump in the program folder checked against its Dump.ini, and for LCD the processes of
// its header ring (decoded as the download decodes headers).
struct DumpReport
{
    struct File
    {
        QString name;
        qint64 expectedSize = -1, actualSize = -1; // -1: not recorded / missing
        QByteArray expectedSha, actualSha;         // hex
        bool ok() const { return expectedSize >= 0 && expectedSize == actualSize && expectedSha == actualSha; }
    };
    struct Process
    {
        int headerPage = 0;
        int number = 0;
        QString start;   // "2024-03-05 09:00:00" as the header has it
        int readings = 0;
        bool live = false; // still recording when dumped: readings is the parameters' live count
        int valuesPerReading = 0;
        QString period;  // "10 sec"
    };
    QString error;       // why the dump could not be examined at all ("" when it could)
    QString family, deviceId, version, started, ended;
    std::vector<File> files;
    bool haveParams = false;
    proto::LcdParams params;
    std::vector<Process> processes; // newest first
    bool ok() const;                // examined, and every file as recorded
};
DumpReport examineDump(const QString &programFolder);

} // namespace station
