// The messages between publisher and collector: what the encoder writes comes back byte for
// byte through the collector's decoder, and the decoder refuses every broken or forged
// message with its reason; the broker's URL, the credentials file and the stored position.
#include "base/lang.h"
#include "archivemaker.h"
#include "tempdir.h"

#include "publish/broker.h"
#include "publish/messages.h"
#include "publish/position.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <gtest/gtest.h>

using namespace publish;

namespace {

ProcessInfo infoOf(const testarchive::Spec &spec, qint64 readings)
{
    ProcessInfo p;
    p.name = archive::baseName(spec.start);
    p.start = spec.start;
    p.periodCode = spec.periodCode;
    p.recording = spec.recording;
    p.number = spec.number;
    p.readings = readings;
    p.adapters = testarchive::defaultAdapters();
    return p;
}

Batch sampleBatch(qint64 first = 10, int count = 35)
{
    testarchive::Spec spec;
    Batch b;
    b.device = QStringLiteral("LCD050319");
    b.process = infoOf(spec, 120);
    b.first = first;
    b.records = testarchive::records(spec, first, count);
    return b;
}

QJsonObject sampleJson() { return QJsonDocument::fromJson(encodeBatch(sampleBatch(), units::Choice())).object(); }

} // namespace

TEST(PublishMessages, BatchComesBackByteForByte)
{
    // Each batch holds error readings of the marker families and negative zeros (see
    // archivemaker): every error reading is null in the message, and every pattern comes back.
    for (qint64 first : {0, 90, 13, 41}) {
        const Batch b = sampleBatch(first, 30);
        const QByteArray message = encodeBatch(b, units::Choice());
        QString error;
        const std::optional<Batch> d = decodeBatch(message, &error);
        ASSERT_TRUE(d) << qPrintable(error);
        EXPECT_EQ(d->records, b.records) << "first " << first;
        EXPECT_EQ(d->first, first);
        EXPECT_EQ(d->device, b.device);
        EXPECT_TRUE(d->process.sameLayout(b.process));
        EXPECT_EQ(d->process.readings, b.process.readings);
    }
    const QJsonObject o = QJsonDocument::fromJson(encodeBatch(sampleBatch(13, 1), units::Choice())).object();
    EXPECT_TRUE(o["values"].toArray()[0].toArray()[0].isNull());
    EXPECT_EQ(o["patterns"].toArray()[0].toObject()["pattern"].toString(), QStringLiteral("7f800000"));
    EXPECT_EQ(o["times"].toArray()[0].toString(), QStringLiteral("2026-12-14T10:32:15"));
}

