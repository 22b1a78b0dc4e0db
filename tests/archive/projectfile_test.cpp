/*
 * Checks the project file that packs one archive process, its parameters file and its readings
 * file, behind a 24-byte header: a zero-padded name in bytes 0 to 15 and two little-endian 32-bit
 * lengths at offsets 16 and 20. Export adds a [PackCheck] checksum section to the parameters part.
 * Import checks the header, the parameters against the readings and the name, and the checksums
 * when present, before it replaces the pair in a data folder. Every refused case checks that the
 * old pair and the folder's file list stay as they were. The prompting cases check when the user
 * is asked before readings get shorter.
 */
#include "archive/archivelock.h"
#include "archive/projectfile.h"
#include "base/lang.h"
#include "scriptedprompter.h"
#include "tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace archive;

namespace {
// A pair as the Windows version writes it: CR LF and a Windows-1251 comment.
const QByteArray kIni("[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                      "StopTime=14:30:10\r\nStopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\n"
                      "Point=2\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n[Note]\r\nComment=\xcf\xf0\xe8\xec\xe5\xf0\x01\xe4\xe2\xe0\r\n");
// Eight bytes of readings. With Point=2 in kIni the tests treat them as two 4-byte readings, which
// is why the header's second length is 8 and four more bytes make "3 readings against 2".
const QByteArray kBin("\x00\x00\xa0\x41\x00\x00\xa8\x41", 8);

// Builds a project file by hand: a zeroed 24-byte header, the name copied to its start, n1 at
// offset 16 and n2 at 20 as little-endian, then the body unchanged. The lengths are written as
// given, so cases can make them disagree with the body. For "230305_1430" the 11 name bytes are
// followed by five zero bytes up to offset 16.
QByteArray project(const QByteArray &name, quint32 n1, quint32 n2, const QByteArray &body)
{
    QByteArray h(24, '\0');
    std::copy(name.begin(), name.end(), h.begin());
    qToLittleEndian<quint32>(n1, h.data() + 16);
    qToLittleEndian<quint32>(n2, h.data() + 20);
    return h + body;
}
} // namespace

// The export's n1 grows by the checksum section while n2 stays 8, so the test reads n1 back from
// the packed header instead of using kIni's size.
TEST(ProjectFile, ExportThenImportGivesTheSamePairByteForByte)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    t.write("Data/230305_1430.bin", kBin);
    const ProjectResult out = exportProject(t.file("Data/230305_1430.ini"), t.file("p.zrv4"));
    ASSERT_EQ(out.status, ProjectStatus::Ok);
    const QByteArray packed = t.read("p.zrv4");
    // The parameters file's own bytes, then the checksum section; the archive's .ini is as it was.
    const quint32 n1 = qFromLittleEndian<quint32>(packed.constData() + 16);
    ASSERT_EQ(packed.size(), 24 + qsizetype(n1) + 8);
    // Comparing against a header built by project() with the read-back n1 checks the name's zero
    // padding and n2 = 8 in one step.
    EXPECT_EQ(packed.left(24), project("230305_1430", n1, 8, {}));
    const QByteArray part = packed.mid(24, n1);
    EXPECT_TRUE(part.startsWith(kIni));
    EXPECT_TRUE(part.mid(kIni.size()).startsWith("[PackCheck]\r\n")) << part.mid(kIni.size()).toStdString();
    EXPECT_EQ(packed.right(8), kBin);
    EXPECT_EQ(t.read("Data/230305_1430.ini"), kIni);
    EXPECT_EQ(QDir(t.path()).entryList(QDir::Files), QStringList{"p.zrv4"}); // no temporary file left

    TempFolder other;
    QDir().mkpath(other.file("Data"));
    // The destination is a folder path with a trailing slash; the file names come from the
    // header's name field, which in.name reports.
    const ProjectResult in = importProject(t.file("p.zrv4"), other.file("Data/"));
    ASSERT_EQ(in.status, ProjectStatus::Ok);
    EXPECT_EQ(in.name, "230305_1430");
    EXPECT_EQ(other.read("Data/230305_1430.ini"), kIni);
    EXPECT_EQ(other.read("Data/230305_1430.bin"), kBin);
    EXPECT_EQ(QDir(other.file("Data")).entryList(QDir::Files).size(), 2); // no working files left
}

