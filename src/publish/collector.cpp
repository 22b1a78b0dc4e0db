/*
 * Receives readings batches and process lists from the broker and writes them into per-device
 * archive folders, asking publishers to resend what is missing. The message handler set in start
 * runs on the network thread. Process lists go to listed, which records each device/process's
 * advertised count in m_listed. Readings go to apply, which calls store, parks batches that start
 * past what is held in m_waiting, and then drains the waiting ones the new point reaches. A timer
 * runs askWhatIsLacking, which reads both maps under m_mutex and calls askResend; askResend
 * throttles each key through m_asked.
 */
#include "collector.h"

#include "mqttclient.h"

#include "archive/archive.h"
#include "archive/archivelock.h"
#include "archive/prockeys.h"
#include "archive/procwriter.h"
#include "base/datetime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QSysInfo>
#include <QTimer>

namespace publish {
namespace {

// Batches ahead of what is held, kept per process until the readings before them arrive.
constexpr size_t kMaxWaiting = 256;
// How often a process whose batches wait asks for the readings before them, and how long a
// process behind its device's list may stay where it is before it asks.
constexpr qint64 kResendEveryMs = 3000;
// Processes of all devices' lists followed at once; a list beyond it is followed in part.
constexpr size_t kMaxFollowed = 65536;

// What the collected archive holds of a process: the readings its parameters count and its
// readings file has, and whether it still records. No readings when there is no pair.
struct Held
{
    // The count of whole readings held, and the recording flag of the parameters file.
    qint64 readings = 0;
    bool recording = false;
};

// A missing or unreadable parameters file gives zero readings, so callers ask from the start.
Held heldOf(const QString &base)
{
    const std::optional<ProcessInfo> local = readProcessInfo(base + archive::ext::Ini);
    if (!local)
        return {};
    // The parameters' count is capped by the whole records in the readings file. For example, a
    // count of 100 with 48-byte records and a 2400-byte file gives min(100, 50) = 50. qMax(1, …)
    // keeps a zero record size from dividing by zero.
    return {qMin(local->readings, QFileInfo(base + archive::ext::Bin).size() / qMax(1, local->recordBytes())), local->recording};
}

// The recording flag comes separately because store can decide it differs from the batch's own
// flag.
archive::ProcessSource sourceOf(const ProcessInfo &p, bool recording)
{
    archive::ProcessSource s;
    s.start = p.start;
    s.recording = recording;
    s.periodCode = p.periodCode;
    s.processNumber = p.number;
    s.valuesPerReading = p.channels();
    s.adapters = p.adapters;
    return s;
}

// The whole pair anew: parameters and readings, committed as a download commits a copy.
bool writePair(const archive::Archive &folder, const QString &base, const ProcessInfo &p, bool recording, const QByteArray &records, QString &error)
{
    const auto w = folder.writer(base, sourceOf(p, recording));
    // The count is derived from records.size() / recordBytes, so it always matches the bytes
    // handed to writeReadings.
    archive::ProcessParams params{p.start, recording, int(records.size() / p.recordBytes()), p.periodCode, p.number, p.adapters};
    // The && chain stops at the first failing step.
    if (w->writeParams(params) && w->createReadings() && w->writeReadings(records.constData(), records.size()) && w->commit(dt::now()))
        return true;
    // The writer's error is copied before abandon is called.
    error = w->errorString();
    w->abandon();
    return false;
}

} // namespace

Collector::Collector(CollectorOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // With the trailing '/' in place, store and askWhatIsLacking build paths by plain
    // concatenation.
    if (!m_options.dir.endsWith(QLatin1Char('/')))
        m_options.dir += QLatin1Char('/');
    if (m_options.clientId.isEmpty()) {
        // The default id is the first 12 hex digits of the SHA-1 of the host name and the absolute
        // folder. Every start of the same collector therefore reuses one id, and with it the
        // broker's persistent session. Two folders on one host get different ids.
        const QByteArray where = QSysInfo::machineHostName().toUtf8() + ':' + QDir(m_options.dir).absolutePath().toUtf8();
        m_options.clientId = QStringLiteral("zarvo-collect-")
                             + QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha1).toHex().left(12));
    }
}

Collector::~Collector() { stop(); }

