/*
 * Drives the report windows directly through their widgets: the settings window with its single
 * instance, its stored position and its per-report sections in the reports ini, the report menu
 * refreshed from that file, and the preview made by buildReport with its page window, find on a
 * worker thread, printing and stoppable exports. The fixture points the general status sink at a
 * list, so tests can check which texts were shown, and a scripted prompter answers file questions
 * and records messages. Teardown closes every top-level window, so no settings window or preview
 * carries over into the next test. Preview tests call show first, which makes a process, fills a
 * table from it and switches on two slots of report 1.
 */
#include "reportfixture.h"

#include "base/generalstatus.h"
#include "base/inifile.h"
#include "measure/ui/datatable.h"
#include "reports/exports.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportstune.h"
#include "scriptedprompter.h"
#include "waituntil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ReportWindowsTest : public ::testing::Test
{
protected:
    // The sink is set before any window opens, so the first status a window sends is at index 0 of
    // the list.
    void SetUp() override { status::setGeneralSink([this](const QString &t) { statuses << t; }); }
    void TearDown() override
    {
        // Closing every top-level window clears TfrmReportsTune::instance() and
        // ReportPreview::current() for the next test, which would otherwise find this test's
        // windows and reuse or replace them.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // Events are processed while this test's sink is still set, so statuses sent while the
        // windows close go to this list rather than to the next test's sink.
        QApplication::processEvents();
        status::setGeneralSink({});
    }
    // Finds a descendant by object name; Qt's findChild returns nullptr when none matches, and the
    // tests assert on that before using the result.
    template <typename T> static T *child(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }
    // A new IniFile is made on each call, for the same path the code under test uses.
    IniFile mainIni() const { return IniFile(paths::mainIni()); }

    // Zero readings: the loop writes no values, so each test has the fixture's directory but no
    // data until show builds a larger process.
    ReportFixture fx{0};
    // Tests queue file names in fileAnswers for save dialogs and read asked to see which messages
    // came up.
    ScriptedPrompter prompter;
    QStringList statuses;
};

TEST_F(ReportWindowsTest, SettingsWindowShowsDefaultsAndClosingUnchangedWritesNoReport)
{
    lang::set(lang::Russian);
    // A stored Left of 99999 and Top of -40 lie off the screen; the check below shows the window
    // placed at the right edge and the top instead, i.e. x = screen width − window width, y = 0.
    mainIni().writeString("Reports", "Left", "99999");
    mainIni().writeString("Reports", "Top", "-40");
    TfrmReportsTune::open(nullptr);
    TfrmReportsTune *w = TfrmReportsTune::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Настройка печати отчетов"));
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("Настройка печати отчетов"));
    // LastNumber is not set yet, so the window opens on report 1 with the default title.
    EXPECT_EQ(child<QLineEdit>(w, "edTitle")->text(), QString::fromUtf8("Отчет №1"));
    EXPECT_FALSE(child<QCheckBox>(w, "cbVisible")->isChecked());
    EXPECT_EQ(child<QComboBox>(w, "cbAdapter10")->currentText(), QString::fromUtf8("Модуль 1"));
    EXPECT_EQ(child<QComboBox>(w, "cbSensor10")->currentText(), QString::fromUtf8("Датчик 2"));
    EXPECT_EQ(child<QComboBox>(w, "cbSensor8")->currentIndex(), 7);
    EXPECT_TRUE(child<QCheckBox>(w, "cbColumn10")->isChecked());
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(w->pos(), QPoint(screen.width() - w->width(), 0));

    // Opening again brings the same window to the front.
    TfrmReportsTune::open(nullptr);
    EXPECT_EQ(TfrmReportsTune::instance(), w);
    // The width is read now because the window no longer exists once closed, and the stored Left
    // is checked against it below.
    const int width = w->width(); // the window is gone once closed
    child<QPushButton>(w, "btnClose")->click();
    ASSERT_TRUE(waitUntil([] { return TfrmReportsTune::instance() == nullptr; }, 2000));
    // Closing without changes writes no reports ini, but the main ini still gets the report number
    // and the corrected position.
    EXPECT_FALSE(QFile::exists(paths::reportsIni()));
    EXPECT_EQ(mainIni().readString("Reports", "LastNumber"), "1");
    EXPECT_EQ(mainIni().readString("Reports", "Left"), QString::number(screen.width() - width));
}

