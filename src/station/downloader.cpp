#include "station/downloader.h"

#include "archive/archive.h"
#include "archive/naming.h"
#include "archive/paircommit.h"
#include "archive/processlist.h"
#include "archive/procwriter.h"
#include "link/linkprocedures.h"
#include "link/linkstate.h"
#include "link/linkthread.h"
#include "base/failuretexts.h"
#include "base/datetime.h"
#include "base/lang.h"
#include "base/logging.h"

#include <utility>
#include <QDir>
#include <QTime>
#include <cerrno>

using archive::ProcessWriter;
using archive::StartStamp;
using proto::Family;
using proto::ProcessHeader;

namespace station {

using namespace devlink;

namespace {

// Reads of one LCD header or adapter page before the download ends cut short (each is itself
// up to six requests).
constexpr int kPageRounds = 5;

QString checkCompleted()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm")) + QStringLiteral(". ")
           + tr2("Проверка данных завершена", "New Data Check completed");
}

} // namespace

Downloader::Downloader(LinkProc &proc, LinkState &state, DownloadUi &ui, QString programFolder)
    : m_proc(proc), m_state(state), m_ui(ui), m_folder(std::move(programFolder))
{
}

void Downloader::refused()
{
    m_ui.generalStatus(devlink::busyRefusalText());
    if (m_state.busyWith() == devlink::Operation::Download)
        return;
    // Whichever thread frees the link, the start is queued to the thread this engine lives on.
    m_state.whenFree([this] {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                if (m_deferredStart)
                    m_deferredStart();
                else
                    run();
            },
            Qt::QueuedConnection);
    });
}

bool Downloader::busy() const { return m_state.busyWith() == devlink::Operation::Download; }

void Downloader::run()
{
    if (m_state.family() == Family::None)
        return;
    // One download writes a folder at a time; whoever finds it taken tries again next time.
    const QString data = m_folder + QStringLiteral("Data/");
    QDir().mkpath(data); // a folder removed while the program runs comes back, as at start-up
    QString holder;
    const archive::Archive archive(data);
    const auto lock = archive.lockDownload(&holder);
    m_archiveBusy = !lock && errno == EWOULDBLOCK;
    if (!lock) {
        m_failure = archive::lockFailureText(data, archive::ArchiveLock::Download, holder);
        m_endedEarly = true;
        m_ui.generalStatus(m_failure);
        m_ui.EndDataRead();
        return;
    }
    // What a killed or failed download left is put away before this one writes; no reader
    // does it, since only the folder's download may know which working files are dead.
    if (archive.recover() < 0)
        qCWarning(lcArchive) << "debris not put away: the archive's change lock stayed taken";
    if (std::exchange(m_forgetRead, false))
        BitmapFileDelete();
    switch (m_state.family()) {
    case Family::LCD: NewProcessesReadLCD(); break;
    case Family::TFT: FullDataReadTFT(); break;
    case Family::None: break;
    }
}

void Downloader::BitmapFileDelete()
{
    if (!archive::Archive(dataFolder()).deleteBitmap(m_bitmap, m_folder + QStringLiteral("Config/"), m_state.deviceId()))
        m_ui.reportFailure(failureText("LinkProc::BitmapFileDelete"));
}

bool Downloader::prepareFullRead(bool portOpen)
{
    m_state.cancel = false;
    if (!portOpen)
        return false;
    // What was read is forgotten by the download itself, once the folder is its own: a full
    // re-read refused because another program writes the folder changes nothing there.
    m_forgetRead = true;
    m_ui.generalStatus(tr2("Полное считывание данных из прибора", "Full readout of Data from the Device"));
    m_state.announce = true;
    return true;
}

void Downloader::loadBitmap()
{
    const QString id = m_state.deviceId();
    if (id != m_bitmapId)
        m_bitmap.markNotLoaded(); // another registrar on this port: its own table
    m_bitmap.BitmapFileRead(m_folder + QStringLiteral("Config/"), id);
    m_bitmapId = id;
}

bool Downloader::begin(Family family)
{
    m_state.cancel = false;
    m_failure.clear();
    m_endedEarly = false;
    return m_state.family() == family && m_proc.ParamRd() && m_state.family() == family;
}

void Downloader::writeBitmap()
{
    QString error;
    if (archive::Archive(dataFolder()).writeBitmap(m_bitmap, &error))
        return;
    if (m_failure.isEmpty())
        m_failure = error;
    m_ui.reportFailure(failureText("LinkProc::BitmapFileWrite") + QLatin1Char('\n') + error);
}

bool Downloader::writeFailed(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    m_ui.reportFailure((m_state.family() == Family::TFT ? failureText("LinkProc::FullDataReadTFT")
                                                         : failureText("LinkProc::NewProcessesReadLCD"))
                       + QLatin1Char('\n') + reason);
    return false;
}

