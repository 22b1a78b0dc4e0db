/*
 * Turns stored settings and screen sizes into rectangles for the main window, its status bar and
 * the history window, with no widget involved. The main window's size and place come from ini keys
 * clamped to the screen, the history window's size is read the same way, and the status bar's
 * panels are split from the client width. The docking pair is used in order: checkDockedState
 * finds which side of the main window the history window touches and whether its ends line up, and
 * snapDocked turns that result back into a rectangle flush with the main window.
 */
#include "geometry.h"

#include "base/inifile.h"
#include "base/placement.h"
#include "base/programsettings.h"

#include <cstdlib>

namespace shellgeo {

MainPlacement mainWindowPlacement(const IniFile &ini, QSize screen)
{
    const QString s = QLatin1String(settings::program::MainWindow);
    MainPlacement p;
    // Missing keys give half the screen in the bottom-right corner: on a 1920x1080 screen that is
    // 960x540 at (960, 540).
    int w = ini.readInteger(s, settings::window::Width.name(), screen.width() / 2);
    if (w > screen.width())
        w = screen.width();
    int h = ini.readInteger(s, settings::window::Height.name(), screen.height() / 2);
    if (h > screen.height())
        h = screen.height();
    int left = ini.readInteger(s, settings::window::Left.name(), screen.width() - w);
    if (left > screen.width() - w)
        left = screen.width() - w;
    else if (left < 0)
        left = 0;
    int top = ini.readInteger(s, settings::window::Top.name(), screen.height() - h);
    // A top that is too low is pulled up 25 pixels past the value that would just fit: with h 540
    // on a 1080 screen, a stored 900 becomes 515.
    if (top > screen.height() - h)
        top = screen.height() - h - 25;
    else if (top < 0)
        top = 0;
    p.rect = QRect(left, top, w, h);
    const QString max = ini.readString(s, settings::window::Maximized.name(), QStringLiteral("No"));
    p.maximized = max == QLatin1String("1") || max == QLatin1String("Yes");
    return p;
}

int limitColWidth(int value) { return value < 30 ? 30 : value > 150 ? 150 : value; }

StatusLayout statusBarLayout(int clientWidth, int barHeight, QSize cancelButton, QSize lamp)
{
    StatusLayout l;
    l.panel[1] = clientWidth * 35 / 100;
    l.panel[2] = 55;
    l.panel[3] = 20;
    l.panel[4] = 50;
    // Panel 0 takes what is left after the bar height and panels 1 to 3; panel 4 is not
    // subtracted. With width 1000 and bar height 20, panel 1 is 350 and panel 0 is 555.
    l.panel[0] = clientWidth - barHeight - l.panel[1] - l.panel[2] - l.panel[3];
    l.button = QRect(0, 2, l.panel[0] - 2, barHeight - 4);
    const int progressLeft = l.panel[0] + 3;
    const int progressWidth = l.panel[1] - cancelButton.width() - 8;
    l.progress = QRect(progressLeft, 2, progressWidth, barHeight - 4);
    l.cancel = QRect(progressLeft + progressWidth + 2, (barHeight - cancelButton.height()) / 2, cancelButton.width(),
                     cancelButton.height());
    // In the example above the lamp's left edge is 555 + 350 + 55 + 3 = 963.
    l.lamp = QPoint(l.panel[0] + l.panel[1] + l.panel[2] + 3, barHeight / 2 - lamp.height() / 2);
    return l;
}

namespace {
int sizeKey(const IniFile &ini, const QString &key, const QString &def, int screenExtent)
{
    // A missing key reads as def; a value that storedWholeNumber gives no number for falls back to
    // half the screen extent.
    const int v = storedWholeNumber(ini.readString(QLatin1String(settings::program::HistoryWindow), key, def)).value_or(screenExtent / 2);
    return v > screenExtent ? screenExtent : v;
}
} // namespace

QSize historySize(const IniFile &ini, QSize screen)
{
    return {sizeKey(ini, settings::window::Width.name(), QStringLiteral("500"), screen.width()),
            sizeKey(ini, settings::window::Height.name(), QStringLiteral("400"), screen.height())};
}

QRect historyPlacement(QRect history, QRect main, int screenHeight)
{
    const int h = history.height();
    // The history window takes the main window's left and width. Below is tried first and needs
    // more free room under the main window's bottom edge than the history window's height.
    if (h < screenHeight - main.top() - main.height())
        return QRect(main.left(), main.top() + main.height(), main.width(), h);
    if (h < main.top())
        return QRect(main.left(), main.top() - h, main.width(), h);
    return history;
}

DockState checkDockedState(QRect hist, QRect main)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 9; };
    const int hL = hist.left(), hT = hist.top(), hW = hist.width(), hH = hist.height();
    const int mL = main.left(), mT = main.top(), mW = main.width(), mH = main.height();
    DockState d;
    // Sides are tried in this order, and the first edge within 9 pixels wins, so a window touching
    // both the top and the left edge counts as Above.
    if (near(hT + hH, mT))
        d.side = DockState::Above;
    else if (near(hT, mT + mH))
        d.side = DockState::Below;
    else if (near(hL + hW, mL))
        d.side = DockState::Left;
    else if (near(hL, mL + mW))
        d.side = DockState::Right;
    else
        return d;
    if (d.side == DockState::Above || d.side == DockState::Below) {
        // Touching an edge is not enough: along the other axis the two windows must overlap or
        // meet, otherwise the result is None.
        if (hL < mL - hW || mL + mW < hL)
            return DockState{};
        d.startAligned = std::abs(hL - mL) < 10;
        d.endAligned = near(hL + hW, mL + mW);
    } else {
        if (hT < mT - hH || mT + mH < hT)
            return DockState{};
        d.startAligned = std::abs(hT - mT) < 10;
        d.endAligned = near(hT + hH, mT + mH);
    }
    return d;
}

QRect snapDocked(const DockState &d, QRect h, QRect m)
{
    int left = h.left(), top = h.top(), w = h.width(), ht = h.height();
    switch (d.side) {
    case DockState::None: return h;
    case DockState::Above: top = m.top() - ht; break;
    case DockState::Below: top = m.top() + m.height(); break;
    case DockState::Left: left = m.left() - w; break;
    case DockState::Right: left = m.left() + m.width(); break;
    }
    if (d.side == DockState::Above || d.side == DockState::Below) {
        if (d.startAligned) {
            left = m.left();
            // When both ends are aligned, the history window is stretched to the main window's
            // width. When only the end is aligned, it keeps its width and its right edge lines up
            // with the main window's.
            if (d.endAligned)
                w = m.width();
        } else if (d.endAligned) {
            left = m.left() + m.width() - w;
        }
    } else {
        if (d.startAligned) {
            top = m.top();
            if (d.endAligned)
                ht = m.height();
        } else if (d.endAligned) {
            top = m.top() + m.height() - ht;
        }
    }
    return QRect(left, top, w, ht);
}

} // namespace shellgeo
