/*
 * Copies the registrar's recorded processes into the program's archive as a settings file plus a
 * readings file per process. The LinkState family picks the path: LCD reads flash pages one at a
 * time, while TFT fetches a whole process's data in one request. Both paths go through begin(),
 * which refuses a second run and re-reads the device parameters. They then scan the headers newest
 * first up to the first one the read bitmap already holds, adding up the work for the progress
 * bar, copy the new processes oldest first, and finish through end(), endEmpty() or
 * endNothingNew(). A process still recording is appended to its stored files when their settings,
 * size and record length agree; otherwise it is copied anew through ProcessWriter's working files.
 * Layout turns each record from the order it is sent in into the stored adapter order, and the
 * bitmap, reloaded when the device id changes, records which processes have been copied.
 */
#include "download.h"

#include "archive/naming.h"
#include "archive/procwriter.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "link/linkthread.h"
#include "base/datetime.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"

#include <QFile>
#include <QTime>
#include <cmath>
#include <cstring>
#include <unistd.h>

using archive::ListedAdapter;
using archive::ProcessWriter;
using archive::RecordOrder;
using archive::StartStamp;
using proto::Family;
using proto::ProcessHeader;

namespace {

const QString kParam = QStringLiteral("ProcParam");

// Produces text such as "14:05. New Data Check completed" from the current time.
QString checkCompleted()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm")) + QStringLiteral(". ")
           + tr2("Проверка данных завершена", "New Data Check completed");
}

// Takes at most adapterCount or 32 entries and stops at a 0xFF code; each adapter's eight types
// sit at i * 8 in types256, so the table must hold 256 bytes.
std::vector<ListedAdapter> listedAdapters(const ProcessHeader &h, const uint8_t *types256)
{
    std::vector<ListedAdapter> out;
    for (int i = 0; i < h.adapterCount && i < 32; ++i) {
        if (h.adapters[size_t(i)] == 0xFF)
            break;
        ListedAdapter a;
        a.code = h.adapters[size_t(i)];
        a.offMask = h.offMasks[size_t(i)];
        for (int s = 0; s < 8; ++s)
            a.types[size_t(s)] = types256[i * 8 + s];
        out.push_back(a);
    }
    return out;
}

// The records as sent are reordered to the stored order only when the header agrees with the
// adapter list on how many values a record holds; otherwise they are stored as they came.
struct Layout
{
    explicit Layout(const ProcessHeader &h, const std::vector<ListedAdapter> &listed)
        : order(listed), wireValues(h.valuesPerReading)
    {
        // Records are reordered only when the header and the list agree on the value count and the
        // stored order differs from the order they were sent in.
        reorder = order.channels() == wireValues && !order.identity();
        if (order.channels() != wireValues)
            qCWarning(lcLink) << "process" << h.number << "lists" << order.channels() << "channels but sends"
                              << wireValues << "values a reading";
    }
    // Each value is 4 bytes, so 6 values a reading make a 24-byte record.
    int wireRecord() const { return wireValues * 4; }
    // When the counts disagree the sent size is kept, so store() copies the records unchanged.
    int storedRecord() const { return (order.channels() == wireValues ? order.storedChannels() : wireValues) * 4; }
    // Converts whole records in place into out.
    void store(const char *in, int records, std::vector<char> &out) const
    {
        // out is sized for whole stored records, so a call with 1 record yields exactly one stored
        // record.
        out.resize(size_t(records) * size_t(storedRecord()));
        if (reorder)
            order.apply(in, out.data(), records);
        else
            std::memcpy(out.data(), in, out.size());
    }
    RecordOrder order;
    int wireValues;
    bool reorder;
};

// point is the reading count written into the settings, and the adapters are stored in the sorted
// order that matches the reordered records.
archive::ProcessParams paramsFor(const ProcessHeader &h, const StartStamp &stamp, bool recording, int point,
                                 const Layout &layout)
{
    archive::ProcessParams p;
    p.start = stamp;
    p.recording = recording;
    p.point = point;
    p.periodCode = h.periodCode;
    p.processNumber = h.number;
    p.adapters = layout.order.sorted();
    return p;
}

