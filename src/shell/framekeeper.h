// Keeps the frames of the program's windows on the screen. A window is placed by its client
// rectangle before the window manager has put a frame round it, so a remembered or computed
// place can leave the title bar or the bottom edge off the screen; once shown (and each time it
// is activated, when the frame is known) its whole frame is moved onto the available area of
// the screen it is on, and a resizable window larger than that area is cut to it.
#pragma once

#include <QObject>

class QWidget;

class FrameKeeper : public QObject
{
public:
    // Watches every top-level window of the application while it lives.
    explicit FrameKeeper(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Moves w's frame onto its screen now; false when it was there already.
    static bool keep(QWidget *w);
};
