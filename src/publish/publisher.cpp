/*
 * PublisherCore does the publishing on a thread of its own, while Publisher, on its owner's
 * thread, only creates, starts and stops it and forwards warnings. begin() reads the stored
 * position, builds the MQTT client with an offline last will, subscribes to resend requests, and
 * routes archive events and folder changes to a 20 ms single-shot scan timer. scan() sends at most
 * one batch per process from its position and records it in m_inFlight by message id.
 * acknowledged() advances the position, stores it through the archive and schedules another scan.
 * A connection or loss clears what is in flight, so sending resumes from the stored position.
 */
#include "publisher.h"

#include "mqttclient.h"
#include "position.h"

#include "archive/archive.h"
#include "archive/archiveevents.h"
#include "archive/archivelock.h"
#include "archive/processlist.h"
#include "archive/prockeys.h"

#include "base/lang.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace publish {

class PublisherCore : public QObject
{
public:
    // The units choice is taken once, here on the owner's thread, and used for every batch encoded
    // afterwards.
    PublisherCore(PublisherOptions o, Publisher *owner)
        : m_o(std::move(o)), m_owner(owner), m_choice(units::currentChoice()), m_scanTimer(new QTimer(this))
    {
        // A run of commits is looked at once.
        m_scanTimer->setSingleShot(true);
        // Each event restarts the timer, so a burst of events less than 20 ms apart ends in a
        // single scan.
        m_scanTimer->setInterval(20);
        connect(m_scanTimer, &QTimer::timeout, this, [this] { scan(); });
    }

    void begin()
    {
        // A process without a valid stored entry starts from reading 0.
        m_pos = decodePosition(archive::Archive(m_o.dataFolder).readPublishPosition(m_o.device));
        ClientOptions c;
        c.broker = m_o.broker;
        // The client id is fixed per device, so every connection and restart reuses it.
        c.clientId = QStringLiteral("zarvo-publish-") + m_o.device;
        // If the connection ends without a clean disconnect, the broker publishes this offline
        // status, retained by ClientOptions' default.
        c.willTopic = topic(m_o.broker.url.prefix, m_o.device, TopicKind::Status);
        c.willPayload = encodeStatus(m_o.device, false, QString());
        m_client = std::make_unique<MqttClient>(c);
        connect(m_client.get(), &MqttClient::connected, this, [this] { online(); });
        connect(m_client.get(), &MqttClient::disconnected, this, [this](const QString &why) { lost(LinkState::Down, why); });
        connect(m_client.get(), &MqttClient::refused, this, [this](const QString &why) { lost(LinkState::Refused, why); });
        connect(m_client.get(), &MqttClient::acknowledged, this, [this](int mid) { acknowledged(mid); });
        // Subscribed before start(), since afterwards the subscription list belongs to the
        // client's network thread.
        m_client->subscribe(topic(m_o.broker.url.prefix, m_o.device, TopicKind::Resend));
        // This runs on the client's network thread: only the decoding happens there, and the
        // request is queued to this object's thread, where m_pos is used.
        m_client->setMessageHandler([this](const QString &, const QByteArray &payload) {
            if (const std::optional<ResendRequest> r = decodeResend(payload))
                QMetaObject::invokeMethod(this, [this, r = *r] { resend(r); }, Qt::QueuedConnection);
        });
        archive::ArchiveEvents &events = archive::ArchiveEvents::instance();
        // Only files under this data folder matter; the row range is unused because scan() rereads
        // the sizes itself.
        connect(&events, &archive::ArchiveEvents::rowsAppended, this, [this](const QString &ini, qint64, qint64) {
            if (ini.startsWith(m_o.dataFolder))
                m_scanTimer->start();
        });
        connect(&events, &archive::ArchiveEvents::pairWritten, this, [this](const QString &ini) {
            if (ini.startsWith(m_o.dataFolder)) {
                // A rewritten pair must be checked against its position again, even when its inode
                // is unchanged.
                m_checkedInode.erase(baseOf(ini));
                m_scanTimer->start();
            }
        });
        connect(&events, &archive::ArchiveEvents::processesChanged, this, [this](const QString &folder) {
            if (folder == m_o.dataFolder)
                m_scanTimer->start();
        });
        m_watch = std::make_unique<archive::FolderWatch>(m_o.dataFolder);
        connect(m_watch.get(), &archive::FolderWatch::changed, this, [this] { m_scanTimer->start(); });
        QString error;
        // A client that cannot start is reported as Refused, with the client's reason.
        if (!m_client->start(&error))
            lost(LinkState::Refused, error);
    }