TEST_F(ReportWindowsTest, SwitchingReportsStoresFirstAndEnterClosesAndStores)
{
    IniFile reportsIni(paths::reportsIni());
    // Report 2 is seeded with an adapter value of 40, out of range, and a sensor value that is not
    // a number; the checks below show how the window reads them.
    reportsIni.writeString("Report2", "Ad2", "40");
    reportsIni.writeString("Report2", "D4", "x");
    // Even with a stored LastNumber of 25, the window opens on report 1, as the assertion that
    // follows checks.
    mainIni().writeString("Reports", "LastNumber", "25");
    TfrmReportsTune::open(nullptr);
    TfrmReportsTune *w = TfrmReportsTune::instance();
    ASSERT_EQ(w->currentNumber(), 1);
    child<QLineEdit>(w, "edTitle")->setText("Walls");
    // Switching to report 2 stores report 1 first: its typed title and the default ChBox1 are on
    // disk before report 2 loads.
    child<QComboBox>(w, "cbReportNumber")->setCurrentIndex(1);
    EXPECT_EQ(reportsIni.readString("Report1", "Title"), "Walls");
    EXPECT_EQ(reportsIni.readString("Report1", "ChBox1"), "Yes");
    // Report 2 shows no adapter where Ad2 is out of range, and sensor 1 for "x".
    EXPECT_EQ(child<QComboBox>(w, "cbAdapter2")->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(w, "cbSensor4")->currentIndex(), 0);
    // Loading a report from the file does not count as a change.
    EXPECT_FALSE(w->modified());

    child<QComboBox>(w, "cbReportNumber")->setCurrentIndex(2);
    child<QCheckBox>(w, "cbVisible")->setChecked(true);
    // Releasing Return on a checkbox closes the window and stores the current report, report 3,
    // which was only switched to and ticked.
    QTest::keyRelease(child<QCheckBox>(w, "cbVisible"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return TfrmReportsTune::instance() == nullptr; }, 2000));
    EXPECT_EQ(reportsIni.readString("Report3", "Visible"), "Yes");
    EXPECT_EQ(reportsIni.readString("Report3", "Title"), QString::fromUtf8("Report №3"));
    // A stored report writes a full section of 33 keys.
    EXPECT_EQ(reportsIni.readSection("Report3").size(), 33);
    // Report 2 was shown, not changed: nothing of it was rewritten.
    EXPECT_EQ(reportsIni.readSection("Report2"), (QStringList{"Ad2", "D4"}));
    EXPECT_EQ(reportsIni.readString("Report2", "Ad2"), "40");
    EXPECT_EQ(mainIni().readString("Reports", "LastNumber"), "3");
}

TEST_F(ReportWindowsTest, MenuItemsFollowTheFile)
{
    IniFile reportsIni(paths::reportsIni());
    // Only "Yes" counts as visible; report 3's "Y" leaves its menu item hidden.
    reportsIni.writeString("Report2", "Visible", "Yes");
    reportsIni.writeString("Report3", "Visible", "Y");
    QList<QAction *> items;
    QObject owner;
    // Twenty actions are handed to refreshReportMenu; owner deletes them when the test ends.
    for (int i = 0; i < 20; ++i)
        items << new QAction(&owner);
    refreshReportMenu(items);
    EXPECT_TRUE(items[1]->isVisible());
    // With no title in the file, the item shows the default numbered title.
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("Report №2"));
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_FALSE(items[2]->isVisible());
    reportsIni.writeString("Report2", "Title", "Walls");
    refreshReportMenu(items);
    EXPECT_EQ(items[1]->text(), "Walls");
}

