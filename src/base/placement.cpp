/*
 * Screen-placement arithmetic on plain sizes and rectangles, plus the reader of stored window
 * numbers.
 */
#include "placement.h"

QPoint clampToScreen(QPoint pos, QSize window, QSize screen)
{
    int left = pos.x();
    int top = pos.y();
    if (left > screen.width() - window.width())
        left = screen.width() - window.width();
    if (left < 0)
        left = 0;
    // The 25-pixel lift applies only past the bottom: a window 300 high at top 500 on a 768-high
    // screen moves to 443.
    if (top > screen.height() - window.height())
        top = screen.height() - window.height() - 25;
    if (top < 0)
        top = 0;
    return {left, top};
}

QRect fitFrameOnScreen(QRect frame, QRect available, bool mayShrink)
{
    if (!available.isValid())
        return frame;
    QRect r = frame;
    if (mayShrink)
        r.setSize(r.size().boundedTo(available.size()));
    // Right and bottom are corrected before left and top, so for a frame larger than the area the
    // top-left edges win.
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

std::optional<int> storedWholeNumber(const QString &text)
{
    // Length is checked before trimming, so surrounding blanks count toward the nine characters.
    if (text.size() > 9)
        return std::nullopt;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}