// Creates the working readings file, asking Retry/Cancel while it cannot be created.
bool createReadingsAsking(ProcessWriter &w)
{
    // Repeats the creation for as long as the user answers Retry; any other answer gives up.
    while (!w.createReadings())
        if (prompter().ask(Prompter::Question,
                           tr2("Не удается создать файл. Возможно, нет места на диске или диск защищен от записи",
                               "Can't create data file. It may be no free space or disk is write protected"),
                           Prompter::Retry | Prompter::Cancel, Prompter::Cancel)
            != Prompter::Retry)
            return false;
    return true;
}

// Qt's buffer is flushed first and then fsync'd, so the data is on disk before anything counts it.
bool syncFile(QFile &f) { return f.flush() && ::fsync(f.handle()) == 0; }

// Rounds a span in days to whole seconds, so 0.5 gives 43200; the stored and device values are
// compared as seconds rather than as doubles.
long long wholeSeconds(double days) { return (long long)(days * 86400 + 0.5); }

} // namespace

Downloader::Downloader(LinkProc &proc, LinkState &state, DownloadUi &ui, QString programFolder)
    : m_proc(proc), m_state(state), m_ui(ui), m_folder(std::move(programFolder))
{
}

void Downloader::run()
{
    switch (m_state.family()) {
    case Family::LCD: NewProcessesReadLCD(); break;
    case Family::TFT: FullDataReadTFT(); break;
    case Family::None: break;
    }
}

void Downloader::BitmapFileDelete()
{
    if (!m_bitmap.BitmapFileDelete(m_folder + QStringLiteral("Config/"), m_state.deviceId()))
        reportException(QStringLiteral("Exception in LinkProc::BitmapFileDelete()"));
}

void Downloader::loadBitmap()
{
    const QString id = m_state.deviceId();
    // A different registrar on this port drops the loaded table, so the read below loads that
    // device's own table.
    if (id != m_bitmapId)
        m_bitmap.markNotLoaded(); // another registrar on this port: its own table
    m_bitmap.BitmapFileRead(m_folder + QStringLiteral("Config/"), id);
    m_bitmapId = id;
}

bool Downloader::begin(Family family)
{
    // A second run while one is busy is refused without touching any state.
    if (m_busy)
        return false;
    m_busy = true;
    m_state.cancel = false;
    // The family is checked again after ParamRd, so a family that changed during the read also
    // refuses the run.
    if (m_state.family() != family || !m_proc.ParamRd() || m_state.family() != family) {
        m_busy = false;
        return false;
    }
    return true;
}

void Downloader::end()
{
    if (!m_bitmap.BitmapFileWrite())
        reportException(QStringLiteral("Exception in LinkProc::BitmapFileWrite()"));
    if (m_state.announce)
        m_ui.generalStatus(tr2("Чтение завершено", "Reading finished"));
    m_state.announce = false;
    m_ui.processListChanged();
    m_ui.EndDataRead();
    m_busy = false;
}

void Downloader::endEmpty()
{
    if (m_state.announce)
        m_ui.generalStatus(tr2("Архив прибора пуст", "The device archive is empty"));
    m_ui.EndDataRead();
    m_ui.setLinkPanel(checkCompleted());
    m_state.announce = false;
    m_busy = false;
}

// The bitmap is written even though nothing was copied, because the header scan may have added the
// index of the first process already read; the status text is shown for TFT only.
void Downloader::endNothingNew(bool tft)
{
    m_bitmap.BitmapFileWrite();
    m_ui.EndDataRead();
    m_ui.setLinkPanel(checkCompleted());
    if (tft && m_state.announce)
        m_ui.generalStatus(tr2("Новых данных нет", "There is no new data"));
    m_state.announce = false;
    m_busy = false;
}

