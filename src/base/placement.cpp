#include "placement.h"

QPoint clampToScreen(QPoint pos, QSize window, QSize screen)
{
    int left = pos.x();
    int top = pos.y();
    if (left > screen.width() - window.width())
        left = screen.width() - window.width();
    if (left < 0)
        left = 0;
    if (top > screen.height() - window.height())
        top = screen.height() - window.height() - 25;
    if (top < 0)
        top = 0;
    return {left, top};
}

std::optional<int> storedWholeNumber(const QString &text)
{
    if (text.size() > 9)
        return std::nullopt;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}