void Downloader::end()
{
    writeBitmap();
    // A run cut short by the link or a write is no finished reading: the window says how it
    // ended (endedEarly(), failure()).
    if (m_state.announce && !m_endedEarly && m_failure.isEmpty())
        m_ui.generalStatus(tr2("Чтение завершено", "Reading finished"));
    m_state.announce = false;
    m_ui.processListChanged();
    m_ui.EndDataRead();
}

void Downloader::endEmpty()
{
    if (m_state.announce)
        m_ui.generalStatus(tr2("Архив прибора пуст", "The device archive is empty"));
    m_ui.EndDataRead();
    m_ui.setLinkPanel(checkCompleted());
    m_state.announce = false;
}

void Downloader::endNothingNew(bool tft)
{
    writeBitmap();
    m_ui.EndDataRead();
    m_ui.setLinkPanel(checkCompleted());
    if (tft && m_state.announce)
        m_ui.generalStatus(tr2("Новых данных нет", "There is no new data"));
    m_state.announce = false;
}

bool Downloader::checkStart(const ProcessHeader &h, StartStamp &stamp)
{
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
    // The windows that show the process hear of it from the archive's own events.
    m_ui.generalStatus(tr2("Считан процесс \"", "Process readed \"") + archive::GetProcStartTimeString(stamp) + '"');
}

// Creates the working readings file, asking Retry/Cancel while it cannot be created.
bool Downloader::createReadingsAsking(ProcessWriter &w)
{
    while (!w.createReadings())
        if (!m_ui.askRetry(archive::cantCreateFileText()))
            return writeFailed(w.errorString());
    return true;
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
    devlink::BusyGuard busy(m_state, devlink::Operation::Download);
    if (!busy)
        return refused();
    if (!begin(Family::LCD))
        return;
    const proto::LcdParams p = m_state.lcdParams();
    if (p.processCount == 0) {
        endEmpty();
        return;
    }
    m_ui.setLinkPanel(tr2("Проверка новых данных", "New Data Check"));
    loadBitmap();

    int h = p.newestHeader;
    long long pages = 0;
    int newCount = 0;
    for (int k = 0; k < p.processCount; ++k) {
        ProcessHeader hd;
        if (!readHeaderPage(h, hd)) {
            m_endedEarly = true; // nothing copied, but the registrar was not read to the end
            m_ui.lampIdle();
            return;
        }
        const bool newestRecording = h == p.newestHeader && hd.readings == 0xFFFF;
        if (!newestRecording && m_bitmap.CheckProcessAlredyReaded(hd.number))
            break;
        const long long live = proto::liveReadingCount(p, h, hd);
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
        h = proto::nextHeaderPage(p, h);
        ProcessHeader hd;
        bool ok = false;
        for (int attempt = 0; attempt < kPageRounds && !ok; ++attempt) {
            if (m_state.cancel || m_state.family() != Family::LCD)
                break;
            ok = readHeaderPage(h, hd);
        }
        if (!ok) {
            m_endedEarly = true;
            break;
        }
        if (m_bitmap.CheckProcessAlredyReaded(hd.number))
            continue;
        const bool newestRecording = h == p.newestHeader && hd.readings == 0xFFFF;
        if (!copyLcdProcess(h, hd, p, newestRecording)) {
            m_endedEarly = true;
            break;
        }
    }
    end();
}

// Reads LCD data pages as one byte stream from the page after a process's adapter page.
class LcdStream
{
public:
    LcdStream(LinkProc &proc, const proto::LcdParams &p, int firstPage, DownloadUi &ui)
        : m_proc(proc), m_p(p), m_ui(ui), m_cursor(proto::nextDataPage(p, firstPage))
    {
    }
    // Positions the stream at byte `offset` without reading the pages before it.
    bool skipTo(long long offset)
    {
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
        m_bytes.insert(m_bytes.end(), reinterpret_cast<char *>(buf), reinterpret_cast<char *>(buf) + 256);
        m_cursor = proto::nextDataPage(m_p, m_cursor);
        m_ui.AddProgress(1);
        return true;
    }

    LinkProc &m_proc;
    const proto::LcdParams &m_p;
    DownloadUi &m_ui;
    int m_cursor;
    std::vector<char> m_bytes;
};

