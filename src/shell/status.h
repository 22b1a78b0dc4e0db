// The history window: every general status message of the run with its time stamp. Created
// once after the main window, hidden until asked for, docks to the main window's edges.
#pragma once

#include "geometry.h"

#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

class TfrmStatus : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmStatus(QWidget *mainWindow);

    void appendLine(const QString &line);
    QStringList lines() const;
    void setCaption(); // in the current language

    // The main window moved to newTopLeft (CatchDrag).
    void mainWindowMoved(const QPoint &oldTopLeft, const QPoint &newTopLeft);
    const shellgeo::DockState &dockState() const { return m_dock; }
    void CheckDockedState();

protected:
    void moveEvent(QMoveEvent *event) override;

private:
    void TimerSaveFormParamTimer();

    QWidget *m_main;
    QPlainTextEdit *m_memo;
    QTimer m_timer;
    shellgeo::DockState m_dock;
    bool m_followingMain = false;
};
