#include "framekeeper.h"

#include "base/placement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

FrameKeeper::FrameKeeper(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

bool FrameKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && watched->isWidgetType())
        keep(static_cast<QWidget *>(watched));
    return false;
}

bool FrameKeeper::keep(QWidget *w)
{
    if (!w->isWindow() || !w->isVisible())
        return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
        return false;
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return false;
    const QScreen *screen = w->screen();
    if (!screen)
        return false;
    // The window's own frame as the window system has it now (the widget's copy of the frame
    // may still be the one from before the window manager framed it).
    const QWindow *handle = w->windowHandle();
    const QRect frame = handle ? handle->frameGeometry() : w->frameGeometry();
    const QRect client = handle ? handle->geometry() : w->geometry();
    const bool resizable = w->minimumSize() != w->maximumSize();
    const QRect fitted = fitFrameOnScreen(frame, screen->availableGeometry(), resizable);
    if (fitted == frame)
        return false;
    // The frame's widths on each side stay as they are.
    const QMargins border(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                          frame.bottom() - client.bottom());
    w->setGeometry(fitted.marginsRemoved(border));
    return true;
}