bool Downloader::appendLcd(const QString &base, const StartStamp &stamp, const ProcessHeader &h, const proto::LcdParams &p,
                           int live, bool &done)
{
    done = false;
    archive::ProcessSource source = processSource(h, stamp, true);
    const auto appender = archive::Archive(dataFolder()).appender(base);
    if (!appender->open(source))
        return true;
    const long long point = appender->point();
    // A live count below the stored one wrapped past 65535; unwrap it while the result still
    // fits the data ring, else keep what is stored.
    const long long wireRecord = 4LL * h.valuesPerReading;
    long long target = live;
    const long long ringReadings = (long long)(p.lastData - p.firstData + 1) * proto::kPageData / wireRecord;
    if (target < point) {
        const long long unwrapped = point + ((target - point) & 0xFFFF);
        target = unwrapped <= ringReadings ? unwrapped : point;
    }
    if (target == point) {
        m_ui.AddProgress(int(appender->readingsSize() / proto::kPageData + 1));
        done = true;
        return true;
    }
    // The adapter page is not read again: the stored keys give the sensor types.
    appender->takeStoredTypes(source.adapters);
    if (!appender->setLayout(source))
        return true; // the stored keys describe another layout: copy the process anew
    appender->setListener(m_listener);

    LcdStream stream(m_proc, p, h.firstPage, m_ui);
    bool ok = stream.skipTo(point * wireRecord), written = true;
    while (ok && written && appender->point() < target) {
        // The whole readings a page completed, at once: the listener sees them before they are
        // written, and a listener on another thread is called once a page, not once a reading.
        ok = !m_state.cancel && stream.need(size_t(wireRecord));
        if (!ok)
            break;
        const long long records = std::min<long long>(stream.size() / size_t(wireRecord), target - appender->point());
        written = appender->append(stream.data(), records);
        if (written)
            stream.consume(size_t(records * wireRecord));
    }
    // What arrived is kept and counted, also when the link failed half-way.
    const bool committed = written && appender->commitPoint();
    done = true;
    if (!committed) {
        appender->abandon();
        return writeFailed(appender->errorString());
    }
    m_bitmap.AddProcNumToBitmap(archive::ReadBitmap::kRecordingSlot, h.number);
    return ok;
}

bool Downloader::copyLcdProcess(int headerPage, const ProcessHeader &h, const proto::LcdParams &p, bool newestRecording)
{
    StartStamp stamp;
    if (!checkStart(h, stamp))
        return true;
    if (!proto::firstPageInRing(p, h)) {
        m_ui.generalStatus(tr2("Процесс № %1 пропущен: его первая страница %2 вне страниц данных (%3-%4)",
                               "Process No. %1 skipped: its first page %2 lies outside the data pages (%3-%4)")
                               .arg(h.number)
                               .arg(h.firstPage)
                               .arg(p.firstData)
                               .arg(p.lastData));
        return true;
    }
    const QString base = archive::resolveProcessBase(dataFolder(), stamp, h.number);
    const int live = proto::liveReadingCount(p, headerPage, h);
    const bool recording = h.readings == 0xFFFF;
    if (recording && h.valuesPerReading > 0) {
        bool done = false;
        const bool ok = appendLcd(base, stamp, h, p, live, done);
        if (done)
            return ok;
    }

    // Full copy through working files. The adapter page is asked for as often as a header
    // page: a registrar that stopped answering ends the download cut short, where asking until
    // it answers would hold zarvo-cli (and the window, until Cancel) for ever.
    uint8_t page[proto::kPageReply];
    bool typesRead = false;
    for (int attempt = 0; attempt < kPageRounds && !typesRead; ++attempt) {
        if (m_state.cancel || m_state.family() != Family::LCD)
            return false;
        typesRead = m_proc.FlashPageRd(h.firstPage, page) == TLinkThread::Ok;
    }
    if (!typesRead)
        return false;
    m_ui.AddProgress(2);
    const long long target = recording ? live : h.readings;
    const auto writer = archive::Archive(dataFolder()).writer(base, processSource(h, stamp, recording, page));
    if (!writer->writeParams(int(target))) {
        writer->abandon();
        return writeFailed(writer->errorString());
    }
    if (!createReadingsAsking(*writer)) {
        writer->abandon();
        return false;
    }
    LcdStream stream(m_proc, p, h.firstPage, m_ui);
    const size_t wireRecord = size_t(writer->wireRecord());
    for (long long counter = 0; counter < target && wireRecord > 0;) {
        if (m_state.cancel || !stream.need(wireRecord)) {
            writer->abandon();
            return false;
        }
        const int records = int(std::min<long long>(stream.size() / wireRecord, target - counter));
        if (!writer->writeRecords(stream.data(), records)) {
            writer->abandon();
            return writeFailed(writer->errorString());
        }
        stream.consume(size_t(records) * wireRecord);
        counter += records;
    }
    if (!writer->commit(dt::now())) {
        writer->abandon();
        return writeFailed(writer->errorString());
    }
    m_bitmap.AddProcNumToBitmap(newestRecording ? archive::ReadBitmap::kRecordingSlot : headerPage, h.number);
    reportProcess(stamp);
    return true;
}

// ---------------------------------------------------------------- TFT