TEST(PublishMessages, DecoderRefusesBrokenMessages)
{
    using Edit = std::function<void(QJsonObject &)>;
    auto row = [](QJsonObject &o, int i, const std::function<void(QJsonArray &)> &edit) {
        QJsonArray values = o["values"].toArray();
        QJsonArray r = values[i].toArray();
        edit(r);
        values[i] = r;
        o["values"] = values;
    };
    auto process = [](QJsonObject &o, const std::function<void(QJsonObject &)> &edit) {
        QJsonObject p = o["process"].toObject();
        edit(p);
        o["process"] = p;
    };
    const struct
    {
        const char *what;
        Edit edit;
        const char *reason;
    } cases[] = {
        {"a field missing", [](QJsonObject &o) { o.remove("first"); }, "no \"first\""},
        {"a field unknown", [](QJsonObject &o) { o["extra"] = 1; }, "unknown field \"extra\""},
        {"a field of the wrong type", [](QJsonObject &o) { o["count"] = "10"; }, "\"count\" is not a number"},
        {"an index far ahead", [](QJsonObject &o) { o["first"] = 5000000; }, "lie beyond the 120 readings"},
        {"an index past any registrar", [](QJsonObject &o) { o["first"] = 1e12; }, "\"first\" is not a whole number"},
        {"a fractional index", [](QJsonObject &o) { o["first"] = 90.5; }, "\"first\" is not a whole number"},
        {"more readings than a batch holds", [](QJsonObject &o) { o["count"] = kMaxBatch + 1; }, "\"count\" is not a whole number"},
        {"counts that disagree", [](QJsonObject &o) { o["count"] = 9; }, "do not each hold"},
        {"a time that is not start plus periods",
         [](QJsonObject &o) {
             QJsonArray t = o["times"].toArray();
             t[3] = "2026-12-14T10:45:36";
             o["times"] = t;
         },
         "the time of reading 14"},
        {"a value that is no single-precision number", [&](QJsonObject &o) { row(o, 0, [](QJsonArray &r) { r[0] = 0.1; }); }, "not a single-precision value"},
        {"a value that is text", [&](QJsonObject &o) { row(o, 0, [](QJsonArray &r) { r[0] = "1"; }); }, "not a single-precision value"},
        {"a row too short", [&](QJsonObject &o) { row(o, 2, [](QJsonArray &r) { r.removeLast(); }); }, "reading 13 does not hold 3 values"},
        {"a null without its pattern", [&](QJsonObject &o) { row(o, 0, [](QJsonArray &r) { r[0] = QJsonValue::Null; }); }, "without its pattern"},
        {"a pattern that is no error marker",
         [](QJsonObject &o) {
             o["patterns"] = QJsonArray{QJsonObject{{"reading", 10}, {"channel", 0}, {"pattern", "3f800000"}}};
         },
         "is neither an error reading nor a negative zero"},
        {"an error reading listed twice",
         [](QJsonObject &o) {
             QJsonArray e = o["patterns"].toArray();
             e.append(e[0]);
             o["patterns"] = e;
         },
         "listed twice"},
        {"a negative zero that is not zero",
         [](QJsonObject &o) { o["patterns"] = QJsonArray{QJsonObject{{"reading", 10}, {"channel", 0}, {"pattern", "80000000"}}}; },
         "a value and an error reading at once"},
        {"an error reading outside the batch",
         [](QJsonObject &o) { o["patterns"] = QJsonArray{QJsonObject{{"reading", 200}, {"channel", 0}, {"pattern", "7f800000"}}}; },
         "\"reading\" is not a whole number"},
        {"a device id that is a path", [](QJsonObject &o) { o["device"] = "../etc"; }, "not a device id"},
        {"a process name that is a path", [&](QJsonObject &o) { process(o, [](QJsonObject &p) { p["name"] = "../../x"; }); }, "not a process name"},
        {"a start that is no date", [&](QJsonObject &o) { process(o, [](QJsonObject &p) { p["start"] = "2026-02-30T10:00:00"; }); }, "\"start\" is not a time"},
        {"a period that disagrees", [&](QJsonObject &o) { process(o, [](QJsonObject &p) { p["periodSeconds"] = 11; }); }, "disagree"},
        {"adapters out of order",
         [&](QJsonObject &o) {
             process(o, [](QJsonObject &p) {
                 QJsonArray a = p["adapters"].toArray();
                 const QJsonValue first = a[0];
                 a[0] = a[1];
                 a[1] = first;
                 p["adapters"] = a;
             });
         },
         "ascending order"},
        {"sensors that do not match the adapters",
         [&](QJsonObject &o) {
             process(o, [](QJsonObject &p) {
                 QJsonArray s = p["sensors"].toArray();
                 QJsonObject x = s[1].toObject();
                 x["type"] = 7;
                 s[1] = x;
                 p["sensors"] = s;
             });
         },
         "sensor 2 does not match"},
        {"a sensor type out of range",
         [&](QJsonObject &o) {
             process(o, [](QJsonObject &p) {
                 QJsonArray a = p["adapters"].toArray();
                 QJsonObject x = a[0].toObject();
                 x["types"] = QJsonArray{0, 200};
                 a[0] = x;
                 p["adapters"] = a;
             });
         },
         "a sensor type is not 0 to 137"},
    };
    for (const auto &c : cases) {
        QJsonObject o = sampleJson();
        c.edit(o);
        QString error;
        EXPECT_FALSE(decodeBatch(QJsonDocument(o).toJson(QJsonDocument::Compact), &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << qPrintable(error);
    }
    for (const QByteArray &raw : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(), QByteArray(kMaxMessageBytes + 1, ' ')}) {
        QString error;
        EXPECT_FALSE(decodeBatch(raw, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// The collector follows each device's list: what the publisher lists comes back, and a broken
// or forged list is refused with its reason.
TEST(PublishMessages, ProcessListComesBackOrIsRefused)
{
    testarchive::Spec finished, recording;
    recording.start = {26, 12, 14, 12, 0, 0};
    recording.recording = true;
    const std::vector<ProcessInfo> listed = {infoOf(finished, 700), infoOf(recording, 42)};
    const QByteArray message = encodeProcesses(QStringLiteral("LCD050319"), listed);
    QString error;
    const std::optional<ProcessList> d = decodeProcesses(message, &error);
    ASSERT_TRUE(d) << qPrintable(error);
    EXPECT_EQ(d->device, QStringLiteral("LCD050319"));
    ASSERT_EQ(d->processes.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(d->processes[i].name, listed[i].name);
        EXPECT_EQ(d->processes[i].readings, listed[i].readings);
        EXPECT_EQ(d->processes[i].recording, listed[i].recording);
        EXPECT_TRUE(d->processes[i].sameLayout(listed[i]));
    }

    const QJsonObject good = QJsonDocument::fromJson(message).object();
    const struct
    {
        const char *what;
        std::function<void(QJsonObject &)> edit;
        const char *reason;
    } cases[] = {
        {"an unknown field", [](QJsonObject &o) { o["extra"] = 1; }, "unknown field \"extra\""},
        {"a device that cannot be a topic level", [](QJsonObject &o) { o["device"] = "a/b"; }, "\"device\" is not a device id"},
        {"a process that is not an object", [](QJsonObject &o) { o["processes"] = QJsonArray{1}; }, "a process is not an object"},
        {"a process count beyond its bound",
         [](QJsonObject &o) {
             QJsonObject p = o["processes"].toArray()[0].toObject();
             p["readings"] = double(kMaxReadings) + 1;
             o["processes"] = QJsonArray{p};
         },
         "\"readings\" is not a whole number"},
        {"too many processes",
         [](QJsonObject &o) {
             QJsonArray many;
             for (int i = 0; i <= kMaxListed; ++i)
                 many.append(o["processes"].toArray()[0]);
             o["processes"] = many;
         },
         "holds more than 4096 entries"},
    };
    for (const auto &c : cases) {
        QJsonObject o = good;
        c.edit(o);
        error.clear();
        EXPECT_FALSE(decodeProcesses(QJsonDocument(o).toJson(QJsonDocument::Compact), &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << qPrintable(error);
    }
    error.clear();
    EXPECT_FALSE(decodeProcesses("not json", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PublishMessages, Topics)
{
    EXPECT_EQ(topic("lab/a", "LCD050319", TopicKind::Readings, "261214_1030"), QStringLiteral("lab/a/LCD050319/261214_1030/readings"));
    const auto t = parseTopic("lab/a", QStringLiteral("lab/a/TFT№01234/261214_1030/readings"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, TopicKind::Readings);
    EXPECT_EQ(t->device, QStringLiteral("TFT№01234"));
    EXPECT_EQ(t->process, QStringLiteral("261214_1030"));
    EXPECT_EQ(parseTopic("lab/a", "lab/a/LCD1/status")->kind, TopicKind::Status);
    for (const char *bad : {"lab/b/LCD1/status", "lab/a/../261214_1030/readings", "lab/a/LCD1/2612_1030/readings", "lab/a/LCD1/x/y/readings",
                            "lab/a/LCD1/other", "lab/a"})
        EXPECT_FALSE(parseTopic("lab/a", QString::fromUtf8(bad))) << bad;
}

TEST(PublishBroker, Urls)
{
    lang::set(lang::English); // the reasons are checked in their English words
    const struct
    {
        const char *url;
        bool tls;
        const char *host;
        int port;
        const char *prefix;
    } good[] = {
        {"mqtt://broker.lab:1884/lab/north", false, "broker.lab", 1884, "lab/north"},
        {"mqtt://10.0.0.5", false, "10.0.0.5", 1883, "zarvo"},
        {"mqtts://broker.lab/site/", true, "broker.lab", 8883, "site"},
    };
    for (const auto &g : good) {
        QString error;
        const auto u = parseBrokerUrl(QString::fromLatin1(g.url), &error);
        ASSERT_TRUE(u) << g.url << qPrintable(error);
        EXPECT_EQ(u->tls, g.tls);
        EXPECT_EQ(u->host, QLatin1String(g.host));
        EXPECT_EQ(u->port, g.port);
        EXPECT_EQ(u->prefix, QLatin1String(g.prefix));
    }
    const struct
    {
        const char *url;
        const char *reason;
    } bad[] = {
        {"http://broker/x", "is not mqtt://"},
        {"mqtt://user:secret@broker/x", "--credentials FILE"},
        {"mqtt:///x", "names no host"},
        {"mqtt://broker/a/+/b", "holds '+', '#'"},
        {"mqtt://broker/x?y=1", "query"},
    };
    for (const auto &b : bad) {
        QString error;
        EXPECT_FALSE(parseBrokerUrl(QString::fromLatin1(b.url), &error)) << b.url;
        EXPECT_TRUE(error.contains(QLatin1String(b.reason))) << b.url << ": " << qPrintable(error);
        EXPECT_FALSE(error.contains(QLatin1String("secret")));
    }
}

TEST(PublishBroker, CredentialsOnlyFromAFileOnlyItsOwnerReads)
{
    lang::set(lang::English); // the reasons are checked in their English words
    TempFolder dir;
    const QString path = dir.write("creds", "station-7\ns3cret pass\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    const auto c = readCredentials(path, &error);
    ASSERT_TRUE(c) << qPrintable(error);
    EXPECT_EQ(c->user, QStringLiteral("station-7"));
    EXPECT_EQ(c->password, QStringLiteral("s3cret pass"));

    for (auto perms : {QFile::ReadOwner | QFile::ReadOther, QFile::ReadOwner | QFile::ReadGroup}) {
        QFile::setPermissions(path, perms);
        EXPECT_FALSE(readCredentials(path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("can be read by others"))) << qPrintable(error);
        EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
    }
    EXPECT_FALSE(readCredentials(dir.file("missing"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read the credentials file"))) << qPrintable(error);
    const QString empty = dir.write("empty", "\n\n");
    QFile::setPermissions(empty, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(readCredentials(empty, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no user name"))) << qPrintable(error);
}

TEST(PublishPosition, StoredAndDamaged)
{
    Position p;
    ProcessPosition a;
    a.count = 2 * kMark + 5;
    a.hash = 0x0123456789abcdefull;
    a.marks = {1, 0xffffffffffffffffull};
    a.params = "{\"name\":\"261214_1030\"}";
    p.processes["261214_1030"] = a;
    const Position back = decodePosition(encodePosition(p));
    ASSERT_EQ(back.processes.size(), 1u);
    const ProcessPosition &b = back.processes.at("261214_1030");
    EXPECT_EQ(b.count, a.count);
    EXPECT_EQ(b.hash, a.hash);
    EXPECT_EQ(b.marks, a.marks);
    EXPECT_EQ(b.params, a.params);
    // Marks that do not fit the count, or a file that is not ours: nothing counts as published.
    a.marks.pop_back();
    p.processes["261214_1030"] = a;
    EXPECT_TRUE(decodePosition(encodePosition(p)).processes.empty());
    EXPECT_TRUE(decodePosition("garbage").processes.empty());
}
