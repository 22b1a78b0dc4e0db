// zarvo-cli download --full over pairs damaged outside the program: each damage verify names
// is repaired in place, under the process's own name, with the user's comment where the
// damage left it; no second pair appears a minute later.
#include "harness.h"

#include "base/inifile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

const char *kAdapters = "{\"code\":\"0x01\",\"off\":0,\"types\":[1,19]},{\"code\":\"0x02\",\"off\":0,\"types\":[16]}";
const QString kComment = QStringLiteral("North wall\x01second floor");

// Finished processes, the last two started in one minute (the second one is kept under the
// next minute's name), and on TFT a recording one after them: small, so a full re-read of the
// unpaced simulator takes a moment.
QByteArray registrar(const char *family)
{
    QString procs = scenarioProcess(21, "2023-09-01T10:00:00", 60, kAdapters) + ','
                    + scenarioProcess(22, "2023-09-02T10:00:00", 45, kAdapters) + ','
                    + scenarioProcess(24, "2023-09-02T10:00:40", 20, kAdapters);
    if (QString(family) == "tft")
        procs += ',' + scenarioProcess(23, "2023-09-03T10:00:00", 30, kAdapters, true);
    return scenarioJson(family, procs);
}

QStringList pairFiles(const TempFolder &t) { return QDir(t.file("Data")).entryList({"*.ini", "*.bin"}, QDir::Files, QDir::Name); }

// Drops every line of the parameters file whose key is `key`.
QByteArray withoutKey(const QByteArray &ini, const QByteArray &key)
{
    QList<QByteArray> lines = ini.split('\n');
    lines.removeIf([&](const QByteArray &l) { return l.startsWith(QByteArray(key + '=')); });
    return lines.join('\n');
}

// Indexes into the pairs by name; on TFT the last is the recording process.
enum Target { Oldest = 0, Second = 1, SecondOfAMinute = 2, Newest = -1 };

struct Damage
{
    const char *what;
    Target target;
    const char *file;     // the file verify must name: ".ini" or ".bin"
    bool commentSurvives; // the user's comment is still in the damaged .ini
    std::function<bool(const TempFolder &, const QString &base)> apply;
};

const Damage kDamages[] = {
    {"the .ini holds only its comment", Oldest, ".ini", true,
     [](const TempFolder &t, const QString &b) {
         const QByteArray ini = t.read("Data/" + b + ".ini");
         return ini.contains("[Note]") && !t.write("Data/" + b + ".ini", ini.mid(ini.indexOf("[Note]"))).isEmpty();
     }},
    {"[ProcParam] without Point", Newest, ".ini", true,
     [](const TempFolder &t, const QString &b) {
         return !t.write("Data/" + b + ".ini", withoutKey(t.read("Data/" + b + ".ini"), "Point")).isEmpty();
     }},
    {"an empty .ini", Second, ".ini", false,
     [](const TempFolder &t, const QString &b) { return !t.write("Data/" + b + ".ini", "").isEmpty(); }},
    {"the .bin cut short", Newest, ".bin", true,
     [](const TempFolder &t, const QString &b) {
         QFile bin(t.file("Data/" + b + ".bin"));
         return bin.resize(bin.size() - 6);
     }},
    {"the .bin a record too long", Oldest, ".bin", true,
     [](const TempFolder &t, const QString &b) {
         return !t.write("Data/" + b + ".bin", t.read("Data/" + b + ".bin") + QByteArray(12, '\x7f')).isEmpty();
     }},
    {"the .bin missing", Second, ".bin", true,
     [](const TempFolder &t, const QString &b) { return QFile::remove(t.file("Data/" + b + ".bin")); }},
    {"an empty .ini under the next minute's name", SecondOfAMinute, ".ini", false,
     [](const TempFolder &t, const QString &b) { return !t.write("Data/" + b + ".ini", "").isEmpty(); }},
    {"only the comment and the number under the next minute's name", SecondOfAMinute, ".ini", true,
     [](const TempFolder &t, const QString &b) {
         const QByteArray ini = t.read("Data/" + b + ".ini");
         return ini.contains("ProcNumber=24") && ini.contains("[Note]")
                && !t.write("Data/" + b + ".ini", "[ProcParam]\r\nProcNumber=24\r\n" + ini.mid(ini.indexOf("[Note]"))).isEmpty();
     }},
};

class FullRepair : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(FullRepair, ADamagedPairIsWrittenAgainInItsPlaceKeepingTheComment)
{
    TempFolder t;
    Simulator sim;
    ASSERT_TRUE(sim.start(t.write("registrar.json", registrar(GetParam())), t.file("ttySIM"), t.file("sim.sock")));
    t.write("Zarvo32.ini", ("[Config]\r\nLangId=Eng\r\n[Ports]\r\nAutoScan=No\r\nCOM5=" + t.file("ttySIM") + "\r\n").toUtf8());
    const CliRun first = downloadToTheEnd(t);
    ASSERT_EQ(first.code, 0) << first.out.toStdString() << first.err.toStdString();
    ASSERT_EQ(compareArchive(t, sim), "");

    const QStringList names = pairFiles(t);
    QStringList bases = QDir(t.file("Data")).entryList({"*.ini"}, QDir::Files, QDir::Name);
    for (QString &b : bases)
        b.chop(4);
    ASSERT_EQ(bases.size(), QString(GetParam()) == "tft" ? 4 : 3);
    ASSERT_EQ(bases[SecondOfAMinute], "230902_1001");
    for (const QString &b : bases)
        IniFile(t.file("Data/" + b + ".ini")).writeString("Note", "Comment", kComment);
    const FolderFiles healthy = takeFiles(t);

    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        layFiles(t, healthy);
        const QString base = d.target == Newest ? bases.last() : bases[d.target];
        ASSERT_TRUE(d.apply(t, base));

        const CliRun named = runCli(t, {"verify"});
        EXPECT_EQ(named.code, 3) << named.out.toStdString() << named.err.toStdString();
        EXPECT_TRUE(named.out.startsWith("Data/" + base + d.file + ": ")) << named.out.toStdString();

        const CliRun full = runCli(t, {"download", "--full"});
        ASSERT_EQ(full.code, 0) << full.out.toStdString() << full.err.toStdString();

        EXPECT_EQ(pairFiles(t), names) << "a second pair, or the damaged one left";
        const CliRun again = runCli(t, {"verify"});
        EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
        EXPECT_EQ(compareArchive(t, sim), "");
        for (const QString &b : bases) {
            const QString comment = IniFile(t.file("Data/" + b + ".ini")).readString("Note", "Comment");
            if (b != base || d.commentSurvives) {
                EXPECT_EQ(comment, kComment) << b.toStdString();
            } else { // nothing held it: the pair gets the comment of a new process
                EXPECT_TRUE(comment.startsWith("New process. Downloaded ")) << comment.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FullRepair, ::testing::Values("lcd", "tft"));