bool Downloader::checkStart(const ProcessHeader &h, StartStamp &stamp)
{
    // A date that cannot be turned into a time is reported and skipped; the callers treat the skip
    // as success and go on.
    stamp = {h.year, h.month, h.day, h.hour, h.minute, h.second};
    archive::ValidateDateTime(stamp);
    if (archive::startTime(stamp))
        return true;
    m_ui.generalStatus(tr2("Процесс № %1 пропущен: его дата начала не существует (%2.%3.20%4)",
                           "Process No. %1 skipped: its start date does not exist (%2.%3.20%4)")
                           .arg(h.number)
                           .arg(stamp.day)
                           .arg(stamp.month)
                           .arg(stamp.year2, 2, 10, QChar('0')));
    return false;
}

void Downloader::reportProcess(const StartStamp &stamp)
{
    m_ui.generalStatus(tr2("Считан процесс \"", "Process readed \"") + archive::GetProcStartTimeString(stamp) + '"');
    SetRefreshEvents();
}

// ---------------------------------------------------------------- LCD

bool Downloader::readHeaderPage(int page, ProcessHeader &h)
{
    uint8_t buf[proto::kPageReply];
    if (m_proc.FlashPageRd(uint16_t(page), buf) != TLinkThread::Ok)
        return false;
    h = proto::decodeHeader(buf);
    return true;
}

void Downloader::NewProcessesReadLCD()
{
    if (!begin(Family::LCD))
        return;
    const proto::LcdParams p = m_state.lcdParams();
    if (p.processCount == 0) {
        endEmpty();
        return;
    }
    m_ui.setLinkPanel(tr2("Проверка новых данных", "New Data Check"));
    loadBitmap();

    // Walks back from the newest header; the loop ends at the first process already read, except
    // for the newest one while it is still recording.
    int h = p.newestHeader;
    long long pages = 0;
    int newCount = 0;
    for (int k = 0; k < p.processCount; ++k) {
        ProcessHeader hd;
        if (!readHeaderPage(h, hd)) {
            m_ui.lampIdle();
            m_busy = false;
            return;
        }
        const bool newestRecording = h == p.newestHeader && hd.readings == 0xFFFF;
        if (!newestRecording && m_bitmap.CheckProcessAlredyReaded(hd.number))
            break;
        const long long live = proto::liveReadingCount(p, h, hd);
        // 64 four-byte values fit a 256-byte page, so 100 readings of 8 values give (800 + 63) /
        // 64 = 13 pages, plus 2, matching the two counted once a process's first page is read.
        pages += (live * hd.valuesPerReading + 63) / 64 + 2;
        ++newCount;
        h = proto::prevHeaderPage(p, h);
    }
    if (pages == 0) {
        endNothingNew(false);
        return;
    }
    m_ui.InitProgress(int(std::min<long long>(pages, INT32_MAX)));
    for (int n = 0; n < newCount; ++n) {
        // After the scan h is the already-read header or the one before the oldest new one, so
        // stepping forward first makes the oldest new process the first one copied.
        h = proto::nextHeaderPage(p, h);
        ProcessHeader hd;
        bool ok = false;
        // A header is tried up to five times, and cancel or a family change stops the tries.
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            if (m_state.cancel || m_state.family() != Family::LCD)
                break;
            ok = readHeaderPage(h, hd);
        }
        if (!ok)
            break;
        if (m_bitmap.CheckProcessAlredyReaded(hd.number))
            continue;
        const bool newestRecording = h == p.newestHeader && hd.readings == 0xFFFF;
        // Any failure stops the download; the processes copied so far stay marked in the bitmap.
        if (!copyLcdProcess(h, hd, p, newestRecording))
            break;
    }
    end();
}

// Reads LCD data pages as one byte stream from the page after a process's adapter page.
class LcdStream
{
public:
    // Holds a reference to the caller's parameters, and the cursor starts at the data page after
    // firstPage.
    LcdStream(LinkProc &proc, const proto::LcdParams &p, int firstPage, DownloadUi &ui)
        : m_proc(proc), m_p(p), m_ui(ui), m_cursor(proto::nextDataPage(p, firstPage))
    {
    }
    // Positions the stream at byte `offset` without reading the pages before it.
    bool skipTo(long long offset)
    {
        // Skips whole pages by moving the cursor only; offset 600 skips 2 pages, reads the third
        // and drops its first 88 bytes.
        for (long long i = 0; i < offset / 256; ++i)
            m_cursor = proto::nextDataPage(m_p, m_cursor);
        const int inPage = int(offset % 256);
        if (inPage == 0)
            return true;
        if (!readPage())
            return false;
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + inPage);
        return true;
    }
    // Makes at least n bytes available; false when a page could not be read.
    bool need(size_t n)
    {
        while (m_bytes.size() < n)
            if (!readPage())
                return false;
        return true;
    }
    const char *data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    void consume(size_t n) { m_bytes.erase(m_bytes.begin(), m_bytes.begin() + long(n)); }