class ReportPreviewTest : public ReportWindowsTest
{
protected:
    // A process of `readings` readings shown in a table, and report 1 on adapter 1's sensors 1 and 2.
    void show(int readings)
    {
        // Kept in a member, so the process files it writes stay in place for the whole test.
        big = std::make_unique<ReportFixture>(readings);
        // The report reads the table shown here, not the fixture's cells.
        table.StringGrid1Fill(big->ini);
        IniFile reportsIni(paths::reportsIni());
        reportsIni.writeString("Report1", "ChBox1", "Yes");
        reportsIni.writeString("Report1", "ChBox2", "Yes");
        // With ChBox1 and ChBox2 on, D2 gives slot 2 sensor 2.
        reportsIni.writeString("Report1", "D2", "2");
    }
    std::unique_ptr<ReportFixture> big;
    measure::DataTable table;
};

TEST_F(ReportPreviewTest, BuildingOpensThePreviewOrSaysThereIsNoData)
{
    // The table has not been filled yet, so the build opens no preview and asks one message
    // instead.
    buildReport(1, table, QString(), nullptr); // no process shown
    EXPECT_EQ(ReportPreview::current(), nullptr);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "The selected process has no data for this report");
    EXPECT_EQ(statuses.value(0), "Building a Report");

    show(120);
    buildReport(1, table, "comment", nullptr);
    ReportPreview *p = ReportPreview::current();
    ASSERT_NE(p, nullptr);
    // 120 readings: 51 rows on the first page, 53 on the second, and the last 16 on a third.
    EXPECT_EQ(p->pageCount(), 3); // 51 + 53 + 16
    // The view lays out its pages after the build returns, so the test polls for up to five
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return p->view()->pageCount() == 3; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return p->view()->zoomMode() == QPrintPreviewWidget::CustomZoom; }, 5000));
    // Resizing would change a fit-to-width or fit-to-page zoom; the factor stays at 1.0, so the
    // zoom is fixed.
    p->resize(p->width() + 100, p->height() - 100); // a fitting zoom would change with the size
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(p->view()->zoomFactor(), 1.0);

    // A second build replaces the first preview.
    QPointer<ReportPreview> first = p;
    buildReport(1, table, QString(), nullptr);
    // The QPointer goes null once the first preview is deleted.
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(ReportPreview::current(), nullptr);
}

