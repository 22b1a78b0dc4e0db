// The report preview: Qt's print preview dialog (print, page setup, navigation, zoom) at
// 100 %, with our additions in its tool bars: export in nine formats on a job with progress
// and Cancel, Find on a job too, the From/To/Every range of the rows, and the window
// of at most 200 pages that the preview paints (the dialog keeps a picture of every page it
// shows, which for a million readings would take gigabytes). Printing paints every page, or
// the print dialog's range, one at a time with progress and Cancel.
// Building a report replaces the preview shown before. UI thread only.
#pragma once

#include "reports/reportdata.h"
#include "reports/reportpages.h"

#include <QPointer>
#include <QPrintPreviewDialog>
#include <memory>

namespace measure {
class DataTable;
}
class Job;
class QAction;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPrintPreviewWidget;
class QSpinBox;
class QToolBar;

namespace reports {
enum class ExportFormat;
}

class ReportPreview : public QPrintPreviewDialog
{
    Q_OBJECT
public:
    static constexpr int kWindowPages = 200;
    // Pages the preview paints first when it opens, before the rest of its window.
    static constexpr int kFirstPaintPages = 4;

    // The preview of a built report, replacing the one shown before.
    static ReportPreview *open(const reports::ReportSnapshot &snapshot, QWidget *parent);
    static ReportPreview *current();
    ~ReportPreview() override;

    int pageCount() const { return m_pages ? m_pages->pageCount() : 0; }
    int windowStart() const { return m_windowStart; }
    int windowPages() const;
    int rowCount() const { return m_rows ? m_rows->count() : 0; }
    QPrintPreviewWidget *view() const { return m_view; }
    reports::CellMark mark() const { return m_mark; }
    int currentPage() const; // 0-based over the whole report

    void setRange(const reports::RowRange &range);
    void showWindow(int firstPage);
    // Starts looking for the next cell containing text from the current page on, off the UI
    // thread with progress and Cancel; findFinished tells whether one was found (it is then
    // marked and its page shown). False when nothing was started (no text, a search running).
    bool find(const QString &text);
    bool finding() const;
    // Asks for a file name and starts the export; the result arrives in exportFinished.
    void startExport(reports::ExportFormat format);
    bool exporting() const;

Q_SIGNALS:
    void exportFinished(int status, const QString &message);
    void findFinished(bool found);

protected:
    void showEvent(QShowEvent *event) override;

private:
    ReportPreview(const reports::ReportSnapshot &snapshot, QWidget *parent);
    void setTexts();
    void buildTools();
    void paintRequested(QPrinter *printer);
    void printPages(QPrinter *printer, QPainter &painter, const QRectF &paper);
    void relayout(const QSizeF &paperMm);
    void updateWindowLabel();
    void rangeEdited();

    reports::ReportSnapshot m_snapshot;
    reports::RowRange m_range;
    std::unique_ptr<reports::ReportRows> m_rows;
    std::unique_ptr<reports::ReportPages> m_pages;
    QSizeF m_paperMm;
    int m_windowStart = 0;
    reports::CellMark m_mark;

    QPrintPreviewWidget *m_view = nullptr;
    QToolBar *m_tools = nullptr;
    std::vector<std::pair<QAction *, reports::ExportFormat>> m_exportActions;
    QAction *m_export = nullptr, *m_find = nullptr, *m_prevWindow = nullptr, *m_nextWindow = nullptr;
    QLineEdit *m_findText = nullptr;
    QLabel *m_windowLabel = nullptr, *m_fromLabel = nullptr, *m_toLabel = nullptr, *m_everyLabel = nullptr;
    QDateTimeEdit *m_from = nullptr, *m_to = nullptr;
    QSpinBox *m_every = nullptr;
    QPointer<Job> m_exportJob, m_findJob;
    bool m_opened = false; // the first pages painted
};

// The main window's report menu: captions and visibility from Reports.ini, read afresh.
void refreshReportMenu(const QList<QAction *> &items);
// Builds report `number` from the main window's table as it is now and opens its preview;
// the no-data message when none of its columns is in the table.
void buildReport(int number, const measure::DataTable &table, const QString &comment, QWidget *parent);
