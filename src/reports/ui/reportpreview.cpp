/*
 * Shows a report snapshot in a print preview window, lets the user narrow its rows by time and by
 * every Nth row, search its text and export it, and also builds the snapshot from the table and
 * fills the report menu. Data goes snapshot → ReportRows (filtered by m_range) → ReportPages (laid
 * out for the paper size) → painted page by page into the preview or onto a printer. A range
 * change rebuilds the rows and then the pages, while a paper change rebuilds only the pages. The
 * preview shows one window of kWindowPages pages at a time, and m_windowStart always sits on a
 * window boundary. Find and export go through Job::start with a finish callback, and only one of
 * each may be running at once.
 */
#include "reportpreview.h"

#include "base/failuretexts.h"
#include "base/datetime.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/programsettings.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "measure/ui/datatable.h"
#include "reports/exportrun.h"
#include "reports/exports.h"
#include "reports/findrun.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsView>
#include <QScrollBar>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The single open preview; open deletes it before making another, and the QPointer turns null once
// the window, deleted on close, is gone.
QPointer<ReportPreview> s_current;


// Turns a day count from dt::decode into a QDateTime to the second, for the range edits.
QDateTime toDateTime(double days)
{
    const dt::Parts p = dt::decode(days);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

// Inverse of toDateTime; a moment dt::encode rejects becomes 0.
double toDays(const QDateTime &t)
{
    return dt::encode(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                      t.time().second())
        .value_or(0);
}

// Every format in the file type list, the one chosen from the menu first.
QString formatFilter(reports::ExportFormat chosen)
{
    // The chosen format leads, then every other one, as title and pattern pairs joined by '|',
    // e.g. "Title A|*.a|Title B|*.b".
    QStringList filter{reports::formatTitle(chosen), QStringLiteral("*.") + reports::extension(chosen)};
    for (const reports::ExportFormat f : reports::kExportFormats)
        if (f != chosen)
            filter << reports::formatTitle(f) << QStringLiteral("*.") + reports::extension(f);
    return filter.join(QLatin1Char('|'));
}

// The progress window of a job (an export, a find): its bar follows the job and its Cancel
// cancels it. The job's finish closes it with closeProgress.
QPointer<QProgressDialog> followJob(QWidget *owner, Job *job, const QString &text, const QString &name)
{
    // The bar always runs 0–1000, so jobs of any size map onto per-mille steps.
    auto *progress = new QProgressDialog(text, tr2("Отмена", "Cancel"), 0, 1000, owner);
    progress->setObjectName(name);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // The window appears only if the job lasts over 300 ms.
    progress->setMinimumDuration(300);
    // Neither reset nor close at the maximum: only closeProgress closes it, after the job's
    // finish.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    QObject::connect(progress, &QProgressDialog::canceled, job, &Job::cancel);
    QObject::connect(job, &Job::progress, progress, [progress](qint64 done, qint64 total) {
        // A zero total is skipped to avoid dividing by zero; done 3 of total 8 gives 3*1000/8 =
        // 375.
        if (total > 0)
            progress->setValue(int(std::clamp<qint64>(done, 0, total) * 1000 / total));
    });
    return progress;
}

void closeProgress(QProgressDialog *progress)
{
    // Null when the user already closed the window, since WA_DeleteOnClose destroys it and the
    // QPointer clears.
    if (!progress)
        return;
    // Closing the window says Cancel: not to the finished job.
    QObject::disconnect(progress, &QProgressDialog::canceled, nullptr, nullptr);
    // Closing also deletes it, through WA_DeleteOnClose.
    progress->close();
}

} // namespace

// Any preview already open is deleted first, so a new report always replaces the old one.
ReportPreview *ReportPreview::open(const reports::ReportSnapshot &snapshot, QWidget *parent)
{
    if (s_current)
        delete s_current.data();
    s_current = new ReportPreview(snapshot, parent);
    s_current->show();
    return s_current;
}