TEST_F(ReportPreviewTest, LargeReportPreviewsAWindowPrintsEveryPageAndFinds)
{
    show(11000); // 51 + 206 × 53 + 31: 208 pages
    buildReport(1, table, QString(), nullptr);
    ReportPreview *p = ReportPreview::current();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->pageCount(), 208);
    // 208 pages are counted, but the view holds a window of at most 200 of them.
    ASSERT_TRUE(waitUntil([&] { return p->view()->pageCount() == 200; }, 20000));
    EXPECT_EQ(child<QLabel>(p, "lblPages")->text().simplified(), QString::fromUtf8("Pages 1–200 of 208"));

    // Find runs on a worker thread; its answer arrives as a signal.
    std::vector<bool> found;
    QObject::connect(p, &ReportPreview::findFinished, [&](bool hit) { found.push_back(hit); });
    // Checks that the search starts, that a second search is refused while one runs, and then
    // waits for findFinished; the result is true only if that signal reported a hit.
    const auto find = [&](const QString &text) {
        const size_t before = found.size();
        EXPECT_TRUE(p->find(text));
        EXPECT_TRUE(p->finding());
        EXPECT_FALSE(p->find(text)) << "one search at a time";
        return waitUntil([&] { return found.size() > before; }, 20000) && found.back();
    };
    // The next day begins at reading 3420 (14:30 + 9.5 h), on page 1 + (3420 − 51) / 53 = 64.
    ASSERT_TRUE(find("6.3.2023"));
    EXPECT_EQ(p->mark().row, 3420);
    EXPECT_EQ(p->mark().column, 0);
    EXPECT_EQ(p->currentPage(), 64);
    // A repeated search starts after the current mark, so it finds the next reading, 3421.
    ASSERT_TRUE(find("6.3.2023"));
    EXPECT_EQ(p->mark().row, 3421);
    // A miss also sends findFinished, so three searches give three answers.
    EXPECT_FALSE(find("nowhere"));
    EXPECT_EQ(found.size(), 3u);
    // Said in a box over the preview, not in the main window's status bar behind it.
    auto *notFound = child<QMessageBox>(p, "dlgTextNotFound");
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->parentWidget(), p);
    EXPECT_EQ(notFound->text(), "Text not found");
    EXPECT_TRUE(notFound->isVisible());
    EXPECT_FALSE(statuses.contains("Text not found"));
    notFound->close();

    // Starting the window at page 201 leaves 208 − 200 = 8 pages in the view.
    p->showWindow(200);
    EXPECT_EQ(p->view()->pageCount(), 8);
    EXPECT_EQ(child<QLabel>(p, "lblPages")->text().simplified(), QString::fromUtf8("Pages 201–208 of 208"));

    // Printing paints every page, not the previewed window.
    QPrinter *printer = p->printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fx.dir.file("printed.pdf"));
    // pdfinfo must be on the PATH; if it does not start, its output is empty and the page check
    // fails.
    p->view()->print();
    QProcess info;
    info.start("pdfinfo", {fx.dir.file("printed.pdf")});
    info.waitForFinished(30000);
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+208\\n")));
}

TEST_F(ReportPreviewTest, RangeAndStepNarrowTheRowsAndExportFollows)
{
    show(120);
    buildReport(1, table, QString(), nullptr);
    ReportPreview *p = ReportPreview::current();
    ASSERT_NE(p, nullptr);
    auto *every = child<QSpinBox>(p, "edEvery");
    // Every tenth of 120 readings leaves 12 rows.
    every->setValue(10);
    Q_EMIT every->editingFinished();
    EXPECT_EQ(p->rowCount(), 12);
    auto *from = child<QDateTimeEdit>(p, "edFrom");
    // 14:35 is 300 s after the 14:30 start, which at 10 s per reading is reading 30.
    from->setDateTime(QDateTime(QDate(2023, 3, 5), QTime(14, 35, 0))); // reading 30
    Q_EMIT from->editingFinished();
    // Readings 30 to 110 in steps of 10, on one page.
    EXPECT_EQ(p->rowCount(), 9); // 30, 40, ... 110
    EXPECT_EQ(p->pageCount(), 1);

    const QString file = fx.dir.file("narrow.csv");
    prompter.fileAnswers.push_back(file);
    QStringList results;
    QObject::connect(p, &ReportPreview::exportFinished, [&](int, const QString &m) { results << m; });
    // The export runs in the background and reports its end through exportFinished, so the test
    // waits for the message.
    p->startExport(reports::ExportFormat::Csv);
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }, 10000));
    EXPECT_EQ(results[0], "The report is saved to the file \"" + file + "\"");
    EXPECT_EQ(statuses.last(), results[0]);
    const QList<QByteArray> lines = fx.dir.read("narrow.csv").split('\n');
    ASSERT_EQ(lines.size(), 11); // heading, nine rows, the empty rest after the last CR LF
    EXPECT_TRUE(lines[1].startsWith("5.3.2023;14:35:00;")) << lines[1].constData();
    // Row 9 is reading 110: 14:30 + 1100 s = 14:48:20.
    EXPECT_TRUE(lines[9].startsWith("5.3.2023;14:48:20;")) << lines[9].constData();
    // The folder of the file is stored for the next export dialog.
    EXPECT_EQ(IniFile(paths::mainIni()).readString("Reports", "LastExportPath"), QFileInfo(file).absolutePath());
}