private:
    bool readPage()
    {
        uint8_t buf[proto::kPageReply];
        if (m_proc.FlashPageRd(uint16_t(m_cursor), buf) != TLinkThread::Ok)
            return false;
        // Only the first 256 bytes of the kPageReply-byte reply are page data.
        m_bytes.insert(m_bytes.end(), reinterpret_cast<char *>(buf), reinterpret_cast<char *>(buf) + 256);
        m_cursor = proto::nextDataPage(m_p, m_cursor);
        // Each page read adds one step, the same unit the LCD progress total is counted in.
        m_ui.AddProgress(1);
        return true;
    }

    LinkProc &m_proc;
    const proto::LcdParams &m_p;
    DownloadUi &m_ui;
    int m_cursor;
    std::vector<char> m_bytes;
};

// done stays false whenever appending is not possible, which tells the caller to copy the whole
// process. Appending needs a StopTime that starts with '?', the same start and period in whole
// seconds, a known record length and a file size that matches Point.
bool Downloader::appendLcd(const QString &base, const ProcessHeader &h, const proto::LcdParams &p, int live, bool &done)
{
    done = false;
    const QString iniPath = base + QStringLiteral(".ini");
    IniFile ini(iniPath);
    if (h.valuesPerReading == 0 || !ini.readString(kParam, QStringLiteral("StopTime")).startsWith('?'))
        return true;
    StartStamp stamp{h.year, h.month, h.day, h.hour, h.minute, h.second};
    archive::ValidateDateTime(stamp);
    const auto stored = archive::GetTDT(ini);
    if (!stored || wholeSeconds(*stored) != wholeSeconds(archive::startTime(stamp).value_or(-1))
        || wholeSeconds(archive::readPeriod(ini)) != wholeSeconds(archive::periodDays(h.periodCode)))
        return true;
    archive::AdapterTable table;
    archive::GaugeTypeFill(ini, table);
    const long long storedRecord = 4LL * archive::GetGaugeNum(table);
    const long long wireRecord = 4LL * h.valuesPerReading;
    QFile bin(archive::readingsPath(iniPath));
    if (storedRecord == 0 || !bin.open(QIODevice::ReadWrite))
        return true;
    const long long point = table.point;
    long long size = bin.size();
    // Records past Point were appended by a download that ended before it could count them.
    if (size > point * storedRecord && size % storedRecord == 0 && bin.resize(point * storedRecord))
        size = point * storedRecord;
    if (size != point * storedRecord)
        return true;

    // A live count below the stored one wrapped past 65535; unwrap it while the result still
    // fits the data ring, else keep what is stored.
    long long target = live;
    // Readings that fit in the data ring. For example, pages 10 to 1033 make 1024 pages, or 262144
    // bytes, which with a 32-byte record is 8192 readings.
    const long long ringReadings = (long long)(p.lastData - p.firstData + 1) * 256 / wireRecord;
    if (target < point) {
        // With Point 65530 and a live count of 4, (4 - 65530) & 0xFFFF is 10, giving 65540 if that
        // fits the ring.
        const long long unwrapped = point + ((target - point) & 0xFFFF);
        target = unwrapped <= ringReadings ? unwrapped : point;
    }
    if (target == point) {
        // With nothing to add, the pages a full copy would have read are credited to the progress
        // bar.
        m_ui.AddProgress(int(size / 256 + 1));
        done = true;
        return true;
    }
    m_table = table;
    // The stream is in the registrar's list order: rebuild that order's type table from the
    // stored keys to lay the records out as they are stored.
    uint8_t types[256];
    // Adapters with no stored key keep kNoSensor types.
    std::fill(std::begin(types), std::end(types), archive::kNoSensor);
    for (int i = 0; i < h.adapterCount && i < 32; ++i)
        for (const archive::AdapterEntry &e : table.entries)
            if (e.code == h.adapters[size_t(i)])
                std::copy(e.types.begin(), e.types.end(), types + i * 8);
    const Layout layout(h, listedAdapters(h, types));
    if (layout.storedRecord() != storedRecord)
        return true; // the stored keys describe another layout: copy the process anew

    LcdStream stream(m_proc, p, h.firstPage, m_ui);
    bin.seek(size);
    long long counter = point;
    // The stream is positioned past the Point readings already stored, in sent-record bytes.
    bool ok = stream.skipTo(point * wireRecord);
    std::vector<char> out;
    while (ok && counter < target) {
        if (m_state.cancel) {
            ok = false;
            break;
        }
        if (!stream.need(size_t(wireRecord))) {
            ok = false;
            break;
        }
        // Records are handled one at a time, so the alarm check sees each reading with its index.
        layout.store(stream.data(), 1, out);
        if (m_ui.alarmEnabled())
            m_ui.CheckAlarmBounds1Point(reinterpret_cast<const float *>(out.data()), int(out.size() / 4), int(counter), m_table);
        if (bin.write(out.data(), qint64(out.size())) != qint64(out.size())) {
            ok = false;
            break;
        }
        stream.consume(size_t(wireRecord));
        ++counter;
    }
    // What arrived is kept and counted, also when the link failed half-way.
    const bool synced = syncFile(bin);
    bin.close();
    // Point is written only after a successful sync, so it never counts more than is on disk;
    // unsynced extra records are trimmed at the next append.
    if (synced)
        ini.writeString(kParam, QStringLiteral("Point"), QString::number(counter));
    m_bitmap.AddProcNumToBitmap(archive::ReadBitmap::kRecordingSlot, h.number);
    SetRefreshEvents();
    // done is set even on failure, so the caller stops instead of starting a full copy.
    done = true;
    return ok && synced;
}