    void end()
    {
        // The timer and the watch go first, so no further scan is triggered while the client is
        // torn down.
        m_scanTimer->stop();
        m_watch.reset();
        // A clean disconnect does not publish the will, so offline is published here, retained;
        // waiting up to 2 s for its acknowledgement lets it reach the broker before the connection
        // is closed.
        if (m_client && m_online) {
            const int mid = m_client->publish(statusTopic(), encodeStatus(m_o.device, false, QString()), true);
            if (mid >= 0)
                m_client->waitAcknowledged(mid, 2000);
        }
        m_client.reset();
    }

    void warning(const Warning &w)
    {
        // While offline a warning is dropped, not queued.
        if (m_online)
            m_client->publish(topic(m_o.broker.url.prefix, m_o.device, TopicKind::Warnings), encodeWarning(m_o.device, w), false);
    }

private:
    // One unacknowledged batch: where it starts, its raw record bytes for extending the hash on
    // acknowledgement, and the fingerprint to store with it.
    struct InFlight
    {
        QString process;
        qint64 first = 0;
        QByteArray records;
        QByteArray params;
        int recordBytes = 0;
    };

    // The last path component with the length of archive::ext::Ini chopped from its end, e.g. a
    // path ending in "p1" plus the ini extension gives "p1".
    static QString baseOf(const QString &iniPath)
    {
        QString name = iniPath.section(QLatin1Char('/'), -1);
        name.chop(archive::ext::Ini.size());
        return name;
    }
    QString statusTopic() const { return topic(m_o.broker.url.prefix, m_o.device, TopicKind::Status); }

    // The owner's signals are raised on the owner's thread, so whatever is connected to them
    // (with or without a context object) runs there, never on this thread.
    template <typename F>
    void toOwner(F f)
    {
        QMetaObject::invokeMethod(m_owner, std::move(f), Qt::QueuedConnection);
    }

    void setState(LinkState s, const QString &text)
    {
        // A repeated state is not reported again and its new text is dropped, so each change
        // reaches the owner once.
        if (s == m_state)
            return;
        m_state = s;
        toOwner([owner = m_owner, s, text] { Q_EMIT owner->stateChanged(s, text); });
    }
    void problem(const QString &text)
    {
        // Each distinct text is reported once for the whole life of this core.
        if (!m_problems.contains(text)) {
            m_problems.insert(text);
            toOwner([owner = m_owner, text] { Q_EMIT owner->problem(text); });
        }
    }

    void online()
    {
        m_online = true;
        // A new connection starts clean: nothing is in flight, every process may send, and the
        // process list is published again even if unchanged.
        m_inFlight.clear();
        m_busy.clear();
        m_lastProcesses.clear();
        // The retained online status replaces the retained offline status left by the will or by
        // an earlier end().
        m_client->publish(statusTopic(), encodeStatus(m_o.device, true, m_o.version), true);
        setState(LinkState::Online, QString());
        // Sends at once instead of waiting for an archive event.
        scan();
    }

    void lost(LinkState s, const QString &why)
    {
        m_online = false;
        // The library sends what was in flight again after a reconnection; its acknowledgements
        // no longer advance anything: the next scan sends from the stored position.
        m_inFlight.clear();
        m_busy.clear();
        // A refusal ends in the connection closing: that is no news until the broker takes us.
        if (!(s == LinkState::Down && m_state == LinkState::Refused))
            setState(s, why);
    }

    // Checks the stored position of a process against its readings file as it is now (after a
    // rewrite of the pair): the position is kept when its readings are unchanged, else it goes
    // back to the last mark whose readings still hash the same.
    void check(ProcessPosition &pos, QFile &bin, int recordBytes, qint64 available)
    {
        // Nothing acknowledged, nothing to check.
        if (pos.count == 0)
            return;
        quint64 h = kHashStart;
        size_t goodMarks = 0;
        // Only readings both acknowledged and present in the file are hashed; a shorter file
        // leaves the loop before at reaches pos.count.
        const qint64 limit = qMin(pos.count, available);
        bin.seek(0);
        for (qint64 at = 0; at < limit;) {
            // Reads up to the next mark boundary, so each mark is compared as soon as its readings
            // are hashed: from 0 with limit 10000, the chunks are 4096, 4096, then 1808.
            const qint64 n = qMin(kMark - at % kMark, limit - at);
            const QByteArray bytes = bin.read(n * recordBytes);
            if (bytes.size() != n * recordBytes)
                break;
            h = hashBytes(h, bytes.constData(), bytes.size());
            at += n;
            if (at % kMark == 0) {
                // A mark with no stored hash, or a different one, ends the prefix that still
                // holds.
                if (goodMarks >= pos.marks.size() || pos.marks[goodMarks] != h)
                    break;
                ++goodMarks;
            }
            // Everything acknowledged still hashes the same, so the position is kept as it is,
            // params included.
            if (at == pos.count && h == pos.hash)
                return;
        }
        // Otherwise the position falls back to the last matching mark (two good marks give count
        // 8192 and the second mark's hash). Params are cleared so the next scan sends a batch even
        // if the count already matches.
        pos.count = qint64(goodMarks) * kMark;
        pos.hash = goodMarks ? pos.marks[goodMarks - 1] : kHashStart;
        pos.marks.resize(goodMarks);
        pos.params.clear();
    }

