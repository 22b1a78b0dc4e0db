/*
 * Pure geometry for placing and sizing the warnings window, with every size passed in as a value.
 */
#include "alarmplacement.h"

namespace bounds {

QPoint alarmWindowPosition(QSize w, QRect main, bool mainMaximised, QSize screen)
{
    if (mainMaximised)
        return {(screen.width() - w.width()) / 2, (screen.height() - w.height()) / 2};
    // Strict less-than: a window exactly as tall as the space above goes elsewhere. Example: main
    // top 200, window 150 high gives y 50.
    if (w.height() < main.top())
        return {main.left(), main.top() - w.height()};
    if (w.height() < screen.height() - main.top() - main.height())
        return {main.left(), main.top() + main.height()};
    if (w.width() < main.left())
        return {main.left() - w.width(), main.top()};
    if (w.width() < screen.width() - main.left() - main.width())
        return {main.left() + main.width(), main.top()};
    // Example: main 800 wide at x 100, window 300 wide gives x 100 + 250 = 350.
    return {main.left() + (main.width() - w.width()) / 2, main.top() + (main.height() - w.height()) / 2};
}

int alarmClientWidth(int clientWidth, int listWidth, int lineWidth, int screenWidth)
{
    if (listWidth >= lineWidth + 30)
        return clientWidth;
    const int width = lineWidth + 46;
    return width > screenWidth ? screenWidth : width;
}

} // namespace bounds