bool Downloader::copyLcdProcess(int headerPage, const ProcessHeader &h, const proto::LcdParams &p, bool newestRecording)
{
    StartStamp stamp;
    // A skipped process returns true so the download goes on, and it is not marked as read.
    if (!checkStart(h, stamp))
        return true;
    const QString base = archive::resolveProcessBase(dataFolder(), stamp, h.number);
    const int live = proto::liveReadingCount(p, headerPage, h);
    if (h.readings == 0xFFFF) {
        bool done = false;
        const bool ok = appendLcd(base, h, p, live, done);
        if (done)
            return ok;
    }

    // Full copy through working files.
    uint8_t page[proto::kPageReply];
    // The adapter page is retried until it reads, or until cancel or a family change ends the
    // copy.
    for (;;) {
        if (m_state.cancel || m_state.family() != Family::LCD)
            return false;
        if (m_proc.FlashPageRd(h.firstPage, page) == TLinkThread::Ok)
            break;
    }
    m_ui.AddProgress(2);
    // The type table is taken from the adapter page itself.
    const Layout layout(h, listedAdapters(h, page));
    const bool recording = h.readings == 0xFFFF;
    // A recording process is copied up to its live reading count, a finished one up to its header
    // count.
    const long long target = recording ? live : h.readings;
    ProcessWriter writer(base);
    if (!writer.writeParams(paramsFor(h, stamp, recording, int(target), layout)) || !createReadingsAsking(writer)) {
        writer.abandon();
        return false;
    }
    LcdStream stream(m_proc, p, h.firstPage, m_ui);
    const size_t wireRecord = size_t(layout.wireRecord());
    std::vector<char> out;
    // A zero record length ends the loop at once instead of looping on empty records.
    for (long long counter = 0; counter < target && wireRecord > 0;) {
        if (m_state.cancel || !stream.need(wireRecord)) {
            writer.abandon();
            return false;
        }
        // Takes as many whole records as are buffered, capped at those still due.
        const int records = int(std::min<long long>(stream.size() / wireRecord, target - counter));
        layout.store(stream.data(), records, out);
        if (!writer.writeReadings(out.data(), qint64(out.size()))) {
            writer.abandon();
            return false;
        }
        stream.consume(size_t(records) * wireRecord);
        counter += records;
    }
    if (!writer.commit(dt::now())) {
        writer.abandon();
        return false;
    }
    // The newest recording process is kept in the recording slot so the next check revisits it;
    // the others are marked by their header page.
    m_bitmap.AddProcNumToBitmap(newestRecording ? archive::ReadBitmap::kRecordingSlot : headerPage, h.number);
    reportProcess(stamp);
    return true;
}