bool Collector::start(QString *error)
{
    ClientOptions c;
    c.broker = m_options.broker;
    c.clientId = m_options.clientId;
    c.persistentSession = true;
    m_client = std::make_unique<MqttClient>(c);
    connect(m_client.get(), &MqttClient::connected, this, [this] { setState(LinkState::Online, QString()); });
    connect(m_client.get(), &MqttClient::disconnected, this, [this](const QString &why) { setState(LinkState::Down, why); });
    connect(m_client.get(), &MqttClient::refused, this, [this](const QString &why) { setState(LinkState::Refused, why); });
    // Process-list topics are decoded here and never reach apply. Every other topic goes to apply,
    // which refuses whatever is not a readings topic. Written and skipped batches report nothing,
    // and a waiting batch reports only when its text survived the throttle in askResend.
    m_client->setMessageHandler([this](const QString &topic, const QByteArray &payload) {
        const std::optional<ParsedTopic> t = parseTopic(m_options.broker.url.prefix, topic);
        if (t && t->kind == TopicKind::Processes) {
            listed(t->device, payload);
            return;
        }
        QString text;
        const Outcome o = apply(topic, payload, text);
        if ((o == Outcome::Waiting || o == Outcome::Refused) && !text.isEmpty())
            report(text);
    });
    // Each '+' matches one level: prefix/device/process/readings here, and prefix/device/processes
    // below.
    m_client->subscribe(m_options.broker.url.prefix + QStringLiteral("/+/+/readings"));
    m_client->subscribe(m_options.broker.url.prefix + QStringLiteral("/+/processes"));
    // Asked again while batches wait: a publisher that was away missed the last request.
    m_resendTimer = new QTimer(this);
    m_resendTimer->setInterval(int(kResendEveryMs));
    connect(m_resendTimer, &QTimer::timeout, this, [this] { askWhatIsLacking(); });
    m_resendTimer->start();
    // Once m_client is reset, askResend still records its ask time but publishes nothing.
    if (!m_client->start(error)) {
        m_client.reset();
        return false;
    }
    return true;
}

bool Collector::askResend(const QString &device, const QString &process, qint64 from, bool always)
{
    const QString key = device + QLatin1Char('/') + process;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard lock(m_mutex);
        qint64 &last = m_asked[key];
        if (!always && now - last < kResendEveryMs)
            return false;
        last = now;
    }
    // The publish happens outside the lock.
    if (m_client)
        m_client->publish(topic(m_options.broker.url.prefix, device, TopicKind::Resend), encodeResend({process, from}), false);
    return true;
}

void Collector::listed(const QString &device, const QByteArray &payload)
{
    QString why;
    std::optional<ProcessList> list = decodeProcesses(payload, &why);
    // A list naming another device than its topic is refused like an undecodable one, so entries
    // are keyed only under the topic's device.
    if (list && list->device != device)
        list.reset(), why = QStringLiteral("the device differs from the topic's");
    if (!list) {
        report(QStringLiteral("%1: refused: %2").arg(topic(m_options.broker.url.prefix, device, TopicKind::Processes), why));
        return;
    }
    std::lock_guard lock(m_mutex);
    // Keys already followed are updated even when 65536 are followed; only new keys are dropped
    // then. `held` is left alone, so the timer compares against its own last look.
    for (const ProcessInfo &p : list->processes) {
        const QString key = device + QLatin1Char('/') + p.name;
        auto it = m_listed.find(key);
        if (it == m_listed.end()) {
            if (m_listed.size() >= kMaxFollowed)
                continue;
            it = m_listed.emplace(key, Listed{}).first;
        }
        it->second.readings = p.readings;
        it->second.recording = p.recording;
    }
}

void Collector::askWhatIsLacking()
{
    std::vector<std::pair<QString, qint64>> waits; // by key: the first waiting batch
    std::vector<std::pair<QString, Listed>> lists;
    {
        std::lock_guard lock(m_mutex);
        // std::map orders waiting batches by first index, so begin() is the earliest one.
        for (const auto &[key, waiting] : m_waiting)
            if (!waiting.empty())
                waits.emplace_back(key, waiting.begin()->second.first);
        // A listed process that has waiting batches is left to the first loop.
        for (const auto &[key, l] : m_listed) {
            const auto w = m_waiting.find(key);
            if (w == m_waiting.end() || w->second.empty())
                lists.emplace_back(key, l);
        }
    }
    const auto device = [](const QString &key) -> QString { return key.section(QLatin1Char('/'), 0, 0); };
    const auto process = [](const QString &key) -> QString { return key.section(QLatin1Char('/'), 1); };
    const auto base = [&](const QString &key) -> QString { return m_options.dir + device(key) + QStringLiteral("/Data/") + process(key); };
    // What is held now decides where to ask from.
    for (const auto &[key, first] : waits)
        askResend(device(key), process(key), qMin(heldOf(base(key)).readings, first), false);
    for (const auto &[key, l] : lists) {
        const Held h = heldOf(base(key));
        // Only its end missing: a process that stopped recording after its last readings came.
        const bool endOnly = h.readings == l.readings && h.readings > 0 && h.recording != l.recording;
        {
            std::lock_guard lock(m_mutex);
            // listed may have changed or replaced the entry while the lock was free, so the entry
            // is looked up again.
            const auto it = m_listed.find(key);
            if (it == m_listed.end())
                continue;
            // The entry is erased only if the list did not change since it was copied; a newer
            // list keeps its entry for the next tick.
            if (h.readings >= l.readings && !endOnly) {
                // Caught up with the list as it was read; a newer list is looked at next time.
                if (it->second.readings == l.readings && it->second.recording == l.recording)
                    m_listed.erase(it);
                continue;
            }
            // Readings still coming: nothing to ask yet.
            const bool moved = it->second.held != h.readings;
            it->second.held = h.readings;
            if (moved)
                continue;
        }
        // The publisher goes back to its last mark at or before `from`: one reading before the
        // end sends the end again.
        askResend(device(key), process(key), endOnly ? h.readings - 1 : h.readings, true);
    }
}