// Each case is imported over an existing pair of "old" files. A Damaged status alone does not
// pass: the pair and the folder's file count must also be unchanged.
TEST(ProjectFile, DamagedForeignOrHostileFilesAreRefusedBeforeAnythingIsWritten)
{
    const QByteArray body = kIni + kBin;
    const quint32 n1 = quint32(kIni.size());
    struct Case { const char *what; QByteArray bytes; };
    // In the wrapping case n1 + n2 = 0xFFFFFFFF + size + 1, which is size modulo 2^32, so a length
    // sum kept in 32 bits would match the body exactly. 0xFFFFFFF0 alone exceeds any body here.
    // The two one-byte cases show that the lengths must account for every byte, no more and no
    // fewer.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"shorter than the header", QByteArray("230305_1430\0\0\0\0\0", 16)},
        {"letter in the name", project("23030A_1430", n1, 8, body)},
        {"path in the name", project("../../x_1430", n1, 8, body)},
        {"no underscore", project("2303051430x", n1, 8, body)},
        {"one byte too long", project("230305_1430", n1, 8, body + 'x')},
        {"one byte too short", project("230305_1430", n1, 8, body.chopped(1))},
        {"lengths that wrap in 32 bits", project("230305_1430", 0xFFFFFFFFu, quint32(body.size()) + 1, body)},
        {"length near 4 GiB", project("230305_1430", 0xFFFFFFF0u, 8, body)},
    };
    for (const Case &c : cases) {
        TempFolder t;
        t.write("Data/230305_1430.ini", "old");
        t.write("Data/230305_1430.bin", "old");
        const ProjectResult r = importProject(t.write("bad.zrv4", c.bytes), t.file("Data/"));
        EXPECT_EQ(r.status, ProjectStatus::Damaged) << c.what;
        EXPECT_EQ(t.read("Data/230305_1430.ini"), "old") << c.what;
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2) << c.what;
        EXPECT_FALSE(QFile::exists(t.file("x_1430.ini"))) << c.what;
    }
}

// The failure is forced first, then the same file is imported again once the obstacle is gone.
// This shows that a failed import keeps the old pair and that a later one still replaces it.
TEST(ProjectFile, ImportReplacesAnExistingPairAndAFailureKeepsTheOldOne)
{
    TempFolder t;
    const QString p = t.write("p.zrv4", project("230305_1430", quint32(kIni.size()), 8, kIni + kBin));
    t.write("Data/230305_1430.ini", "old ini");
    t.write("Data/230305_1430.bin", "old bin");
    // The import's own working readings file cannot be made.
    const QString working = QStringLiteral("Data/230305_1430.%1.bb").arg(QCoreApplication::applicationPid());
    // A directory at the working file's path, named from the process name and this process's pid,
    // makes creating the import's working readings file fail.
    ASSERT_TRUE(QDir().mkpath(t.file(working)));
    const ProjectResult failed = importProject(p, t.file("Data/"));
    EXPECT_EQ(failed.status, ProjectStatus::CannotCreate);
    // The result names the exact path that could not be created.
    EXPECT_EQ(failed.path, t.file(working));
    EXPECT_EQ(t.read("Data/230305_1430.ini"), "old ini");
    EXPECT_EQ(t.read("Data/230305_1430.bin"), "old bin");
    // The sorted listing is exactly the old pair, so no working file survives the failure.
    EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files), (QStringList{"230305_1430.bin", "230305_1430.ini"}));

    ASSERT_TRUE(QDir().rmdir(t.file(working)));
    ASSERT_EQ(importProject(p, t.file("Data/")).status, ProjectStatus::Ok);
    EXPECT_EQ(t.read("Data/230305_1430.ini"), kIni);
    EXPECT_EQ(t.read("Data/230305_1430.bin"), kBin);
}