TEST_F(ReportPreviewTest, ExportStoppedByItsCancelOrByClosingThePreviewLeavesNoFile)
{
    show(11000); // 208 pages of PDF: far from written when stopped
    buildReport(1, table, QString(), nullptr);
    QPointer<ReportPreview> p = ReportPreview::current();
    ASSERT_NE(p, nullptr);
    const QString file = fx.dir.file("long.pdf");
    std::vector<int> ended;
    QObject::connect(p, &ReportPreview::exportFinished, [&](int status, const QString &) { ended.push_back(status); });

    prompter.fileAnswers.push_back(file);
    p->startExport(reports::ExportFormat::Pdf);
    // The export is still running right after the call.
    ASSERT_TRUE(p->exporting());
    QPointer<QProgressDialog> progress = child<QProgressDialog>(p, "dlgExportProgress");
    ASSERT_NE(progress, nullptr);
    // Emitting canceled has the same effect as pressing the dialog's cancel button.
    Q_EMIT progress->canceled();
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }, 30000));
    EXPECT_EQ(ended, std::vector<int>{int(reports::ExportResult::Cancelled)});
    EXPECT_FALSE(p->exporting());
    EXPECT_TRUE(waitUntil([&] { return progress.isNull(); }, 5000)) << "the progress window stayed";
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(QFile::exists(file));
    // Neither the file nor its .part file is left behind.
    EXPECT_FALSE(QFile::exists(file + ".part"));

    // Closed mid-export: the export stops and nothing is said for the preview that is gone.
    prompter.fileAnswers.push_back(file);
    p->startExport(reports::ExportFormat::Pdf);
    ASSERT_TRUE(p->exporting());
    // Closing the preview stops its running export.
    p->close();
    ASSERT_TRUE(waitUntil([&] { return p.isNull(); }, 30000));
    QCoreApplication::processEvents();
    // The second export reports nothing: exportFinished still has only the cancel from before.
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + ".part"));
}

TEST_F(ReportPreviewTest, ExportMenuOffersEveryFormatAndAFileOfAnotherListedTypeIsWrittenInIt)
{
    show(12);
    buildReport(1, table, QString(), nullptr);
    ReportPreview *p = ReportPreview::current();
    ASSERT_NE(p, nullptr);
    QStringList offered;
    for (const char *name : {"AExportXLSX", "AExportXLS", "AExportODS", "AExportPDF", "AExportHTML", "AExportRTF",
                             "AExportODT", "AExportTXT", "AExportCSV"}) {
        auto *a = p->findChild<QAction *>(name);
        ASSERT_NE(a, nullptr) << name;
        offered << a->text();
    }
    EXPECT_EQ(offered, QStringList({"Excel workbook (*.xlsx)...", "Excel 97 workbook (*.xls)...", "OpenDocument spreadsheet (*.ods)...",
                                    "PDF (*.pdf)...", "HTML (*.html)...", "RTF (*.rtf)...", "OpenDocument text (*.odt)...",
                                    "Plain text (*.txt)...", "CSV (semicolon-separated values) (*.csv)..."}));

    // Chosen from the menu as Excel 97, saved under the type list's OpenDocument name.
    QStringList results;
    QObject::connect(p, &ReportPreview::exportFinished, [&](int, const QString &m) { results << m; });
    const QString file = fx.dir.file("chosen.ods");
    prompter.fileAnswers.push_back(file);
    // The action says Excel 97, but the chosen name ends in .ods, and the file is written as an
    // OpenDocument spreadsheet, which the check finds by its media type text.
    p->findChild<QAction *>("AExportXLS")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }, 10000));
    EXPECT_EQ(results[0], "The report is saved to the file \"" + file + "\"");
    EXPECT_TRUE(fx.dir.read("chosen.ods").contains("application/vnd.oasis.opendocument.spreadsheet"));
}

} // namespace