void Collector::stop()
{
    if (m_resendTimer)
        m_resendTimer->stop();
    m_client.reset(); // ends the network thread: no message is being written after this
    m_locks.clear();
}

void Collector::report(const QString &text)
{
    // The queued call runs the emit from this object's thread's event loop, so problem is raised
    // on the collector's thread even when report is called from the network thread. The text is
    // captured by value.
    QMetaObject::invokeMethod(this, [this, text] { Q_EMIT problem(text); }, Qt::QueuedConnection);
}

void Collector::collectedUpTo(const QString &device, const QString &process, qint64 count)
{
    QMetaObject::invokeMethod(this, [this, device, process, count] { Q_EMIT collected(device, process, count); }, Qt::QueuedConnection);
}

void Collector::setState(LinkState s, const QString &text)
{
    // Repeated states are dropped. For example, several disconnects with different reasons raise
    // stateChanged once.
    if (s == m_state)
        return;
    m_state = s;
    Q_EMIT stateChanged(s, text);
}

Collector::Outcome Collector::apply(const QString &topicName, const QByteArray &payload, QString &text)
{
    // The topic is parsed again because apply may also be called directly, not only from the
    // handler.
    const std::optional<ParsedTopic> t = parseTopic(m_options.broker.url.prefix, topicName);
    if (!t || t->kind != TopicKind::Readings) {
        text = QStringLiteral("%1: not a readings topic").arg(topicName.left(200));
        return Outcome::Refused;
    }
    QString why;
    std::optional<Batch> b = decodeBatch(payload, &why);
    // The batch must name the same device and process as its topic.
    if (b && (b->device != t->device || b->process.name != t->process))
        b.reset(), why = QStringLiteral("the device or process differs from the topic's");
    if (!b) {
        text = QStringLiteral("%1: refused: %2").arg(topicName.left(200), why);
        return Outcome::Refused;
    }
    const QString key = t->device + QLatin1Char('/') + t->process;
    qint64 point = 0;
    Outcome o = store(*b, text, point);
    // point holds the count store found. When the throttle refuses the ask, the text is cleared so
    // the caller reports nothing.
    if (o == Outcome::Waiting) {
        // Said when the publisher is asked, not for every batch that waits.
        if (!askResend(t->device, t->process, point, false))
            text.clear();
        std::lock_guard lock(m_mutex);
        auto &waiting = m_waiting[key];
        // Once 256 batches wait for a process, any further batch is refused, even one that would
        // replace a waiting start.
        if (waiting.size() >= kMaxWaiting) {
            text = QStringLiteral("%1: refused: readings from %2 on are ahead of the %3 collected, and %4 batches already wait")
                       .arg(topicName.left(200)).arg(b->first + 1).arg(point).arg(kMaxWaiting);
            return Outcome::Refused;
        }
        // Batches are keyed by first index, so a resent batch with the same start replaces the one
        // waiting.
        waiting.insert_or_assign(b->first, std::move(*b));
        return o;
    }
    if (o == Outcome::Written)
        collectedUpTo(t->device, t->process, point);
    // Batches that waited for these readings.
    while (o != Outcome::Refused) {
        Batch next;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_waiting.find(key);
            if (it == m_waiting.end() || it->second.empty() || it->second.begin()->first > point)
                break;
            next = std::move(it->second.begin()->second);
            it->second.erase(it->second.begin());
        }
        QString nextText;
        const Outcome n = store(next, nextText, point);
        if (n == Outcome::Written)
            collectedUpTo(t->device, t->process, point);
        else if (n == Outcome::Refused)
            report(nextText);
    }
    return o;
}