// Only the parameters file exists. Export reports the readings file's path, which has the same
// name with .bin, and creates no output file.
TEST(ProjectFile, ExportNeedsBothFiles)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    const ProjectResult r = exportProject(t.file("Data/230305_1430.ini"), t.file("p.zrv4"));
    EXPECT_EQ(r.status, ProjectStatus::CannotOpen);
    EXPECT_EQ(r.path, t.file("Data/230305_1430.bin"));
    EXPECT_FALSE(QFile::exists(t.file("p.zrv4")));
}

namespace {
// XOR with 0x5A changes every byte it touches because 0x5A is not zero. The function changes count
// bytes starting at at and returns the altered copy, leaving the caller's array intact.
QByteArray flipped(QByteArray bytes, qsizetype at, int count = 1)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = char(bytes[at + i] ^ 0x5A);
    return bytes;
}

// Replaces every occurrence of from in a copy of bytes.
QByteArray replaced(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    return bytes.replace(from, to);
}

// A project file packed by this program (with checksums) from kIni and kBin.
QByteArray packedWithChecksum()
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    t.write("Data/230305_1430.bin", kBin);
    // An empty result marks a failed export; the caller asserts against it rather than building
    // cases on nothing.
    if (exportProject(t.file("Data/230305_1430.ini"), t.file("p.zrv4")).status != ProjectStatus::Ok)
        return {};
    return t.read("p.zrv4");
}

// A project file as a program that knows nothing of the checksums writes it.
QByteArray plain(const QByteArray &ini = kIni, const QByteArray &bin = kBin, const QByteArray &name = "230305_1430")
{
    // The lengths are taken from the actual parts, so the header agrees with the body and only the
    // contents can be at fault. No checksum section is written.
    return project(name, quint32(ini.size()), quint32(bin.size()), ini + bin);
}

// Moves dn1 bytes from the readings length to the parameters length, which keeps n1 + n2 and so
// the file size unchanged. With dn1 = 4 on a plain file, n1 grows by 4 and n2 drops from 8 to 4,
// so the size check passes and only the content checks can catch it.
QByteArray withLengths(QByteArray file, qint64 dn1)
{
    const quint32 n1 = qFromLittleEndian<quint32>(file.constData() + 16), n2 = qFromLittleEndian<quint32>(file.constData() + 20);
    qToLittleEndian<quint32>(quint32(n1 + dn1), file.data() + 16);
    qToLittleEndian<quint32>(quint32(n2 - dn1), file.data() + 20);
    return file;
}
} // namespace