// ---------------------------------------------------------------- TFT

void Downloader::FullDataReadTFT()
{
    if (!begin(Family::TFT))
        return;
    const int count = m_state.tftProcessCount();
    if (count == 0) {
        endEmpty();
        return;
    }
    m_ui.setLinkPanel(tr2("Проверка новых данных", "New Data Check"));
    loadBitmap();
    const uint16_t recordingSlot = m_bitmap.recordingSlot();
    // Header-scan progress is shown only for more than 50 processes.
    if (count > 50) {
        m_ui.InitProgress(count);
        if (m_state.announce)
            m_ui.generalStatus(tr2("Проверка заголовков...", "Checking headers..."));
    }
    auto header = [this](int i, ProcessHeader &h) {
        uint8_t record[proto::kHeaderReply];
        if (!m_proc.HeaderRd(uint16_t(i), record))
            return false;
        h = proto::decodeHeader(record);
        return true;
    };
    // Estimates the bytes of one process as its readings times values times 4, plus 348 per
    // process; 1069 credits the same amount.
    auto transfer = [](const ProcessHeader &h) { return (long long)h.readings * h.valuesPerReading * 4 + 348; };

    long long total = 0;
    int lastNew = -1;
    bool recordingChanged = false;
    for (int i = 0; i < count && !m_state.cancel; ++i) {
        if (count > 50)
            m_ui.SetProgress(i);
        ProcessHeader h;
        if (!header(i, h))
            continue;
        // Set when the bitmap held a recording process and index 0 is now another process, or no
        // longer recording.
        if (i == 0)
            recordingChanged = recordingSlot != 0 && (h.number != recordingSlot || !h.recording);
        // A recording process at index 0 is always copied; the first process already read gets its
        // index marked and ends the scan.
        if (!(i == 0 && h.recording) && m_bitmap.CheckProcessAlredyReaded(h.number)) {
            m_bitmap.AddProcNumToBitmap(i, h.number);
            break;
        }
        total += transfer(h);
        lastNew = i;
    }
    m_ui.hideProgress();
    // The process that was recording last time must be copied once more in full; look for it
    // among the newer processes until the numbers pass it.
    for (int i = 0; recordingChanged && i < count && !m_state.cancel; ++i) {
        ProcessHeader h;
        if (!header(i, h))
            continue;
        // Larger numbers are newer and skipped; the first number at or below the slot ends the
        // search, and it is added only when it equals the slot and lies beyond the scanned range.
        if (h.number > recordingSlot)
            continue;
        if (h.number == recordingSlot && i > lastNew) {
            total += transfer(h);
            lastNew = i;
        }
        break;
    }
    if (total == 0) {
        endNothingNew(true);
        return;
    }
    m_ui.InitProgress(int(std::min<long long>(total, INT32_MAX)));
    // Copies from the oldest new index down to 0, so the newest process is copied last.
    for (int i = lastNew; i >= 0; --i) {
        if (m_state.family() != Family::TFT || m_state.cancel)
            break;
        ProcessHeader h;
        if (!header(i, h))
            continue;
        if (!copyTftProcess(i, h))
            break;
    }
    end();
}

