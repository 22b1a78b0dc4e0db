// Window placement and layout rules of the main window, its status bar and the history
// window, as plain functions so they are tested without windows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class IniFile;

namespace shellgeo {

struct MainPlacement
{
    QRect rect;
    bool maximized = false;
};
// [FormMain] Width/Height/Left/Top/Maximized read and limited to the screen.
MainPlacement mainWindowPlacement(const IniFile &ini, QSize screen);
int limitColWidth(int value); // 30..150

struct StatusLayout
{
    int panel[5] = {};  // widths of the five panels
    QRect button;       // the flat button over panel 0
    QRect progress;     // progress bar over panel 1
    QRect cancel;       // cancel button after it
    QPoint lamp;        // top-left of the lamp
};
StatusLayout statusBarLayout(int clientWidth, int barHeight, QSize cancelButton, QSize lamp);

// [frmStatus] Width/Height: at most 9 characters of integer text, else half the screen;
// never larger than the screen.
QSize historySize(const IniFile &ini, QSize screen);
// Where the history window goes when shown: below the main window when there is room,
// else above it; unchanged otherwise.
QRect historyPlacement(QRect history, QRect main, int screenHeight);

struct DockState
{
    enum Side { None, Above, Below, Left, Right } side = None;
    bool startAligned = false;
    bool endAligned = false;
};
DockState checkDockedState(QRect history, QRect main);
// The rectangle the docked history window snaps to.
QRect snapDocked(const DockState &dock, QRect history, QRect main);

} // namespace shellgeo