    void scan()
    {
        if (!m_online)
            return;
        const archive::ProcessList list = archive::listProcesses(m_o.dataFolder);
        std::vector<ProcessInfo> infos;
        for (const QString &fileName : list.fileNames) {
            const QString name = baseOf(fileName);
            QFile bin;
            std::optional<ProcessInfo> info;
            QString error;
            {
                // The pair is held only while the ini is read and the readings file opened; the
                // file is read afterwards through the open handle.
                archive::HeldPair held(m_o.dataFolder + fileName);
                info = readProcessInfo(held.iniPath(), &error);
                bin.setFileName(held.binPath());
                if (info && !bin.open(QIODevice::ReadOnly))
                    error = tr2("не удаётся прочитать %1: %2", "cannot read %1: %2").arg(bin.fileName(), bin.errorString());
            }
            if (!info || !bin.isOpen()) {
                problem(error);
                continue;
            }
            info->name = name;
            // Every readable process goes into the process list, including those with a batch in
            // flight.
            infos.push_back(*info);
            // One batch per process in flight: the next one waits for its acknowledgement.
            if (m_busy.count(name))
                continue;
            struct stat st{};
            // The inode tells a replaced readings file from the one last checked; it is 0 when
            // fstat fails.
            const quint64 inode = ::fstat(bin.handle(), &st) == 0 ? quint64(st.st_ino) : 0;
            ProcessPosition &pos = m_pos.processes[name];
            const int recordBytes = info->recordBytes();
            // Only whole records that are both in the file and counted by the ini are sent:
            // readings 1000 with 990 records in the file gives 990.
            const qint64 available = qMin(info->readings, bin.size() / recordBytes);
            auto checked = m_checkedInode.find(name);
            // Checked on first sight, when the inode differs, after pairWritten erased the entry,
            // or when the file holds fewer readings than were acknowledged.
            if (checked == m_checkedInode.end() || checked->second != inode || pos.count > available) {
                check(pos, bin, recordBytes, available);
                m_checkedInode[name] = inode;
            }
            const QByteArray params = info->fingerprint();
            // Up to date when every available reading is acknowledged with the current parameters.
            if (pos.count == available && pos.params == params)
                continue;
            // The end is bounded by the available readings, the batch size and the next mark
            // boundary, so no batch crosses a mark: count 4000, batch 500 and 9000 available give
            // 4096. When only the parameters changed, end equals count and an empty batch carries
            // them.
            const qint64 end = std::min({available, pos.count + m_o.batch, (pos.count / kMark + 1) * kMark});
            Batch b;
            b.device = m_o.device;
            b.process = *info;
            b.first = pos.count;
            bin.seek(pos.count * recordBytes);
            b.records = bin.read((end - pos.count) * recordBytes);
            if (b.records.size() != (end - pos.count) * recordBytes)
                continue; // cut short meanwhile: the next scan sees the pair as it is then
            QString error2;
            const int mid = m_client->publish(topic(m_o.broker.url.prefix, m_o.device, TopicKind::Readings, name),
                                              encodeBatch(b, m_choice), false, &error2);
            if (mid < 0) {
                problem(tr2("не удаётся опубликовать: %1", "cannot publish: %1").arg(error2));
                continue;
            }
            // Recorded under the client's message id, which acknowledged() looks up.
            m_inFlight[mid] = {name, b.first, b.records, params, recordBytes};
            m_busy.insert(name);
        }
        // Published retained, and only when its encoding differs from the last successful publish
        // since the connection began.
        const QByteArray processes = encodeProcesses(m_o.device, infos);
        if (processes != m_lastProcesses
            && m_client->publish(topic(m_o.broker.url.prefix, m_o.device, TopicKind::Processes), processes, true) >= 0)
            m_lastProcesses = processes;
    }

