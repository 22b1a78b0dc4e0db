/*
 * Tests the pure geometry rules of the shell and the FrameKeeper that applies them to shown
 * windows. It covers the main window's stored placement limited to the screen, column width
 * limits, moving a frame onto a screen's available area, the status bar's panel layout, and the
 * history window's size, its placement beside the main window, and docking with snapping. Most
 * cases are tables of input and expected rectangles on fixed screen sizes, so they run without a
 * real screen.
 */
#include "base/inifile.h"
#include "base/placement.h"
#include "shell/geometry.h"
#include "shell/framekeeper.h"
#include "tempdir.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace shellgeo;

TEST(MainGeometry, SettingsAreLimitedToTheScreen)
{
    struct Case { const char *ini; QRect expected; bool maximized; };
    const QSize screen(1920, 1080);
    // With Left=1500 and Width=800 the window is pulled back to 1920 - 800 = 1120; a Maximized
    // value other than "Yes" or "1", and any unreadable number, falls back to the default.
    const Case cases[] = {
        {"", QRect(960, 540, 960, 540), false}, // half the screen, bottom right
        {"[FormMain]\nWidth=5000\nHeight=300\nLeft=0\nTop=0\n", QRect(0, 0, 1920, 300), false},
        {"[FormMain]\nWidth=800\nHeight=600\nLeft=-100\nTop=-5\n", QRect(0, 0, 800, 600), false},
        {"[FormMain]\nWidth=800\nHeight=600\nLeft=1500\nTop=900\n", QRect(1120, 480 - 25, 800, 600), false},
        {"[FormMain]\nWidth=abc\nHeight=x\nMaximized=1\n", QRect(960, 540, 960, 540), true},
        {"[FormMain]\nMaximized=yes\n", QRect(960, 540, 960, 540), false}, // only "Yes" or "1"
        {"[FormMain]\nMaximized=Yes\n", QRect(960, 540, 960, 540), true},
    };
    for (const Case &c : cases) {
        TempFolder t;
        const MainPlacement p = mainWindowPlacement(IniFile(t.write("m.ini", c.ini)), screen);
        EXPECT_EQ(p.rect, c.expected) << c.ini;
        EXPECT_EQ(p.maximized, c.maximized) << c.ini;
    }
    struct W { int in, out; };
    // Widths are held between 30 and 150: 10 and -7 become 30, 500 becomes 150, and values inside
    // the range are kept.
    for (const W &w : {W{10, 30}, W{500, 150}, W{65, 65}, W{30, 30}, W{150, 150}, W{-7, 30}})
        EXPECT_EQ(limitColWidth(w.in), w.out);
}

