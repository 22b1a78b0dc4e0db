// The settings windows that exist once at the most (units, sensor names, bounds, scales,
// report settings): asked for again while open, the open one comes to the front instead of
// a second one. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

template <typename W>
class SingleWindow
{
public:
    W *get() const { return m_window.data(); }

    // Shows the open window in front, or the one make() returns; true when it is new.
    template <typename Make>
    bool open(Make &&make)
    {
        if (m_window) {
            m_window->show();
            m_window->raise();
            m_window->activateWindow();
            return false;
        }
        m_window = make();
        m_window->show();
        return true;
    }

    // The window no longer counts as open, though it may not be deleted yet.
    void forget() { m_window = nullptr; }

private:
    QPointer<W> m_window;
};