void Downloader::FullDataReadTFT()
{
    devlink::BusyGuard busy(m_state, devlink::Operation::Download);
    if (!busy)
        return refused();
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
    auto transfer = [](const ProcessHeader &h) { return (long long)h.readings * h.valuesPerReading * 4 + 348; };

    long long total = 0;
    int lastNew = -1;
    bool recordingChanged = false;
    // The archive holds every process older than the newest one it knows (the check below
    // stops there), so no process may be copied while an older new one is left unknown: a
    // header that cannot be read ends the download before anything is copied, and the next
    // one starts over.
    auto unreadable = [this] {
        m_endedEarly = true;
        m_ui.hideProgress();
        end();
    };
    for (int i = 0; i < count && !m_state.cancel; ++i) {
        if (count > 50)
            m_ui.SetProgress(i);
        ProcessHeader h;
        if (!header(i, h))
            return unreadable();
        if (i == 0)
            recordingChanged = recordingSlot != 0 && (h.number != recordingSlot || !h.recording);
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
            return unreadable();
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
    for (int i = lastNew; i >= 0; --i) {
        if (m_state.family() != Family::TFT || m_state.cancel) {
            m_endedEarly = true;
            break;
        }
        ProcessHeader h;
        if (!header(i, h)) {
            m_endedEarly = true; // oldest first: a newer process copied now would hide this one
            break;
        }
        if (!copyTftProcess(i, h)) {
            m_endedEarly = true;
            break;
        }
    }
    end();
}

bool Downloader::copyTftProcess(int index, const ProcessHeader &h)
{
    StartStamp stamp;
    if (!checkStart(h, stamp))
        return true;
    const QString base = archive::resolveProcessBase(dataFolder(), stamp, h.number);
    const bool recording = index == 0 && h.recording;
    archive::ProcessSource source = processSource(h, stamp, recording);

    // Append to the recording process when its stored pair is consistent; the registrar is
    // then asked only for the readings from the first one not stored.
    const auto appender = archive::Archive(dataFolder()).appender(base);
    bool append = recording && appender->open(source) && appender->point() <= 0xFFFF;
    LinkProc::DataResult r;
    for (;;) {
        const long long first = append ? appender->point() : 0;
        const long long expected = std::max<long long>(0, (long long)h.readings - first) * h.valuesPerReading * 4;
        const uint32_t capacity
            = uint32_t(std::min<long long>(std::max<long long>(kWorkBuffer, expected + (1 << 20)), 256LL << 20));
        m_buffer.resize(capacity);
        uint8_t field2[2];
        uint8_t types[proto::kTypeTable];
        r = m_proc.ProcessDataRd(uint16_t(index), uint16_t(first), field2, types, m_buffer.data(), capacity);
        m_ui.AddProgress(int(std::min<long long>(expected + 348, INT32_MAX)));
        if (r.result != TLinkThread::Ok)
            return false;
        source = processSource(h, stamp, recording, types);
        if (!append || appender->setLayout(source))
            break;
        append = false; // the stored records have another layout: the whole process anew
    }

    const char *records = reinterpret_cast<const char *>(m_buffer.data());
    const int wireRecord = 4 * h.valuesPerReading;
    const long long received = wireRecord > 0 ? r.bytes / wireRecord : 0;
    const double now = dt::now();
    if (append) {
        appender->setListener(m_listener);
        if (!appender->append(records, received) || !appender->commit(now)) {
            appender->abandon();
            return writeFailed(appender->errorString());
        }
    } else {
        // Records without a value cannot be counted from the bytes: the header's count holds.
        const int point = wireRecord > 0 ? int(received) : h.readings;
        const auto writer = archive::Archive(dataFolder()).writer(base, source);
        if (!writer->writeParams(point)) {
            writer->abandon();
            return writeFailed(writer->errorString());
        }
        if (!createReadingsAsking(*writer)) {
            writer->abandon();
            return false;
        }
        if (!writer->writeRecords(records, received) || !writer->commit(now)) {
            writer->abandon();
            return writeFailed(writer->errorString());
        }
    }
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

archive::ProcessSource processSource(const ProcessHeader &h, const StartStamp &stamp, bool recording, const uint8_t *types256)
{
    archive::ProcessSource s;
    s.start = stamp;
    s.recording = recording;
    s.periodCode = h.periodCode;
    s.processNumber = h.number;
    s.valuesPerReading = h.valuesPerReading;
    for (int i = 0; i < h.adapterCount && i < archive::kMaxAdapters; ++i) {
        if (h.adapters[size_t(i)] == 0xFF)
            break;
        archive::AdapterEntry a;
        a.code = h.adapters[size_t(i)];
        a.offMask = h.offMasks[size_t(i)];
        if (types256)
            std::copy_n(types256 + i * archive::kSensorsPerAdapter, archive::kSensorsPerAdapter, a.types.begin());
        s.adapters.push_back(a);
    }
    return s;
}


} // namespace station
