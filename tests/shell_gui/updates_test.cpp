// The window and its graphs follow the archive without being asked: the rows each commit of
// this program makes count, a run of commits as one update, and what another program changes
// in the Data folder.
#include "programfolder.h"

#include "archive/archive.h"
#include "archive/archiveevents.h"
#include "archive/procwriter.h"
#include "charts/draw/columnchart.h"
#include "charts/draw/setchart.h"
#include "charts/ui/graph.h"
#include "charts/ui/graphunivers.h"
#include "measure/datatablemodel.h"
#include "measure/ui/datatable.h"
#include "shell/formmain.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <vector>

namespace {

// A process being recorded, two temperature sensors on adapter 1, a reading every 10 s.
archive::ProcessSource recording()
{
    archive::ProcessSource s;
    s.start = {23, 3, 5, 14, 30, 0};
    s.recording = true;
    s.periodCode = 0x0A;
    s.processNumber = 4;
    s.valuesPerReading = 2;
    s.adapters = {{0x01, 0, {1, 1, 138, 138, 138, 138, 138, 138}}};
    return s;
}

// Reading k: sensor 1 reads k, sensor 2 reads 100 + k.
std::vector<float> wire(int from, int count)
{
    std::vector<float> out;
    for (int k = from; k < from + count; ++k)
        out.insert(out.end(), {float(k), float(100 + k)});
    return out;
}

// The command-line program's exit code and what it wrote to its error stream.
std::pair<int, QString> runCli(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, p.readAllStandardError()};
    return {p.exitCode(), p.readAllStandardError()};
}

} // namespace

TEST_F(ProgramFolder, TableAndGraphsTakeTheRowsOfEachCommitAndARunOfCommitsAtOnce)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    const QString base = t.file("Data/230305_1430");
    QDir().mkpath(t.file("Data"));
    {
        const auto w = archive::Archive(t.file("Data/")).writer(base, recording());
        const std::vector<float> first = wire(0, 3);
        ASSERT_TRUE(w->writeParams(3) && w->createReadings());
        ASSERT_TRUE(w->writeRecords(reinterpret_cast<const char *>(first.data()), 3) && w->commit(0));
    }
    TForm1 form;
    measure::DataTable *table = form.table();
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 5; }));
    table->setCurrentIndex(table->model()->index(2, 1));
    form.action("AGraph")->trigger();
    form.action("AGraphUnivers")->trigger();
    ASSERT_EQ(TfrmGraph::openWindows().size(), 1);
    ASSERT_EQ(TfrmGraphUnivers::openWindows().size(), 1);
    TfrmGraph *column = TfrmGraph::openWindows().first();
    TfrmGraphUnivers *set = TfrmGraphUnivers::openWindows().first();
    const auto drawn = [&](qint64 n) { return column->chart()->drawnCount() == n && set->chart()->drawnCount() == n; };
    ASSERT_TRUE(waitFor([&] { return drawn(3); }));
    ASSERT_EQ(set->chart()->seriesCount(), 2);

    std::vector<std::pair<int, int>> inserted;
    QObject::connect(table->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted.push_back({first, last}); });
    // As a download appends to a process still being recorded: an LCD one rewrites the count,
    // a TFT one the whole parameters.
    const auto commit = [&](int from, int count, bool wholeParameters = false) {
        const auto appender = archive::Archive(t.file("Data/")).appender(base);
        const std::vector<float> rows = wire(from, count);
        return appender->open(recording()) && appender->setLayout(recording())
               && appender->append(reinterpret_cast<const char *>(rows.data()), count)
               && (wholeParameters ? appender->commit(0) : appender->commitPoint());
    };

    // One commit: exactly its rows, in the table and in both graphs, in one update each.
    int columnFills = column->fillCount(), setFills = set->fillCount();
    ASSERT_TRUE(commit(3, 2));
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 7 && drawn(5); }));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{3, 4}}));
    EXPECT_EQ(table->cellText(2, 6), "4,00");
    EXPECT_EQ(table->cellText(3, 6), "104,00");
    EXPECT_EQ(column->chart()->displayValue(4), 104.0);
    EXPECT_EQ(set->chart()->displayValue(0, 4), 4.0);
    EXPECT_EQ(column->fillCount(), columnFills + 1);
    EXPECT_EQ(set->fillCount(), setFills + 1);

    // A run of commits of both kinds before the window looks: one update that takes them all.
    inserted.clear();
    columnFills = column->fillCount();
    setFills = set->fillCount();
    for (int k = 5; k < 10; ++k)
        ASSERT_TRUE(commit(k, 1, k % 2 == 0));
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 12 && drawn(10); }));
    // The folder's echo of these commits (a list rebuild) brings nothing more.
    ASSERT_TRUE(waitFor([&] { return !form.processListRebuilding(); }));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{5, 9}}));
    EXPECT_EQ(column->fillCount(), columnFills + 1);
    EXPECT_EQ(set->fillCount(), setFills + 1);
    EXPECT_EQ(set->chart()->displayValue(1, 9), 109.0);

    // The rows come from the event: parameters that still count 10 are not what the table reads.
    inserted.clear();
    {
        QFile bin(base + ".bin");
        ASSERT_TRUE(bin.open(QIODevice::Append));
        const std::vector<float> more = wire(10, 2);
        bin.write(reinterpret_cast<const char *>(more.data()), qint64(more.size() * 4));
    }
    Q_EMIT archive::ArchiveEvents::instance().rowsAppended(base + ".ini", 10, 12);
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 14; }));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{10, 11}}));
    EXPECT_EQ(table->cellText(3, 13), "111,00");
    form.close();
}

