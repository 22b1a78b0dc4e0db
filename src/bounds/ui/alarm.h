// The warnings window (TfrmAlarm): a counter of messages, an "OK" button that closes it, and
// the read-only list of warning lines (RichEdit1): typing is swallowed, selecting and
// copying work. A line widens the window until it fits (SetFrmAlarmSize) and brings the
// window to the front without taking the focus. Each window gets the next instance number.
// Deleted when closed. UI thread only.
//
// AlarmWarnings is the windowed program's end of the per-reading check: the current
// warnings window (created hidden for the first checked row, placed beside the main window,
// shown with its first line, forgotten when the user closes it) and one sound per row with
// lines.
#pragma once

#include "bounds/rowcheck.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAlarm : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmAlarm(QWidget *mainWindow);

    static constexpr int kWidth = 479, kHeight = 277, kMinWidth = 400, kMinHeight = 200;

    int instanceNumber() const { return m_instance; }
    int count() const { return m_count; }
    // Lines added in one turn of the event loop reach the list together (a catch-up download
    // adds thousands at once); the count and the window's width follow every line.
    void addLine(const bounds::WarningLine &line);
    // The list, with every line added so far.
    QPlainTextEdit *list();
    // Beside the main window by the placement rule.
    void place(QWidget *mainWindow);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setTexts();
    void flushLines();

    QLabel *m_counter = nullptr;
    QPushButton *m_ok = nullptr;
    QPlainTextEdit *RichEdit1 = nullptr;
    int m_instance = 0;
    int m_count = 0;
    QString m_counterPrefix; // in the language the window was opened in
    std::vector<bounds::WarningLine> m_pending;
    int m_pendingWidth = 0;
    bool m_flushQueued = false;
};

// Widens a warnings window so that a line `width` pixels wide fits its list.
void SetFrmAlarmSize(TfrmAlarm *window, int width);

class AlarmWarnings : public bounds::RowWarnings
{
public:
    explicit AlarmWarnings(QWidget *mainWindow) : m_main(mainWindow) {}
    void rowStarting() override;
    void addLine(const bounds::WarningLine &line) override;
    void rowChecked(int lines) override;

    TfrmAlarm *current() const { return m_current.data(); }
    // The instance number of the current window; 0 when there is none.
    int currentInstance() const { return m_current ? m_current->instanceNumber() : 0; }

private:
    QWidget *m_main;
    QPointer<TfrmAlarm> m_current;
};