Collector::Outcome Collector::store(const Batch &b, QString &text, qint64 &point)
{
    const QString data = m_options.dir + b.device + QStringLiteral("/Data/");
    const QString where = b.device + QLatin1Char('/') + b.process.name;
    if (!QDir().mkpath(data)) {
        text = QStringLiteral("%1: cannot make the folder %2").arg(where, data);
        return Outcome::Refused;
    }
    // A device's download lock is taken at its first batch and kept in m_locks until stop. A
    // failed take leaves an empty entry, so the next batch tries again.
    auto &lock = m_locks[b.device];
    if (!lock) {
        QString holder;
        lock = archive::Archive(data).lockDownload(&holder);
        if (!lock) {
            text = QStringLiteral("%1: %2").arg(where, archive::lockFailureText(data, archive::ArchiveLock::Download, holder));
            return Outcome::Refused;
        }
    }
    const QString base = data + b.process.name;
    const int recordBytes = b.process.recordBytes();
    const qint64 end = b.first + b.count();
    std::optional<ProcessInfo> local;
    // Held readings count only when the local pair has the batch's layout and its readings file
    // opens. Otherwise point stays 0 and local is dropped, so a batch from index 0 rewrites the
    // whole pair.
    if (QFile::exists(base + archive::ext::Ini))
        local = readProcessInfo(base + archive::ext::Ini);
    QFile bin(base + archive::ext::Bin);
    point = 0;
    if (local && local->sameLayout(b.process) && bin.open(QIODevice::ReadOnly))
        point = qMin(local->readings, bin.size() / recordBytes);
    else
        local.reset();
    // For example, with 100 held, a batch from 120 waits, and the ask starts from 100.
    if (b.first > point) {
        text = QStringLiteral("%1: readings from %2 on wait: %3 are collected").arg(where).arg(b.first + 1).arg(point);
        return Outcome::Waiting;
    }
    // The readings held where the batch starts, compared with the batch's.
    const qint64 overlap = qMin(end, point) - b.first;
    // When the seek fails, held is empty, and any positive overlap counts as changed.
    const QByteArray held = overlap > 0 && bin.seek(b.first * recordBytes) ? bin.read(overlap * recordBytes) : QByteArray();
    const bool changed = held != b.records.left(overlap * recordBytes);
    // A changed overlap cuts the pair at the batch's end and drops the held readings after it. For
    // example, with 100 held, a differing batch 50–59 gives a new point of 60.
    const qint64 newPoint = changed ? end : qMax(point, end);
    // The pair stays marked recording while the listed count is beyond what will be held, even
    // when the batch says stopped. This keeps it appendable until its end arrives.
    const bool recording = b.process.recording || newPoint < b.process.readings;
    // The batch is skipped when it brings nothing new, changes nothing and the stored recording
    // flag already matches.
    if (!changed && end <= point && local && local->recording == recording) {
        point = qMax(point, end);
        return Outcome::Skipped;
    }
    const QByteArray tail = b.records.mid(overlap * recordBytes);
    // The pair is rewritten when the overlap differs, when nothing usable is held, or when the
    // held pair is marked stopped. The kept prefix runs up to b.first when the overlap changed,
    // and over all held readings otherwise; the whole batch or only its tail follows. For example,
    // with 100 held and an unchanged batch 90–109, 100 + 10 = 110 readings are written.
    if (changed || !local || !local->recording) {
        QByteArray records;
        if (bin.isOpen() && bin.seek(0))
            records = bin.read((changed ? b.first : point) * recordBytes);
        records += changed ? b.records : tail;
        // The readings file is closed before writePair replaces the pair.
        bin.close();
        if (!writePair(archive::Archive(data), base, b.process, recording, records, text)) {
            text = where + QStringLiteral(": ") + text;
            return Outcome::Refused;
        }
        point = records.size() / recordBytes;
        return Outcome::Written;
    }
    bin.close();
    const auto a = archive::Archive(data).appender(base);
    const archive::ProcessSource source = sourceOf(b.process, recording);
    // The appender must report the point computed above. If it differs, the batch is refused
    // rather than appended at another index.
    if (a->open(source) && a->setLayout(source) && a->point() == point && a->append(tail.constData(), tail.size() / recordBytes)
        && a->commit(dt::now())) {
        point = a->point();
        return Outcome::Written;
    }
    text = where + QStringLiteral(": ") + a->errorString();
    a->abandon();
    return Outcome::Refused;
}

} // namespace publish