// Another program's changes come only as a change of the folder: the list is read again and
// the table reads on to the count its process's parameters give, with nothing done in the
// window.
TEST_F(ProgramFolder, ChangesByAnotherProgramShowInTheListAndTheTable)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    addProcess("230301_1430", 1, 3);
    addProcess("230302_1430", 2, 4);
    // Stops where start, Point and period put them: an unpack checks that.
    t.write("Data/230301_1430.ini", processIni(1, "14:30:00", "14:30:20", 3));
    t.write("Data/230302_1430.ini", processIni(2, "14:30:00", "14:30:30", 4));
    TForm1 form;
    measure::DataTable *table = form.table();
    ASSERT_TRUE(waitFor([&] { return !form.currentProcessPath().isEmpty() && table->rowCount() > 2; }));
    const QString shown = QFileInfo(form.currentProcessPath()).completeBaseName();
    const QString other = shown == "230301_1430" ? "230302_1430" : "230301_1430";
    const int rows = table->tableModel()->rowCount();

    // Readings appended to the shown process, counted by rewriting its parameters.
    {
        QFile bin(t.file("Data/" + shown + ".bin"));
        ASSERT_TRUE(bin.open(QIODevice::Append));
        bin.write(readings(rows + 2).mid(rows * 8));
    }
    IniFile(t.file("Data/" + shown + ".ini")).writeInteger("ProcParam", "Point", rows + 2);
    EXPECT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == rows + 2; }));
    EXPECT_EQ(table->cellText(2, rows + 3), QString::number(20 + rows + 1) + ",00"); // reading r reads 20 + r

    // Another readings file of as many readings put in the process's place (an unpack over it).
    QByteArray replacing;
    for (int r = 0; r < rows + 2; ++r)
        for (float v : {70.0f + r, 90.0f + r})
            replacing.append(reinterpret_cast<const char *>(&v), 4);
    QFile::remove(t.file("Data/" + shown + ".bin"));
    t.write("Data/" + shown + ".bin", replacing);
    IniFile(t.file("Data/" + shown + ".ini")).writeString("Note", "Comment", "unpacked");
    EXPECT_TRUE(waitFor([&] { return table->cellText(2, 2) == "70,00"; }));
    EXPECT_EQ(table->tableModel()->rowCount(), rows + 2);

    // A process packed, taken away, and unpacked again by the command-line program.
    const QString project = t.file("other.zrv4");
    const auto [packed, packSaid] = runCli({"--dir", t.path(), "pack", other, project});
    ASSERT_EQ(packed, 0) << packSaid.toStdString();
    QFile::remove(t.file("Data/" + other + ".ini"));
    QFile::remove(t.file("Data/" + other + ".bin"));
    ASSERT_TRUE(waitFor([&] { return form.fileNames().size() == 1; }));
    const auto [unpacked, unpackSaid] = runCli({"--dir", t.path(), "unpack", project});
    ASSERT_EQ(unpacked, 0) << unpackSaid.toStdString();
    ASSERT_TRUE(waitFor([&] { return form.fileNames().size() == 2; }));
    EXPECT_TRUE(form.fileNames().contains(other + ".ini"));
    form.close();
}