ReportPreview *ReportPreview::current() { return s_current.data(); }

ReportPreview::ReportPreview(const reports::ReportSnapshot &snapshot, QWidget *parent)
    : QPrintPreviewDialog(parent), m_snapshot(snapshot)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmReportPreview"));
    // Rows must exist before relayout below, which sizes the pages from m_rows->count().
    m_rows = std::make_unique<reports::ReportRows>(m_snapshot, m_range);
    QPrinter *p = printer();
    p->setFullPage(true);
    p->setPageSize(QPageSize(QPageSize::A4));
    // Orientation follows the report's column count through reports::layoutFor.
    p->setPageOrientation(reports::layoutFor(int(m_snapshot.columns.size())).landscape ? QPageLayout::Landscape
                                                                                       : QPageLayout::Portrait);
    // Full page with zero margins: the page layout uses the whole sheet, measured in millimetres.
    p->setPageMargins(QMarginsF(0, 0, 0, 0));
    p->setDocName(m_snapshot.title);
    p->setCreator(QStringLiteral("Zarvo-3.2"));
    relayout(p->pageLayout().fullRect(QPageLayout::Millimeter).size());
    // The dialog's inner preview widget; it may be null, so every use below checks it.
    m_view = findChild<QPrintPreviewWidget *>();
    connect(this, &QPrintPreviewDialog::paintRequested, this, &ReportPreview::paintRequested);
    buildTools();
    setTexts();
    updateWindowLabel();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    // At most 1000×900 and never larger than the screen's free area, with 1024×768 assumed when
    // there is no screen.
    resize(std::min(1000, room.width()), std::min(900, room.height()));
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::buildTools()
{
    // Export and find join the dialog's own toolbar when there is one; paging and range controls
    // always go on m_tools, added under the dialog's layout.
    QToolBar *dialogTools = findChild<QToolBar *>();
    m_tools = new QToolBar(this);
    m_tools->setObjectName(QStringLiteral("ReportTools"));
    if (layout())
        layout()->addWidget(m_tools);
    QToolBar *bar = dialogTools ? dialogTools : m_tools;

    bar->addSeparator();
    auto *exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("btnExport"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(exportButton);
    // One menu action per export format, named AExport plus the upper-case extension; their texts
    // come from setTexts.
    for (const reports::ExportFormat f : reports::kExportFormats) {
        QAction *a = menu->addAction(QString());
        a->setObjectName(QStringLiteral("AExport") + reports::extension(f).toUpper());
        connect(a, &QAction::triggered, this, [this, f] { startExport(f); });
        m_exportActions.push_back({a, f});
    }
    exportButton->setMenu(menu);
    m_export = bar->addWidget(exportButton);

    m_findText = new QLineEdit(bar);
    m_findText->setObjectName(QStringLiteral("edFind"));
    m_findText->setMaximumWidth(140);
    bar->addWidget(m_findText);
    m_find = bar->addAction(QString());
    m_find->setObjectName(QStringLiteral("AFind"));
    m_find->setShortcut(QKeySequence::Find);
    m_find->setShortcutContext(Qt::WindowShortcut);
    // Find with an empty field only moves focus there, so Ctrl+F reaches the field first.
    connect(m_find, &QAction::triggered, this, [this] {
        if (m_findText->text().isEmpty())
            m_findText->setFocus();
        else
            find(m_findText->text());
    });
    // Enter in the field runs the same action as the button.
    connect(m_findText, &QLineEdit::returnPressed, m_find, &QAction::trigger);

    m_prevWindow = m_tools->addAction(QStringLiteral("<< 200"));
    m_prevWindow->setObjectName(QStringLiteral("APrevPages"));
    // showWindow clamps the result, so stepping past either end lands on the first or last window.
    connect(m_prevWindow, &QAction::triggered, this, [this] { showWindow(m_windowStart - kWindowPages); });
    m_windowLabel = new QLabel(m_tools);
    m_windowLabel->setObjectName(QStringLiteral("lblPages"));
    m_tools->addWidget(m_windowLabel);
    m_nextWindow = m_tools->addAction(QStringLiteral("200 >>"));
    m_nextWindow->setObjectName(QStringLiteral("ANextPages"));
    connect(m_nextWindow, &QAction::triggered, this, [this] { showWindow(m_windowStart + kWindowPages); });
    m_tools->addSeparator();

    const QString format = QStringLiteral("d.M.yyyy HH:mm:ss");
    // The date edits start at and are bounded by the first and last row times of the current rows.
    const QDateTime first = toDateTime(m_rows->firstTime()), last = toDateTime(m_rows->lastTime());
    m_fromLabel = new QLabel(m_tools);
    m_tools->addWidget(m_fromLabel);
    m_from = new QDateTimeEdit(first, m_tools);
    m_from->setObjectName(QStringLiteral("edFrom"));
    m_toLabel = new QLabel(m_tools);
    m_to = new QDateTimeEdit(last, m_tools);
    m_to->setObjectName(QStringLiteral("edTo"));
    for (QDateTimeEdit *e : {m_from, m_to}) {
        e->setDisplayFormat(format);
        e->setDateTimeRange(first, last);
        // editingFinished rather than every change, so the rows are rebuilt once per finished
        // edit.
        connect(e, &QDateTimeEdit::editingFinished, this, &ReportPreview::rangeEdited);
    }
    m_tools->addWidget(m_from);
    m_tools->addWidget(m_toLabel);
    m_tools->addWidget(m_to);
    m_everyLabel = new QLabel(m_tools);
    m_tools->addWidget(m_everyLabel);
    m_every = new QSpinBox(m_tools);
    m_every->setObjectName(QStringLiteral("edEvery"));
    // Every Nth starts at 1, meaning every row.
    m_every->setRange(1, 1000000000);
    connect(m_every, &QSpinBox::editingFinished, this, &ReportPreview::rangeEdited);
    m_tools->addWidget(m_every);
}

// Puts every visible text in one place, with tr2 picking the language.
void ReportPreview::setTexts()
{
    setWindowTitle(m_snapshot.title);
    if (auto *button = qobject_cast<QToolButton *>(findChild<QToolButton *>(QStringLiteral("btnExport"))))
        button->setText(tr2("Экспорт", "Export"));
    for (const auto &[action, format] : m_exportActions)
        action->setText(reports::formatTitle(format) + QStringLiteral("..."));
    m_find->setText(tr2("Найти", "Find"));
    m_findText->setPlaceholderText(tr2("Текст", "Text"));
    m_prevWindow->setToolTip(tr2("Предыдущие 200 страниц", "Previous 200 pages"));
    m_nextWindow->setToolTip(tr2("Следующие 200 страниц", "Next 200 pages"));
    m_fromLabel->setText(tr2(" С ", " From "));
    m_toLabel->setText(tr2(" По ", " To "));
    m_everyLabel->setText(tr2(" Каждое N-е ", " Every Nth "));
}

void ReportPreview::showEvent(QShowEvent *event)
{
    QPrintPreviewDialog::showEvent(event);
    // At 100 % through the dialog's own zoom box, once it has fitted the page as it does on
    // opening, so its fit buttons and zoom text agree with what is shown.
    QTimer::singleShot(0, this, [this] {
        auto *zoom = findChild<QComboBox *>();
        // When the zoom box lacks a "100%" entry, the zoom is set on the view directly.
        const int hundred = zoom ? zoom->findText(QStringLiteral("100%")) : -1;
        if (hundred >= 0)
            zoom->setCurrentIndex(hundred);
        else if (m_view)
            m_view->setZoomFactor(1.0);
        // The first page from its top, where the title is.
        if (auto *view = m_view ? m_view->findChild<QGraphicsView *>() : nullptr)
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    });
}

// Keeps the window on a boundary that still exists: with kWindowPages 200, start 400 and 250 pages
// give min(400, 249) = 249, then 249/200*200 = 200. With no pages the min is −1, which integer
// division turns into 0.
void ReportPreview::relayout(const QSizeF &paperMm)
{
    m_paperMm = paperMm;
    m_pages = std::make_unique<reports::ReportPages>(m_snapshot, m_rows->count(), paperMm);
    m_windowStart = std::min(m_windowStart, m_pages->pageCount() - 1) / kWindowPages * kWindowPages;
}

// The last window may be shorter than kWindowPages.
int ReportPreview::windowPages() const { return std::min(kWindowPages, pageCount() - m_windowStart); }

// The view counts from 1 within the window; this gives a 0-based page over the whole report,
// taking page 1 when there is no view.
int ReportPreview::currentPage() const { return m_windowStart + (m_view ? m_view->currentPage() : 1) - 1; }

void ReportPreview::updateWindowLabel()
{
    // E.g. " Pages 201–400 of 950 ".
    m_windowLabel->setText(tr2(" Страницы ", " Pages ") + QString::number(m_windowStart + 1) + QChar(0x2013)
                           + QString::number(m_windowStart + windowPages()) + tr2(" из ", " of ")
                           + QString::number(pageCount()) + QLatin1Char(' '));
    m_prevWindow->setEnabled(m_windowStart > 0);
    // Next is enabled only when a later window begins before the last page.
    m_nextWindow->setEnabled(m_windowStart + kWindowPages < pageCount());
}

void ReportPreview::showWindow(int firstPage)
{
    // Any page is accepted and rounded down to the start of its window, so a found page maps onto
    // its window.
    firstPage = std::clamp(firstPage, 0, std::max(0, pageCount() - 1)) / kWindowPages * kWindowPages;
    m_windowStart = firstPage;
    // updatePreview makes the dialog emit paintRequested again for the new window.
    if (m_view)
        m_view->updatePreview();
    updateWindowLabel();
}

// Called both for the preview, whose paint engine is Picture, and for real printing, which goes
// through printPages over the whole report.
void ReportPreview::paintRequested(QPrinter *printer)
{
    guarded(failureText("Form1::frxReportGetValue"), [&] {
        const QSizeF paper = printer->pageLayout().fullRect(QPageLayout::Millimeter).size();
        // A paper change made in the dialog's page setup lays the pages out again before painting.
        if (paper != m_paperMm)
            relayout(paper);
        QPainter painter;
        if (!painter.begin(printer))
            return;
        const QRectF paperRect(QPointF(0, 0), printer->paperRect(QPrinter::DevicePixel).size());
        if (painter.paintEngine()->type() == QPaintEngine::Picture) {
            // The preview opens with its first pages at once; the rest of the window follows
            // in a second painting right after, once those are shown.
            const int pages = m_opened ? windowPages() : std::min(windowPages(), kFirstPaintPages);
            for (int i = 0; i < pages; ++i) {
                if (i > 0)
                    printer->newPage();
                // m_mark highlights the cell the last search found.
                m_pages->paint(painter, paperRect, m_windowStart + i, *m_rows, m_mark);
            }
            painter.end();
            updateWindowLabel();
            if (!m_opened) {
                m_opened = true;
                // A follow-up painting is queued only if the first one left pages out.
                if (pages < windowPages())
                    QTimer::singleShot(0, this, [this] {
                        if (m_view)
                            m_view->updatePreview();
                    });
            }
            return;
        }
        printPages(printer, painter, paperRect);
    });
}

void ReportPreview::printPages(QPrinter *printer, QPainter &painter, const QRectF &paper)
{
    // The printer's 1-based ranges become 0-based inclusive ones clipped to the report: 3–5 gives
    // (2, 4). A range starting past the end gives from > to and adds no pages.
    std::vector<std::pair<int, int>> ranges; // 0-based, inclusive
    if (printer->printRange() == QPrinter::PageRange) {
        for (const QPageRanges::Range &r : printer->pageRanges().toRangeList())
            ranges.emplace_back(std::max(1, r.from) - 1, std::min(pageCount(), r.to) - 1);
    } else {
        ranges.emplace_back(0, pageCount() - 1);
    }
    int total = 0;
    for (const auto &[from, to] : ranges)
        total += std::max(0, to - from + 1);
    // The bar counts pages to print; max(0, …) above drops empty ranges from the total.
    QProgressDialog progress(tr2("Печать отчета...", "Printing the report..."), tr2("Отмена", "Cancel"), 0, total, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    int done = 0;
    bool first = true;
    for (const auto &[from, to] : ranges) {
        for (int page = from; page <= to; ++page) {
            // Cancel aborts the printer job rather than leaving a partial print.
            if (progress.wasCanceled()) {
                printer->abort();
                return;
            }
            // newPage only between pages, never before the first.
            if (!first)
                printer->newPage();
            first = false;
            // Printed without the search mark.
            m_pages->paint(painter, paper, page, *m_rows);
            progress.setValue(++done);
        }
    }
    painter.end();
}

// Nothing is rebuilt unless from, to or every actually changed.
void ReportPreview::rangeEdited()
{
    reports::RowRange range;
    range.from = toDays(m_from->dateTime());
    range.to = toDays(m_to->dateTime());
    range.every = m_every->value();
    if (range.from == m_range.from && range.to == m_range.to && range.every == m_range.every)
        return;
    setRange(range);
}

// New rows change row numbers, so the old mark is dropped and the view returns to the first window
// before the pages are laid out.
void ReportPreview::setRange(const reports::RowRange &range)
{
    m_range = range;
    m_rows = std::make_unique<reports::ReportRows>(m_snapshot, m_range);
    m_mark = {};
    m_windowStart = 0;
    relayout(m_paperMm);
    if (m_view)
        m_view->updatePreview();
    updateWindowLabel();
}

// Returns false for empty text, missing pages or a search already running; otherwise it starts
// one.
bool ReportPreview::find(const QString &text)
{
    if (text.isEmpty() || !m_pages || m_findJob)
        return false;
    // The search starts at the current page's first row, or just after the last mark when that
    // mark lies on this page, so repeated Finds move onward.
    const int page = std::clamp(currentPage(), 0, pageCount() - 1);
    reports::CellMark from{m_pages->firstRow(page), 0};
    if (m_mark.row >= from.row && m_pages->pageOfRow(m_mark.row) == page)
        from = {m_mark.row, m_mark.column + 1};
    // Shared so the finish callback can reach the progress window, which is created only after
    // Job::start returns and filled in below.
    auto progress = std::make_shared<QPointer<QProgressDialog>>();
    m_findJob = Job::start(
        this,
        [snapshot = m_snapshot, range = m_range, text, from](JobControl &c) {
            return reports::findInSnapshot(snapshot, range, text, from, c);
        },
        [this, progress](const std::optional<reports::CellMark> &found) {
            // Read before m_findJob is cleared.
            const bool cancelled = m_findJob && m_findJob->cancelled();
            m_findJob = nullptr;
            closeProgress(*progress);
            if (found) {
                m_mark = *found;
                const int foundPage = m_pages->pageOfRow(found->row);
                showWindow(foundPage);
                if (m_view)
                    m_view->setCurrentPage(foundPage - m_windowStart + 1);
            } else if (!cancelled) {
                // Said over the preview, where the user looks: the main window's status bar lies
                // behind it. Not modal to the program: the search may end while the user is elsewhere.
                auto *box = new QMessageBox(QMessageBox::Information, appTitle(), tr2("Текст не найден", "Text not found"),
                                            QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("dlgTextNotFound"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            }
            // Emitted for every ending, found or not, cancelled or not.
            Q_EMIT findFinished(found.has_value());
        });
    *progress = followJob(this, m_findJob, tr2("Поиск...", "Finding..."), QStringLiteral("dlgFindProgress"));
    return true;
}

bool ReportPreview::finding() const { return m_findJob != nullptr; }

bool ReportPreview::exporting() const { return m_exportJob != nullptr; }

// Ignored while an export is running; the job's finish clears m_exportJob.
void ReportPreview::startExport(reports::ExportFormat format)
{
    guarded(failureText("Form1::itmReportClick"), [&] {
        if (m_exportJob)
            return;
        IniFile main(paths::mainIni());
        QString folder = settings::get(main, settings::program::ReportExportPath);
        // A stored folder that is empty or no longer exists falls back to the program folder.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = paths::programFolder();
        const QString ext = reports::extension(format);
        // The preset name comes from the report title plus the chosen format's extension.
        const QString preset = QDir(folder).filePath(reports::fileNameOfTitle(m_snapshot.title) + QLatin1Char('.') + ext);
        QString file = prompter().saveFileName(tr2("Экспорт отчета", "Export the report"), formatFilter(format), preset);
        if (file.isEmpty())
            return;
        // A name without an extension gets the chosen one.
        if (QFileInfo(file).suffix().isEmpty())
            file += QLatin1Char('.') + ext;
        // A file named for another type of the list is written in that type.
        format = reports::formatFromPath(file).value_or(format);
        // The folder chosen now becomes the next export's default.
        settings::set(main, settings::program::ReportExportPath, QFileInfo(file).absolutePath());

        auto progress = std::make_shared<QPointer<QProgressDialog>>();
        m_exportJob = Job::start(
            this,
            [snapshot = m_snapshot, range = m_range, format, file](JobControl &c) {
                return reports::exportSnapshot(snapshot, range, format, file, c);
            },
            [this, progress](const reports::ExportResult &r) {
                m_exportJob = nullptr;
                closeProgress(*progress);
                // Saved goes to the status bar and Failed to a message box; any other status only
                // reaches exportFinished.
                if (r.status == reports::ExportResult::Saved)
                    status::general(r.message);
                else if (r.status == reports::ExportResult::Failed)
                    prompter().ask(Prompter::Exclamation, r.message, Prompter::Ok, Prompter::Ok);
                Q_EMIT exportFinished(int(r.status), r.message);
            });
        *progress = followJob(this, m_exportJob, tr2("Экспорт отчета...", "Exporting the report..."),
                              QStringLiteral("dlgExportProgress"));
    });
}

// Sets menu texts and visibility from the report list in order; items beyond the list's entries
// are left as they are.
void refreshReportMenu(const QList<QAction *> &items)
{
    guarded(failureText("Form1::itmPrintClick"), [&] {
        const auto entries = reports::menuEntries(IniFile(paths::reportsIni()));
        for (int i = 0; i < items.size() && i < int(entries.size()); ++i) {
            items[i]->setText(entries[size_t(i)].caption);
            items[i]->setVisible(entries[size_t(i)].shown);
            items[i]->setEnabled(true);
        }
    });
}

void buildReport(int number, const measure::DataTable &table, const QString &comment, QWidget *parent)
{
    guarded(failureText("Form1::itmReportClick"), [&] {
        // Reads the report's description, views the table through a cell callback, and makes a
        // snapshot from them.
        const reports::ReportDescription d = reports::readForBuild(IniFile(paths::reportsIni()), number);
        const reports::TableCells cells{[&](int c, int r) { return table.cellText(c, r); }, table.columnCount(),
                                        table.rowCount()};
        const reports::ReportSnapshot s = reports::makeSnapshot(number, d, cells, table.shownPath(), comment);
        status::general(reports::buildingText());
        // A snapshot without columns gives a message instead of a preview.
        if (s.columns.empty()) {
            prompter().ask(Prompter::Exclamation, reports::noDataText(), Prompter::Ok, Prompter::Ok);
            return;
        }
        // Opening replaces any preview already shown.
        ReportPreview::open(s, parent);
    });
}
