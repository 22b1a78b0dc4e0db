/*
 * Reads the registrar's whole Flash memory (and, for a TFT registrar, its EEPROM too) into files
 * in the program folder, and later checks such a dump again. run picks the procedure for the
 * connected family. guardedRun holds the link's busy flag as a dump and turns an exception into
 * removal of the partial files. dump reads the Flash, then for TFT the EEPROM, then writes
 * Dump.ini with the size and SHA-256 of each file that reached the disk. readFile writes each file
 * under a ".part" name and renames it into place only when complete. examineDump reads Dump.ini
 * back, hashes the files again and, for an LCD dump with usable parameters, walks the header ring
 * in the Flash image.
 */
#include "station/memorydump.h"

#include "archive/procfile.h"
#include "archive/procwriter.h"
#include "link/download.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "base/failuretexts.h"
#include "base/inifile.h"
#include "base/lang.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

using proto::Family;

namespace station {

using namespace devlink;

const char *const MemoryDump::kFlashFile = "Flash.bin";
const char *const MemoryDump::kEepromFile = "EEPROM.bin";
const char *const MemoryDump::kInfoFile = "Dump.ini";

namespace {

// Each file is written under its final name plus this suffix and renamed only once complete;
// guardedRun deletes leftovers with it after an exception.
const QString kPartSuffix = QStringLiteral(".part");
const QString kDumpSection = QStringLiteral("Dump");
const QString kParamsSection = QStringLiteral("Parameters");

QString flashText() { return tr2("Чтение содержимого Flash-памяти прибора", "Reading of Flash-memory from the device"); }
QString eepromText() { return tr2("Чтение содержимого EEPROM-памяти прибора", "Reading of EEPROM-memory from the device"); }

// Turns a link result into the reason shown in an interruption message; any other result gives an
// empty reason.
QString resultText(int result)
{
    switch (result) {
    case TLinkThread::NoAnswer: return tr2("нет ответа", "no answer");
    case TLinkThread::Cancelled: return tr2("отменено", "cancelled");
    case TLinkThread::PortClosed: return tr2("прибор отключен", "the instrument is disconnected");
    case TLinkThread::CheckFailed: return tr2("ошибка контрольной суммы", "checksum error");
    default: return QString();
    }
}

// Local time in ISO form, stored as Start and End in Dump.ini.
QString timeStamp() { return QDateTime::currentDateTime().toString(Qt::ISODate); }

// Flushed to the disk before the rename, so a crash right after never leaves a short file
// under the final name.
bool syncAndClose(QFile &f)
{
    // flush first so Qt's buffer reaches the descriptor before fsync; error() is checked after
    // close so a failure on closing also counts.
    const bool ok = f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    return ok && f.error() == QFile::NoError;
}

// On POSIX, rename replaces an existing target in one step, so the final name holds either the old
// file or the complete new one.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

MemoryDump::MemoryDump(LinkProc &proc, LinkState &state, DownloadUi &ui, QString programFolder)
    : m_proc(proc), m_state(state), m_ui(ui), m_folder(std::move(programFolder))
{
}

// With no family connected the dump is refused, and m_reason tells why.
MemoryDump::Outcome MemoryDump::run()
{
    switch (m_state.family()) {
    case Family::LCD: return FullDataFlashReadLCD();
    case Family::TFT: return FullDataFlashReadTFT();
    case Family::None: break;
    }
    m_reason = tr2("Прибор не подключен", "The instrument is not connected");
    return Outcome::Refused;
}

MemoryDump::Outcome MemoryDump::FullDataFlashReadLCD() { return guardedRun(Family::LCD); }
MemoryDump::Outcome MemoryDump::FullDataFlashReadTFT() { return guardedRun(Family::TFT); }

// Records the reason and closes the read on the UI: lamp idle, read ended, then the status line.
void MemoryDump::fail(const QString &text)
{
    m_reason = text;
    m_ui.lampIdle();
    m_ui.EndDataRead();
    // After EndDataRead, which empties the general panel: "Last Read" alone reads like success.
    m_ui.generalStatus(text);
}

MemoryDump::Outcome MemoryDump::guardedRun(Family family)
{
    m_reason.clear();
    devlink::BusyGuard busy(m_state, devlink::Operation::Dump);
    // Another operation holds the link: refused with the general busy text, and no file is
    // touched.
    if (!busy) {
        m_reason = devlink::busyRefusalText();
        m_ui.generalStatus(m_reason);
        return Outcome::Refused;
    }
    try {
        return dump(family);
    } catch (const std::exception &) {
        m_ui.reportFailure(family == Family::LCD ? failureText("LinkProc::FullDataFlashReadLCD")
                                                 : failureText("LinkProc::FullDataFlashReadTFT"));
        QFile::remove(path(kFlashFile) + kPartSuffix);
        QFile::remove(path(kEepromFile) + kPartSuffix);
        m_ui.EndDataRead();
        m_reason = QStringLiteral("internal failure");
        return Outcome::Failed;
    }
}

MemoryDump::Outcome MemoryDump::dump(Family family)
{
    // The family can change between run() choosing a procedure and this point; a mismatch is
    // reported as a missing COM port.
    if (m_state.family() != family) {
        m_reason = flashText() + QStringLiteral(". ") + tr2("Выбранный COM-порт отсутствует", "The selected COM-port does not exist");
        m_ui.generalStatus(m_reason);
        return Outcome::Refused;
    }
    m_ui.generalStatus(flashText());
    // Cleared here so that a cancel left over from an earlier operation does not stop this dump.
    m_state.cancel = false;
    const QString started = timeStamp();
    // The parameters block tells how to read an LCD dump later (its header ring).
    const bool haveParams = family == Family::LCD && m_proc.ParamRd();
    const proto::LcdParams params = haveParams ? m_state.lcdParams() : proto::LcdParams{};

    // One entry for each file that readFile completed; writeInfo writes one section for each
    // entry.
    std::vector<Written> files(1);
    const bool lcd = family == Family::LCD;
    Step step = lcd ? readFile(kFlashFile, true, 0, kLcdPages, kLcdProgressEvery, files[0])
                    : readFile(kFlashFile, false, 0, kFlashSectors, kFlashProgressEvery, files[0]);
    // NotCreated means the user declined to retry; Failed and Cancelled have already been reported
    // through fail by readFile.
    if (step == Step::NotCreated) {
        m_reason = archive::cantCreateFileText();
        m_ui.EndDataRead();
        return Outcome::Failed;
    }
    if (step != Step::Done)
        return step == Step::Cancelled ? Outcome::Cancelled : Outcome::Failed;

    Outcome outcome = Outcome::Complete;
    // EEPROM sectors are numbered after the Flash sectors. If they fail, Flash.bin stays and the
    // outcome is FlashOnly; the entry is popped so Dump.ini describes only the Flash.
    if (!lcd) {
        m_ui.generalStatus(eepromText());
        files.emplace_back();
        step = readFile(kEepromFile, false, kFlashSectors, kEepromSectors, kEepromProgressEvery, files[1]);
        if (step != Step::Done) {
            files.pop_back();
            if (step == Step::NotCreated) {
                m_reason = archive::cantCreateFileText();
                m_ui.EndDataRead();
            }
            outcome = Outcome::FlashOnly;
        }
    }
    // Dump.ini is still written after FlashOnly; a failure to write it is reported only for a
    // Complete outcome, so FlashOnly keeps its earlier message.
    if (!writeInfo(family, files, haveParams, params, started) && outcome == Outcome::Complete) {
        fail(tr2("Не удается записать файл ", "Cannot write the file ") + path(kInfoFile));
        return Outcome::Failed;
    }
    // Only a complete dump ends the read here; every other path has already ended it in fail or in
    // the NotCreated branch.
    if (outcome == Outcome::Complete) {
        m_ui.generalStatus(tr2("Чтение завершено", "Reading finished"));
        m_ui.EndDataRead();
    }
    return outcome;
}

// pages picks LCD pages or sectors; first is the device number of the first unit, and every is the
// progress step. For example, first = kFlashSectors and i = 3 read sector kFlashSectors + 3, and
// the message text becomes the EEPROM one.
MemoryDump::Step MemoryDump::readFile(const QString &name, bool pages, int first, int count, int every, Written &out)
{
    const QString final = path(name);
    QFile part(final + kPartSuffix);
    // Retries as long as the user agrees; a decline returns NotCreated before any unit is read.
    while (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        if (!m_ui.askRetry(archive::cantCreateFileText()))
            return Step::NotCreated;
    const int dataSize = pages ? proto::kPageData : proto::kSectorData;
    // The buffer takes a whole reply; only the first dataSize bytes of each reply go to the file
    // and into the hash.
    std::vector<uint8_t> buffer(pages ? proto::kPageReply : proto::kSectorReply);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    const QString what = first >= kFlashSectors ? eepromText() : flashText();
    const char *unitRu = pages ? "странице" : "секторе";
    const char *unitEn = pages ? "page" : "sector";
    // Deletes the partial file and reports the unit and the reason, for example "... interrupted
    // at sector N (no answer)".
    auto interrupted = [&](int at, const QString &why) {
        part.close();
        part.remove();
        fail(what + tr2(" прервано на ", " interrupted at ") + tr2(unitRu, unitEn) + ' ' + QString::number(at) + QStringLiteral(" (")
             + why + ')');
    };

    m_ui.InitProgress(count);
    for (int i = 0; i < count; ++i) {
        // The progress moves every `every` units, at i = 0, every, 2*every and so on, and once
        // more to count after the loop.
        if (i % every == 0)
            m_ui.SetProgress(i);
        const int number = first + i;
        const int result = pages ? m_proc.FlashPageRd(uint16_t(number), buffer.data())
                                 : m_proc.FlashSectorRd(uint16_t(number), buffer.data());
        if (result != TLinkThread::Ok) {
            interrupted(number, resultText(result));
            // Every result other than Ok ends the file; only Cancelled maps to Step::Cancelled.
            return result == TLinkThread::Cancelled ? Step::Cancelled : Step::Failed;
        }
        const char *data = reinterpret_cast<const char *>(buffer.data());
        if (part.write(data, dataSize) != dataSize) {
            interrupted(number, tr2("не удается записать ", "cannot write ") + part.fileName() + QStringLiteral(": ")
                                    + part.errorString());
            return Step::Failed;
        }
        // The hash covers exactly the bytes written, so the SHA256 in Dump.ini matches the file on
        // disk.
        sha.addData(QByteArrayView(data, dataSize));
    }
    m_ui.SetProgress(count);
    if (!syncAndClose(part)) {
        // A failure at sync or close is reported at the last unit, first + count - 1.
        interrupted(first + count - 1, tr2("не удается записать ", "cannot write ") + part.fileName() + QStringLiteral(": ")
                                           + part.errorString());
        return Step::Failed;
    }
    // The old description goes first: Dump.ini never describes files it does not match. With
    // a new Flash.bin an older EEPROM.bin would be a mismatched pair.
    QFile::remove(path(kInfoFile));
    if (name == QLatin1String(kFlashFile))
        QFile::remove(path(kEepromFile));
    // If the rename fails, the .part file is removed and no Dump.ini is left to describe whatever
    // the final name holds.
    if (!replaceFile(part.fileName(), final)) {
        part.remove();
        fail(what + tr2(" прервано: не удается записать ", " interrupted: cannot write ") + final);
        return Step::Failed;
    }
    out.name = name;
    // qint64, so that the product of count and dataSize cannot overflow int.
    out.size = qint64(count) * dataSize;
    out.sha256 = sha.result().toHex();
    return Step::Done;
}

bool MemoryDump::writeInfo(Family family, const std::vector<Written> &files, bool haveParams, const proto::LcdParams &p,
                           const QString &started)
{
    IniFile ini(path(kInfoFile));
    // Writes collect in the batch and reach the file in commit(), whose result is returned.
    IniFile::Batch batch(ini);
    const proto::VersionInfo v = m_state.version();
    ini.writeString(kDumpSection, QStringLiteral("Family"), family == Family::LCD ? QStringLiteral("LCD") : QStringLiteral("TFT"));
    ini.writeString(kDumpSection, QStringLiteral("DeviceId"), v.deviceId);
    ini.writeString(kDumpSection, QStringLiteral("Version"), v.text);
    ini.writeString(kDumpSection, QStringLiteral("Start"), started);
    ini.writeString(kDumpSection, QStringLiteral("End"), timeStamp());
    // Each section is named after its file; examineDump finds these sections with sectionExists.
    for (const Written &f : files) {
        ini.writeString(f.name, QStringLiteral("Size"), QString::number(f.size));
        ini.writeString(f.name, QStringLiteral("SHA256"), QString::fromLatin1(f.sha256));
    }
    // Present only when ParamRd succeeded; examineDump uses the presence of this section to decide
    // whether to walk the header ring.
    if (haveParams) {
        ini.writeInteger(kParamsSection, QStringLiteral("LowestPage"), p.lowestPage);
        ini.writeInteger(kParamsSection, QStringLiteral("FirstHeaderPage"), p.firstHeader);
        ini.writeInteger(kParamsSection, QStringLiteral("LastHeaderPage"), p.lastHeader);
        ini.writeInteger(kParamsSection, QStringLiteral("FirstDataPage"), p.firstData);
        ini.writeInteger(kParamsSection, QStringLiteral("LastDataPage"), p.lastData);
        ini.writeInteger(kParamsSection, QStringLiteral("ProcessCount"), p.processCount);
        ini.writeInteger(kParamsSection, QStringLiteral("NewestHeaderPage"), p.newestHeader);
        ini.writeInteger(kParamsSection, QStringLiteral("LiveCount"), p.liveCount);
    }
    return batch.commit();
}

// ---------------------------------------------------------------- examining a dump

bool DumpReport::ok() const
{
    // Not ok with an error, with no file recorded, or when any file fails its own check.
    if (!error.isEmpty() || files.empty())
        return false;
    for (const File &f : files)
        if (!f.ok())
            return false;
    return true;
}

DumpReport examineDump(const QString &folder)
{
    DumpReport r;
    // The folder is joined to the name directly, so it must end with a separator.
    const QString infoPath = folder + MemoryDump::kInfoFile;
    if (!QFileInfo(infoPath).isFile()) {
        r.error = QStringLiteral("%1 does not exist").arg(infoPath);
        return r;
    }
    const IniFile ini(infoPath);
    r.family = ini.readString(kDumpSection, QStringLiteral("Family"));
    r.deviceId = ini.readString(kDumpSection, QStringLiteral("DeviceId"));
    r.version = ini.readString(kDumpSection, QStringLiteral("Version"));
    r.started = ini.readString(kDumpSection, QStringLiteral("Start"));
    r.ended = ini.readString(kDumpSection, QStringLiteral("End"));
    // A family other than LCD or TFT ends the check; the Dump fields read so far stay in the
    // report.
    if (r.family != QLatin1String("LCD") && r.family != QLatin1String("TFT")) {
        r.error = QStringLiteral("%1 names no registrar family").arg(infoPath);
        return r;
    }
    QByteArray flash;
    for (const char *name : {MemoryDump::kFlashFile, MemoryDump::kEepromFile}) {
        const QString n = QString::fromLatin1(name);
        // Only files with a section become entries, Flash first; a file that cannot be opened gets
        // no actual size or hash.
        if (!ini.sectionExists(n))
            continue;
        DumpReport::File f;
        f.name = n;
        bool ok = false;
        f.expectedSize = ini.readString(n, QStringLiteral("Size")).toLongLong(&ok);
        // A missing or non-numeric Size becomes -1.
        if (!ok)
            f.expectedSize = -1;
        // Lower case, to match the lower-case output of toHex.
        f.expectedSha = ini.readString(n, QStringLiteral("SHA256")).toLatin1().toLower();
        QFile file(folder + n);
        if (file.open(QIODevice::ReadOnly)) {
            f.actualSize = file.size();
            QCryptographicHash sha(QCryptographicHash::Sha256);
            sha.addData(&file);
            f.actualSha = sha.result().toHex();
            // The image is kept only for LCD when Flash.bin passes its check; seek(0) is needed
            // because hashing read to the end of the file.
            if (n == QLatin1String(MemoryDump::kFlashFile) && r.family == QLatin1String("LCD") && f.ok()) {
                file.seek(0);
                flash = file.readAll();
            }
        }
        r.files.push_back(f);
    }
    // A Dump.ini that records only EEPROM.bin counts as an error.
    if (r.files.empty() || r.files.front().name != QLatin1String(MemoryDump::kFlashFile)) {
        r.error = QStringLiteral("%1 records no %2").arg(infoPath, QLatin1String(MemoryDump::kFlashFile));
        return r;
    }

    r.haveParams = ini.sectionExists(kParamsSection);
    // Without the section, or when the Flash image is not exactly kLcdPages pages, no process is
    // listed (in the second case haveParams stays true).
    if (!r.haveParams || flash.size() != MemoryDump::kLcdPages * proto::kPageData)
        return r;
    proto::LcdParams &p = r.params;
    auto field = [&](const char *key) { return ini.readInteger(kParamsSection, QString::fromLatin1(key), -1); };
    // A missing key reads as -1; any value outside 0..0xFFFF clears haveParams.
    const int values[] = {field("LowestPage"), field("FirstHeaderPage"), field("LastHeaderPage"), field("FirstDataPage"),
                          field("LastDataPage"), field("ProcessCount"), field("NewestHeaderPage"), field("LiveCount")};
    for (int v : values)
        if (v < 0 || v > 0xFFFF) {
            r.haveParams = false;
            return r;
        }
    p.lowestPage = uint8_t(values[0]);
    p.firstHeader = uint8_t(values[1]);
    p.lastHeader = uint8_t(values[2]);
    p.firstData = uint16_t(values[3]);
    p.lastData = uint16_t(values[4]);
    p.processCount = uint8_t(values[5]);
    p.newestHeader = uint8_t(values[6]);
    p.liveCount = uint16_t(values[7]);
    // The same checks as a parameters reply gets: a ring that makes no sense is not walked.
    if (!(p.lowestPage < p.firstHeader && p.firstHeader < p.lastHeader && p.lastHeader < p.firstData
          && p.firstData < p.lastData && p.lastData < MemoryDump::kLcdPages
          && p.processCount <= std::min(p.lastHeader - p.firstHeader + 1, 100) && p.newestHeader >= p.firstHeader
          && p.newestHeader <= p.lastHeader)) {
        r.haveParams = false;
        return r;
    }
    // Walks from the newest header backwards with prevHeaderPage, so the list runs newest first;
    // each header is decoded at its page's offset, page * kPageData.
    int page = p.newestHeader;
    for (int k = 0; k < p.processCount; ++k) {
        const proto::ProcessHeader h
            = proto::decodeHeader(reinterpret_cast<const uint8_t *>(flash.constData()) + page * proto::kPageData);
        DumpReport::Process pr;
        pr.headerPage = page;
        pr.number = h.number;
        // The year is stored as two digits and shown as 20yy.
        pr.start = QString::asprintf("20%02d-%02d-%02d %02d:%02d:%02d", h.year, h.month, h.day, h.hour, h.minute, h.second);
        // Only the newest header, and only when its count reads 0xFFFF, is taken as still
        // recording; the count comes from liveReadingCount.
        pr.live = page == p.newestHeader && h.readings == 0xFFFF;
        pr.readings = proto::liveReadingCount(p, page, h);
        pr.valuesPerReading = h.valuesPerReading;
        pr.period = archive::periodText(h.periodCode);
        r.processes.push_back(pr);
        page = proto::prevHeaderPage(p, page);
    }
    return r;
}

} // namespace station