// A 1600 x 1000 screen whose task bar takes its bottom 40 pixels; a frame of 4 pixels with a
// title bar of 30, so a client rectangle (x, y, w, h) has the frame (x-4, y-30, w+8, h+34).
TEST(FramePlacement, TheWholeFrameLandsOnTheAvailableArea)
{
    const QRect available(0, 0, 1600, 960);
    auto frameOf = [](QRect client) { return client.marginsAdded(QMargins(4, 30, 4, 4)); };
    struct Case
    {
        const char *what;
        QRect client;
        bool mayShrink;
        QRect frame; // where the frame ends
    };
    // First case: the client (800, 500, 800, 500) has the frame (796, 470, 808, 534), which ends
    // at 1004, 44 below the area's 960, and at 1604 on the right, so it moves up 44 to 426 and
    // left 4 to 792.
    const Case cases[] = {
        {"the first start's bottom-right quarter: the bottom edge was under the task bar",
         QRect(800, 500, 800, 500), true, QRect(792, 426, 808, 534)},
        {"on the area already", QRect(100, 100, 400, 300), true, frameOf(QRect(100, 100, 400, 300))},
        {"title bar above the top", QRect(200, 0, 400, 300), false, QRect(196, 0, 408, 334)},
        {"Height=999999 cut to the screen: title bar off the top", QRect(0, 0, 800, 1000), true,
         QRect(0, 0, 808, 960)},
        {"too tall and fixed: the title bar stays reachable", QRect(0, 0, 800, 1000), false, QRect(0, 0, 808, 1034)},
        {"off to the left and right at once: the left edge wins", QRect(-50, 100, 1700, 300), false,
         QRect(0, 70, 1708, 334)},
        {"past the right edge", QRect(1500, 100, 400, 300), false, QRect(1192, 70, 408, 334)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitFrameOnScreen(frameOf(c.client), available, c.mayShrink), c.frame) << c.what;
    // A second screen to the right: its own area, not the first one's.
    EXPECT_EQ(fitFrameOnScreen(QRect(3000, 900, 408, 334), QRect(1600, 0, 1920, 1040), false), QRect(3000, 706, 408, 334));
    EXPECT_EQ(fitFrameOnScreen(QRect(5, 5, 10, 10), QRect(), false), QRect(5, 5, 10, 10)) << "no screen known";
}

// Shown windows are moved by their frame onto the screen they are on; a maximized one and a
// popup are left alone.
TEST(FramePlacement, ShownWindowsComeOntoTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    FrameKeeper keeper(&owner);
    QWidget resizable;
    // Taller than the area and placed past its bottom right, so the keeper has to both shrink and
    // move it.
    resizable.setGeometry(available.right() - 100, available.bottom() - 50, 300, available.height() + 200);
    resizable.show();
    EXPECT_TRUE(available.contains(resizable.frameGeometry())) << "cut to the area and moved onto it";
    QWidget fixed;
    fixed.setFixedSize(200, 150);
    fixed.move(available.left() - 80, available.bottom() - 20);
    fixed.show();
    EXPECT_TRUE(available.contains(fixed.frameGeometry()));
    EXPECT_EQ(fixed.size(), QSize(200, 150));
    // Returns false for a fixed window that is already on the area.
    EXPECT_FALSE(FrameKeeper::keep(&fixed)) << "once there, left alone";
    QWidget popup(nullptr, Qt::Popup);
    popup.setGeometry(available.right() - 10, available.top() + 10, 100, 100);
    popup.show();
    EXPECT_EQ(popup.geometry().left(), available.right() - 10);
}

TEST(StatusBarLayout, PanelsButtonProgressAndLamp)
{
    // Layout for a 1000-pixel bar with a 23-pixel part subtracted: panel 1 gets 350 and panel 0
    // gets 1000 - 23 - 350 - 55 - 20 = 552.
    const StatusLayout l = statusBarLayout(1000, 23, QSize(60, 19), QSize(12, 12));
    EXPECT_EQ(l.panel[1], 350);
    EXPECT_EQ(l.panel[0], 1000 - 23 - 350 - 55 - 20);
    EXPECT_EQ(l.button.width(), l.panel[0] - 2);
    EXPECT_EQ(l.button.height(), 19);
    EXPECT_EQ(l.progress.left(), l.panel[0] + 3);
    EXPECT_EQ(l.progress.width(), 350 - 60 - 8);
    EXPECT_EQ(l.cancel.left(), l.progress.left() + l.progress.width() + 2);
    // The lamp's y is the bar's middle, 23 / 2 = 11, less half the 12-pixel lamp.
    EXPECT_EQ(l.lamp, QPoint(l.panel[0] + 350 + 55 + 3, 11 - 6));
    EXPECT_EQ(statusBarLayout(999, 23, QSize(60, 19), QSize(12, 12)).panel[1], 349); // fraction cut off
}

TEST(HistoryWindow, SizeAndPlacementRules)
{
    TempFolder t;
    const QSize screen(1920, 1080);
    struct S { const char *ini; QSize size; };
    // An empty section gives 500 by 400; widths end at 960, half the 1920 screen, and a height of
    // 9999 ends at the screen's 1080.
    for (const S &c : {S{"", QSize(500, 400)}, S{"[frmStatus]\nWidth=abc\nHeight=9999\n", QSize(960, 1080)},
                       S{"[frmStatus]\nWidth=1234567890\n", QSize(960, 400)}})
        EXPECT_EQ(historySize(IniFile(t.write("h.ini", c.ini)), screen), c.size) << c.ini;

    // No room below a main window at the bottom of the screen, room above it.
    EXPECT_EQ(historyPlacement(QRect(5, 5, 300, 400), QRect(100, 700, 800, 380), 1080), QRect(100, 300, 800, 400));
    // A main window from 700 to 1080 leaves no room below, so the history goes above it at 700 -
    // 400 = 300 with the main window's x and width; one ending at 480 gets it just below, at 480.
    EXPECT_EQ(historyPlacement(QRect(5, 5, 300, 400), QRect(100, 100, 800, 380), 1080), QRect(100, 480, 800, 400));
    // A 400-high window fits neither below 800 nor above 300, so the stored rectangle is kept.
    EXPECT_EQ(historyPlacement(QRect(5, 5, 300, 400), QRect(0, 300, 800, 500), 1080), QRect(5, 5, 300, 400));
}

TEST(HistoryWindow, DockingDetectionAndSnap)
{
    const QRect main(100, 100, 800, 400); // bottom edge at 500, right edge at 900
    struct D { QRect hist; DockState::Side side; bool start, end; QRect snapped; };
    // Edges within a few pixels of the main window's edges count as docked and aligned, and
    // snapping moves them onto those edges: in the second case the right edge 898 snaps to 900,
    // widening the window to 800.
    const D cases[] = {
        {QRect(105, 507, 300, 200), DockState::Below, true, false, QRect(100, 500, 300, 200)},
        {QRect(103, 492, 795, 200), DockState::Below, true, true, QRect(100, 500, 800, 200)},
        {QRect(620, 503, 285, 200), DockState::Below, false, true, QRect(615, 500, 285, 200)},
        {QRect(100, -95, 300, 200), DockState::Above, true, false, QRect(100, -100, 300, 200)},
        {QRect(905, 150, 200, 300), DockState::Right, false, false, QRect(900, 150, 200, 300)},
        {QRect(-95, 91, 200, 409), DockState::Left, true, true, QRect(-100, 100, 200, 400)},
        {QRect(1000, 505, 300, 200), DockState::None, false, false, QRect(1000, 505, 300, 200)}, // right of it
        {QRect(300, 300, 300, 200), DockState::None, false, false, QRect(300, 300, 300, 200)},
    };
    for (const D &c : cases) {
        const DockState d = checkDockedState(c.hist, main);
        EXPECT_EQ(d.side, c.side) << c.hist.x() << "," << c.hist.y();
        EXPECT_EQ(d.startAligned, c.start) << c.hist.x() << "," << c.hist.y();
        EXPECT_EQ(d.endAligned, c.end) << c.hist.x() << "," << c.hist.y();
        EXPECT_EQ(snapDocked(d, c.hist, main), c.snapped) << c.hist.x() << "," << c.hist.y();
    }
}