    // Back to the last mark at or before the index asked for: what lies after it is sent
    // again (the stored position follows with the next acknowledgement).
    void resend(const ResendRequest &r)
    {
        const auto it = m_pos.processes.find(r.process);
        // Requests for an unknown process, or from at or past its acknowledged count, are ignored.
        if (it == m_pos.processes.end() || r.from >= it->second.count)
            return;
        ProcessPosition &pos = it->second;
        // From 5000 the position falls back to one mark, count 4096, so readings from 4096 on are
        // sent again.
        const size_t marks = size_t(r.from / kMark);
        pos.count = qint64(marks) * kMark;
        pos.hash = marks ? pos.marks[marks - 1] : kHashStart;
        pos.marks.resize(marks);
        pos.params.clear();
        m_scanTimer->start();
    }

    void acknowledged(int mid)
    {
        const auto it = m_inFlight.find(mid);
        // Ids not recorded, or cleared by online() or lost(), are ignored.
        if (it == m_inFlight.end())
            return;
        const InFlight f = std::move(it->second);
        m_inFlight.erase(it);
        m_busy.erase(f.process);
        ProcessPosition &pos = m_pos.processes[f.process];
        // Only a batch that still starts at the position advances it; after a resend or a check
        // moved it back, the acknowledgement just frees the process.
        if (pos.count == f.first) {
            const qint64 n = f.records.size() / f.recordBytes;
            pos.hash = hashBytes(pos.hash, f.records.constData(), f.records.size());
            pos.count += n;
            // A mark is added when the count lands exactly on a multiple of kMark, which the batch
            // end in scan() allows; n > 0 keeps an empty parameters-only batch from adding the
            // same mark twice.
            if (n > 0 && pos.count % kMark == 0)
                pos.marks.push_back(pos.hash);
            pos.params = f.params;
            QString error;
            // The whole position is written on each acknowledgement; on failure the in-memory
            // position has still advanced and the text is reported.
            if (!archive::Archive(m_o.dataFolder).writePublishPosition(m_o.device, encodePosition(m_pos), &error))
                problem(error);
            toOwner([owner = m_owner, process = f.process, count = pos.count] { Q_EMIT owner->advanced(process, count); });
        }
        // Schedules the next batch for this process.
        m_scanTimer->start();
    }

    PublisherOptions m_o;
    Publisher *m_owner;
    units::Choice m_choice;
    std::unique_ptr<MqttClient> m_client;
    std::unique_ptr<archive::FolderWatch> m_watch;
    QTimer *m_scanTimer; // moves to the thread with its parent
    Position m_pos;
    // By message id; cleared on each connection and each loss.
    std::map<int, InFlight> m_inFlight;
    // Processes with a batch in flight, which scan() skips.
    std::set<QString> m_busy;
    // The inode of each readings file when it was last checked against its position.
    std::map<QString, quint64> m_checkedInode;
    // Last process list published, so an unchanged one is not repeated.
    QByteArray m_lastProcesses;
    QSet<QString> m_problems;
    LinkState m_state = LinkState::Connecting;
    bool m_online = false;
};

Publisher::Publisher(PublisherOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // The trailing '/' lets the core join file names to the folder and compare event paths against
    // it.
    if (!m_options.dataFolder.endsWith(QLatin1Char('/')))
        m_options.dataFolder += QLatin1Char('/');
    // Clamped so each batch carries between 1 and kMaxBatch readings.
    m_options.batch = qBound(1, m_options.batch, kMaxBatch);
}

Publisher::~Publisher() { stop(); }

bool Publisher::start(QString *error)
{
    // Already started: nothing to do.
    if (m_thread)
        return true;
    if (!validDevice(m_options.device)) {
        if (error)
            *error = tr2("идентификатор прибора \"%1\" не может быть уровнем темы", "the device id \"%1\" cannot be a topic level").arg(m_options.device);
        return false;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("publisher"));
    // Created here and then moved, so its timer, a child, moves with it; the owner pointer is used
    // only for queued calls.
    m_core = new PublisherCore(m_options, this);
    m_core->moveToThread(m_thread);
    m_thread->start();
    // begin() is queued so that the client and every connection are made on the core's thread.
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->begin(); }, Qt::QueuedConnection);
    return true;
}

void Publisher::stop()
{
    if (!m_thread)
        return;
    // Blocks until end() has run on the core's thread, so offline has been acknowledged or waited
    // for before the thread quits.
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->end(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Deleted here, once its thread has ended: not inside its own call, which Qt still uses
    // after the call returns.
    delete m_core;
    delete m_thread;
    m_thread = nullptr;
    m_core = nullptr;
}

void Publisher::publishWarning(const Warning &warning)
{
    // Ignored before start() and after stop(); the warning is copied into the queued call.
    if (m_core)
        QMetaObject::invokeMethod(m_core, [core = m_core, warning] { core->warning(warning); }, Qt::QueuedConnection);
}

} // namespace publish