// Files whose header holds together but whose contents do not are refused as well: what the
// parameters say must fit the readings, the name and the checksums, or nothing is written.
TEST(ProjectFile, ContentsThatDoNotHoldTogetherAreRefusedAndNothingIsWritten)
{
    const QByteArray packed = packedWithChecksum();
    ASSERT_FALSE(packed.isEmpty());
    // The header is 24 bytes and "Comment=" is eight bytes, so +9 lands on the second byte of the
    // comment's value. The case then flips three bytes from there.
    const qsizetype commentAt = 24 + kIni.indexOf("Comment=") + 9;
    // The readings are the packed file's last 8 bytes.
    const qsizetype readingsAt = packed.size() - 8;
    const QByteArray recording = replaced(replaced(kIni, "StopTime=14:30:10", "StopTime=???"), "StopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\n", "");
    struct Case { const char *what; QByteArray bytes; const char *detail; };
    // Each case pairs a defect with a fragment expected in the detail. The empty fragment for the
    // 200 flipped bytes accepts any detail, since every string contains the empty one.
    const Case cases[] = {
        {"comment flipped, checksum present", flipped(packed, commentAt, 3), "parameters do not match"},
        {"readings flipped, checksum present", flipped(packed, readingsAt + 1), "readings do not match"},
        {"checksum section damaged", replaced(packed, "ReadingsSha256=", "ReadingsSha25X="), "checksum section"},
        {"lengths that lie, checksum present", withLengths(packed, 4), "checksum section"},
        {"lengths that lie, no checksum", withLengths(plain(), 4), "bytes, but Point 2"},
        {"a key name flipped", plain(replaced(kIni, "StartDay", "StartDaz")), "StartDay is missing"},
        {"200 bytes flipped in the parameters", plain(flipped(kIni, 10, 200)), ""},
        {"Point flipped", plain(replaced(kIni, "Point=2", "Point=3")), "(Point - 1) x period"},
        {"start not a calendar date", plain(replaced(kIni, "StartMonth=3", "StartMonth=13")), "not a calendar date"},
        {"period not a period", plain(replaced(kIni, "Period=10 sec", "Period=ten")), "not a period"},
        {"name field of another process", plain(kIni, kBin, "220305_1430"), "not the name of the process"},
        {"name field before the start", plain(kIni, kBin, "230305_1429"), "not the name of the process"},
        {"readings not whole records", plain(kIni, kBin.left(7)), "7 bytes"},
        {"recording, readings not whole records", plain(recording, kBin + "\x01"), "9 bytes"},
        {"parameters that are not text", plain(QByteArray(300, '\xff')), "StartTime is missing"},
    };
    for (const Case &c : cases) {
        TempFolder t;
        t.write("Data/230305_1430.ini", "old ini");
        t.write("Data/230305_1430.bin", "old bin");
        ScriptedPrompter prompts;
        const ProjectResult r = importProject(t.write("bad.zrv4", c.bytes), t.file("Data/"));
        EXPECT_EQ(r.status, ProjectStatus::Damaged) << c.what;
        EXPECT_TRUE(r.detail.contains(c.detail)) << c.what << ": " << r.detail.toStdString();
        EXPECT_EQ(t.read("Data/230305_1430.ini"), "old ini") << c.what;
        EXPECT_EQ(t.read("Data/230305_1430.bin"), "old bin") << c.what;
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2) << c.what; // the lock file aside
        // Damaged files are refused without asking the user anything.
        EXPECT_TRUE(prompts.asked.empty()) << c.what;
    }
}

// What the checks cannot see: readings changed in a file without checksums, and files of
// other programs of the format, which carry none; a name a minute after the start (the
// archive's name for a second process of one minute) and a recording process's uncounted
// whole records are the archive's own and import too.
TEST(ProjectFile, FilesWithoutChecksumsAndTheArchivesOwnNamesStillImport)
{
    const QByteArray recording = replaced(replaced(kIni, "StopTime=14:30:10", "StopTime=???"), "StopDay=5\r\nStopMonth=3\r\nStopYear=2023\r\n", "");
    struct Case { const char *what; QByteArray bytes; const char *name; QByteArray ini, bin; };
    const Case cases[] = {
        {"another program's file", plain(), "230305_1430", kIni, kBin},
        {"readings flipped, no checksum", plain(kIni, flipped(kBin, 2)), "230305_1430", kIni, flipped(kBin, 2)},
        {"name a minute after the start", plain(kIni, kBin, "230305_1431"), "230305_1431", kIni, kBin},
        {"recording with an uncounted record", plain(recording, kBin + QByteArray(4, '\0')), "230305_1430", recording, kBin + QByteArray(4, '\0')},
        {"parameters without a final line break", plain(kIni.chopped(2)), "230305_1430", kIni.chopped(2), kBin},
    };
    for (const Case &c : cases) {
        TempFolder t;
        QDir().mkpath(t.file("Data"));
        const ProjectResult r = importProject(t.write("p.zrv4", c.bytes), t.file("Data/"));
        ASSERT_EQ(r.status, ProjectStatus::Ok) << c.what << ": " << r.detail.toStdString();
        EXPECT_EQ(t.read(QStringLiteral("Data/%1.ini").arg(c.name)), c.ini) << c.what;
        EXPECT_EQ(t.read(QStringLiteral("Data/%1.bin").arg(c.name)), c.bin) << c.what;

        // Packed again by this program, the same process comes back byte for byte.
        ASSERT_EQ(exportProject(t.file(QStringLiteral("Data/%1.ini").arg(c.name)), t.file("again.zrv4")).status, ProjectStatus::Ok);
        TempFolder other;
        QDir().mkpath(other.file("Data"));
        ASSERT_EQ(importProject(t.file("again.zrv4"), other.file("Data/")).status, ProjectStatus::Ok) << c.what;
        EXPECT_EQ(other.read(QStringLiteral("Data/%1.ini").arg(c.name)), c.ini) << c.what;
        EXPECT_EQ(other.read(QStringLiteral("Data/%1.bin").arg(c.name)), c.bin) << c.what;
    }
}