bool Downloader::copyTftProcess(int index, const ProcessHeader &h)
{
    StartStamp stamp;
    if (!checkStart(h, stamp))
        return true;
    const QString base = archive::resolveProcessBase(dataFolder(), stamp, h.number);
    const QString iniPath = base + QStringLiteral(".ini");
    const bool recording = index == 0 && h.recording;

    // Append to the recording process when its stored pair is consistent.
    bool append = false;
    long long first = 0;
    if (recording && QFile::exists(archive::readingsPath(iniPath))) {
        IniFile ini(iniPath);
        archive::AdapterTable stored;
        archive::GaugeTypeFill(ini, stored);
        const long long rec = 4LL * archive::GetGaugeNum(stored);
        QFile bin(archive::readingsPath(iniPath));
        if (rec > 0 && ini.readString(kParam, QStringLiteral("StopTime")).startsWith('?') && bin.open(QIODevice::ReadWrite)) {
            const long long point = stored.point;
            // Trims extra records only when the size is a whole number of records.
            if (bin.size() > point * rec && bin.size() % rec == 0)
                bin.resize(point * rec); // records a crashed download appended but never counted
            // Point must fit 16 bits because it is sent as the first reading to fetch.
            append = bin.size() == point * rec && point <= 0xFFFF;
            first = append ? point : 0;
            m_table = stored;
        }
    }

    const long long expected = std::max<long long>(0, (long long)h.readings - first) * h.valuesPerReading * 4;
    // The buffer is the larger of kWorkBuffer and the expected bytes plus 1 MiB, capped at 256
    // MiB; 10 MiB expected gives 11 MiB.
    const uint32_t capacity = uint32_t(std::min<long long>(std::max<long long>(kWorkBuffer, expected + (1 << 20)), 256LL << 20));
    m_buffer.resize(capacity);
    uint8_t field2[2];
    uint8_t types[256];
    const LinkProc::DataResult r = m_proc.ProcessDataRd(uint16_t(index), uint16_t(first), field2, types, m_buffer.data(), capacity);
    // The progress is credited before the result is checked, so a failed read still advances the
    // bar.
    m_ui.AddProgress(int(std::min<long long>(expected + 348, INT32_MAX)));
    if (r.result != TLinkThread::Ok)
        return false;

    const Layout layout(h, listedAdapters(h, types));
    const int wireRecord = layout.wireRecord();
    // Only whole records are kept; a trailing partial record is dropped.
    const long long records = wireRecord > 0 ? r.bytes / wireRecord : 0;
    std::vector<char> out;
    layout.store(reinterpret_cast<const char *>(m_buffer.data()), int(records), out);

    ProcessWriter writer(base);
    // The settings record first + records readings, which is the total after the append.
    if (!writer.writeParams(paramsFor(h, stamp, recording, int(first + records), layout))) {
        writer.abandon();
        return false;
    }
    const double now = dt::now();
    if (append) {
        QFile bin(archive::readingsPath(iniPath));
        const bool ok = bin.open(QIODevice::ReadWrite) && bin.seek(bin.size())
                        && bin.write(out.data(), qint64(out.size())) == qint64(out.size()) && syncFile(bin);
        bin.close();
        // Only the settings are committed when appending, because the readings were written
        // straight into the stored file.
        if (!ok || !writer.commitParamsOnly(now)) {
            writer.abandon();
            return false;
        }
    } else {
        if (!createReadingsAsking(writer) || !writer.writeReadings(out.data(), qint64(out.size())) || !writer.commit(now)) {
            writer.abandon();
            return false;
        }
    }
    // A finished process is marked at its index, and a finished index 0 also clears the recording
    // slot with 0; a recording process takes the slot.
    if (!recording) {
        m_bitmap.AddProcNumToBitmap(index, h.number);
        if (index == 0)
            m_bitmap.AddProcNumToBitmap(archive::ReadBitmap::kRecordingSlot, 0);
    } else {
        m_bitmap.AddProcNumToBitmap(archive::ReadBitmap::kRecordingSlot, h.number);
    }
    reportProcess(stamp);
    return true;
}

// Returns the milliseconds left until the next whole minute, e.g. 61500 gives 58500; exactly on a
// minute gives 60000, not 0.
int msToNextMinute(int msSinceMidnight) { return 60000 - msSinceMidnight % 60000; }
