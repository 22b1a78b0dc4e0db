#include "archive/projectfile.h"
#include "tempdir.h"

#include <QDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace archive;

namespace {
// A pair as the Windows version writes it: CR LF and a Windows-1251 comment.
const QByteArray kIni("[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=5\r\nStartMonth=3\r\nStartYear=2023\r\n"
                      "Point=2\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n[Note]\r\nComment=\xcf\xf0\xe8\xec\xe5\xf0\x01\xe4\xe2\xe0\r\n");
const QByteArray kBin("\x00\x00\xa0\x41\x00\x00\xa8\x41", 8);

QByteArray project(const QByteArray &name, quint32 n1, quint32 n2, const QByteArray &body)
{
    QByteArray h(24, '\0');
    std::copy(name.begin(), name.end(), h.begin());
    qToLittleEndian<quint32>(n1, h.data() + 16);
    qToLittleEndian<quint32>(n2, h.data() + 20);
    return h + body;
}
} // namespace

TEST(ProjectFile, ExportThenImportGivesTheSamePairByteForByte)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    t.write("Data/230305_1430.bin", kBin);
    const ProjectResult out = exportProject(t.file("Data/230305_1430.ini"), t.file("p.zrv4"));
    ASSERT_EQ(out.status, ProjectStatus::Ok);
    const QByteArray packed = t.read("p.zrv4");
    EXPECT_EQ(packed, project("230305_1430", quint32(kIni.size()), 8, kIni + kBin));

    TempFolder other;
    QDir().mkpath(other.file("Data"));
    const ProjectResult in = importProject(t.file("p.zrv4"), other.file("Data/"));
    ASSERT_EQ(in.status, ProjectStatus::Ok);
    EXPECT_EQ(in.name, "230305_1430");
    EXPECT_EQ(other.read("Data/230305_1430.ini"), kIni);
    EXPECT_EQ(other.read("Data/230305_1430.bin"), kBin);
    EXPECT_EQ(QDir(other.file("Data")).entryList(QDir::Files).size(), 2); // no working files left
}

TEST(ProjectFile, DamagedForeignOrHostileFilesAreRefusedBeforeAnythingIsWritten)
{
    const QByteArray body = kIni + kBin;
    const quint32 n1 = quint32(kIni.size());
    struct Case { const char *what; QByteArray bytes; };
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

TEST(ProjectFile, ImportReplacesAnExistingPairAndAFailureKeepsTheOldOne)
{
    TempFolder t;
    const QString p = t.write("p.zrv4", project("230305_1430", quint32(kIni.size()), 8, kIni + kBin));
    t.write("Data/230305_1430.ini", "old ini");
    t.write("Data/230305_1430.bin", "old bin");
    ASSERT_TRUE(QDir().mkpath(t.file("Data/230305_1430.b"))); // the working readings file cannot be made
    const ProjectResult failed = importProject(p, t.file("Data/"));
    EXPECT_EQ(failed.status, ProjectStatus::CannotCreate);
    EXPECT_EQ(t.read("Data/230305_1430.ini"), "old ini");
    EXPECT_EQ(t.read("Data/230305_1430.bin"), "old bin");
    EXPECT_FALSE(QFile::exists(t.file("Data/230305_1430.i")));

    ASSERT_TRUE(QDir().rmdir(t.file("Data/230305_1430.b")));
    ASSERT_EQ(importProject(p, t.file("Data/")).status, ProjectStatus::Ok);
    EXPECT_EQ(t.read("Data/230305_1430.ini"), kIni);
    EXPECT_EQ(t.read("Data/230305_1430.bin"), kBin);
}

TEST(ProjectFile, ExportNeedsBothFiles)
{
    TempFolder t;
    t.write("Data/230305_1430.ini", kIni);
    const ProjectResult r = exportProject(t.file("Data/230305_1430.ini"), t.file("p.zrv4"));
    EXPECT_EQ(r.status, ProjectStatus::CannotOpen);
    EXPECT_EQ(r.path, t.file("Data/230305_1430.bin"));
    EXPECT_FALSE(QFile::exists(t.file("p.zrv4")));
}