// The question is asked with the folder's lock let go: other programs go on meanwhile.
TEST(ProjectFile, AProcessWithMoreReadingsIsReplacedOnlyWhenTheUserSaysYesOrTheCallerForces)
{
    // Records whether the folder's Change lock is held while any question is asked; once true, it
    // stays true across later questions.
    struct LockWatchingPrompter : ScriptedPrompter
    {
        QString folder;
        bool lockedWhileAsked = false;
        Button ask(Icon icon, const QString &text, int buttons, Button def) override
        {
            lockedWhileAsked = lockedWhileAsked || ArchiveLock::taken(folder, ArchiveLock::Change);
            return ScriptedPrompter::ask(icon, text, buttons, def);
        }
    };
    // English texts, so the question's wording can be matched below.
    lang::set(lang::English);
    // Four more bytes make the existing readings three records against the import's two.
    const QByteArray longer = kBin + QByteArray("\x00\x00\xb0\x41", 4);
    // Each case scripts the answers, the force flag, whether the pair should be replaced and how
    // many questions are expected. With no scripted answer the old pair must be kept, which
    // matches the question's default No checked below.
    struct Case { const char *what; std::deque<Prompter::Button> answers; bool force; bool replaced; size_t questions; };
    const Case cases[] = {
        {"default answer", {}, false, false, 1},
        {"No", {Prompter::No}, false, false, 1},
        {"Yes", {Prompter::Yes}, false, true, 1},
        {"forced", {}, true, true, 0},
    };
    for (const Case &c : cases) {
        TempFolder t;
        t.write("Data/230305_1430.ini", "longer ini");
        t.write("Data/230305_1430.bin", longer);
        LockWatchingPrompter prompts;
        prompts.folder = t.file("Data/");
        prompts.answers = c.answers;
        // The third argument forces the replacement, and no question is expected then.
        const ProjectResult r = importProject(t.write("p.zrv4", plain()), t.file("Data/"), c.force);
        EXPECT_FALSE(prompts.lockedWhileAsked) << c.what;
        EXPECT_EQ(r.status, c.replaced ? ProjectStatus::Ok : ProjectStatus::Kept) << c.what;
        EXPECT_EQ(t.read("Data/230305_1430.bin"), c.replaced ? kBin : longer) << c.what;
        EXPECT_EQ(t.read("Data/230305_1430.ini"), c.replaced ? kIni : QByteArray("longer ini")) << c.what;
        EXPECT_EQ(QDir(t.file("Data")).entryList(QDir::Files).size(), 2) << c.what; // the lock file aside
        ASSERT_EQ(prompts.asked.size(), c.questions) << c.what;
        if (c.questions) {
            const auto &q = prompts.asked.front();
            EXPECT_EQ(q.buttons, Prompter::Yes | Prompter::No) << c.what;
            EXPECT_EQ(q.defaultButton, Prompter::No) << c.what;
            EXPECT_TRUE(q.text.contains("3 readings against 2")) << q.text.toStdString();
        }
    }
    // Equal or shorter readings are replaced without a question.
    TempFolder t;
    t.write("Data/230305_1430.ini", "old ini");
    // One existing reading against two imported is fewer, so the pair is replaced with no
    // question.
    t.write("Data/230305_1430.bin", kBin.left(4));
    ScriptedPrompter prompts;
    EXPECT_EQ(importProject(t.write("p.zrv4", plain()), t.file("Data/")).status, ProjectStatus::Ok);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(t.read("Data/230305_1430.bin"), kBin);
}
