// What the column graph and the graph set windows have in common: a chart with a print and
// a copy button beside it, a popup menu of named actions, printing, copying and saving the
// chart as a picture, the switches and the size kept in their section of the main settings
// file, the redraw on a refresh signal of their own (woken by the archive's events about the
// process), the reset of an axis end or of the whole view, and the cursor shared with the
// other graph windows of the same process. A fill from nothing (the first, or after the
// series changed) and the fill of a process replaced under the window (an import, a full
// re-read) read the process on a job, so a long process never stops the program; the window
// shows the read's progress, and closing it cancels the read. Each window deletes itself
// when closed. UI thread only.
#pragma once

#include "base/failuretexts.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/settingskey.h"
#include "charts/axisrules.h"
#include "charts/processcolumns.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QProgressBar;
class QToolButton;
class RefreshSignal;

namespace charts {

class ChartPlot;

class ChartWindow : public QWidget
{
    Q_OBJECT
public:
    // What differs between the windows in the shared parts.
    struct Setup
    {
        const char *objectName;
        const char *section;   // of the main settings file
        const char *imageName; // offered when the chart is saved as a picture
        bool storesPlace;      // the window's position is kept with its size
        failures::Handler formClose, sizeSave, redraw, mouseUp, print, clipboard, saveToFile;
    };
    struct NamedText
    {
        const char *name;
        TextPair text;
    };

    ~ChartWindow() override;

    // Another program changed the Data folder, perhaps the process of an open window (the
    // folder cannot say what): each reads on to what its process's parameters count now.
    static void followFolderChange();

    void APrintExecute();
    void AClipboardExecute();
    void ASaveToFileExecute();

    // Read by tests and benchmarks.
    ChartPlot *plot() const { return Chart1; }
    QAction *action(const QString &name) const;
    QMenu *popupMenu() const { return PopupMenu1; }
    RefreshSignal *refreshSignal() const { return m_signal; }
    QToolButton *printButton() const { return BitBtnPrint; }
    QToolButton *copyButton() const { return BitBtnCopy; }
    QString iniPath() const { return m_iniPath; }
    int fillCount() const { return m_fills; }
    // The read of a fill from nothing while it runs, and its progress bar (shown only then).
    Job *fillJob() const { return m_fillJob.data(); }
    QProgressBar *fillProgress() const { return m_fillProgress; }

Q_SIGNALS:
    void filled(); // after every fill of the refresh poll (a read on a job: once it is shown)

protected:
    ChartWindow(QWidget *mainWindow, const QString &iniPath, const Setup &setup);

    // The open windows of one kind, oldest first.
    template <typename W>
    static QList<W *> openOf()
    {
        QList<W *> out;
        for (const QPointer<ChartWindow> &w : s_open)
            if (auto *mine = qobject_cast<W *>(w.data()))
                out << mine;
        return out;
    }

    // The plot and its two buttons.
    void createChart();
    // The window's actions, by object name, texts set by setActionTexts.
    void createActions(const NamedText *texts, int count);
    void setActionTexts(const NamedText *texts, int count);
    // The size kept in the section (clamped to the screen) and whether it was maximised.
    void restoreSize();
    void restoreMaximized();
    bool readSwitch(const settings::YesNo &key) const;
    void writeSwitch(const settings::YesNo &key, bool on);
    // A switch action: stores the checked state under key, then apply(on).
    void switchAction(failures::Handler handler, const char *action, const settings::YesNo &key,
                      const std::function<void(bool)> &apply);
    // The window's refresh signal, raised so that the first poll plots the readings; the main
    // status bar's panel 0 is emptied.
    void createSignal();
    // Once the window is made: it counts among the open ones, sizes and moves are stored from
    // now on, and the redraw poll starts at once.
    void startPolling();
    // Tells the other graph windows of the process the time under the mouse (nothing: the
    // mouse left the plot).
    void publishCursor(std::optional<double> x);
    QString section() const;

    // The chart's own part of a fill of the redraw poll: the readings up to rowsEnd, which a
    // commit made count, or (nothing) whatever the process holds now.
    virtual void fill(std::optional<qint64> rowsEnd) = 0;
    // The columns to read from the start; the window reads them on a job and hands them to
    // takeColumns before the fill when the chart has read nothing of its series yet, or its
    // next read would start again (columnsShown tells).
    virtual std::optional<ColumnsRequest> readRequest() const = 0;
    virtual void takeColumns(ProcessColumns &&columns) = 0;
    // What the chart has read of the process.
    virtual const ProcessColumns &columnsShown() const = 0;
    // Cancels a read on a job (the series are about to change); its columns are dropped.
    void dropFillJob();
    // Positions the children for the window's size.
    virtual void layoutWindow() = 0;
    // The same after a resize (a window may report its failure on its own).
    virtual void layoutOnResize() { layoutWindow(); }
    // The text over the chart when it is printed, copied or saved.
    virtual QString chartTitle() const = 0;
    // Resets one end of an axis to follow the readings; false when there is nothing to reset.
    virtual bool resetAxisEnd(DragMode end) = 0;
    // After an end or the view was reset, before the replot.
    virtual void afterReset() {}
    // Another graph window of the same process shows time x.
    virtual void followCursor(std::optional<double> x) = 0;
    // On closing, after the poll stopped and the signal went.
    virtual void closing() {}

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

    ChartPlot *Chart1 = nullptr;
    QToolButton *BitBtnPrint = nullptr;
    QToolButton *BitBtnCopy = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QTimer TimerRedraw;
    QTimer TimerSizeSave;
    RefreshSignal *m_signal = nullptr;

    // The size (and the place, where kept) into the section now.
    void saveGeometry();

private:
    void TimerRedrawTimer();
    void readOnJob(const ColumnsRequest &request);
    void placeFillProgress();
    void fillEnded();
    void endReset(DragMode end);
    void viewReset();
    void linkedCursor(QObject *source, const QString &process, std::optional<double> x);

    static QList<QPointer<ChartWindow>> s_open;
    Setup m_setup;
    QString m_iniPath;
    QString m_processKey;
    bool m_storesSize = false;
    bool m_redrawing = false; // drawn once and not closing: a raise of the signal redraws
    int m_fills = 0;
    QPointer<Job> m_fillJob;
    QProgressBar *m_fillProgress = nullptr;
};

} // namespace charts
