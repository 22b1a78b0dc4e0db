/*
 * Implements the history window: a read-only text area collecting status lines, and docking to the
 * main window. Every move made by the user records the dock state against the main window and
 * restarts a one-second single-shot timer. When the timer fires with a dock side set, the window
 * snaps to that side of the main window. A move of the main window carries a docked history window
 * along by the same offset.
 */
#include "status.h"

#include "base/lang.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// A top-level window with no parent; m_main is used only for its geometry.
TfrmStatus::TfrmStatus(QWidget *mainWindow) : QWidget(nullptr, Qt::Window), m_main(mainWindow)
{
    setObjectName("frmStatus");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_memo);
    m_timer.setInterval(1000);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TfrmStatus::TimerSaveFormParamTimer);
    setCaption();
}

void TfrmStatus::setCaption()
{
    setWindowTitle(tr2("История сообщений в статус-строке", "History of posts in the status bar"));
}

void TfrmStatus::appendLine(const QString &line) { m_memo->appendPlainText(line); }

QStringList TfrmStatus::lines() const
{
    const QString text = m_memo->toPlainText();
    // Empty text gives an empty list rather than one empty line.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

void TfrmStatus::CheckDockedState()
{
    // Restarting delays the snap until the moves have paused for a second.
    m_timer.start();
    m_dock = shellgeo::checkDockedState(geometry(), m_main->geometry());
}

void TfrmStatus::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A move made while following the main window keeps the dock state it had.
    if (!m_followingMain)
        CheckDockedState();
}

void TfrmStatus::mainWindowMoved(const QPoint &oldTopLeft, const QPoint &newTopLeft)
{
    m_timer.start();
    if (m_dock.side != shellgeo::DockState::None) {
        m_followingMain = true;
        // With the main window moved from (100,100) to (150,120), this window moves by (50,20).
        move(pos() + (newTopLeft - oldTopLeft));
        m_followingMain = false;
    } else {
        CheckDockedState();
    }
}

void TfrmStatus::TimerSaveFormParamTimer()
{
    // An undocked window never snaps.
    if (m_dock.side == shellgeo::DockState::None)
        return;
    m_timer.stop();
    setGeometry(shellgeo::snapDocked(m_dock, geometry(), m_main->geometry()));
    m_timer.stop(); // the snap itself is no move of the user's
}
