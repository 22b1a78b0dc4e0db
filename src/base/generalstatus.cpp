/*
 * Keeps two sinks for the whole program. general() logs to the shell category when no sink is set,
 * while panel() drops its text until a sink is installed.
 */
#include "generalstatus.h"

#include "logging.h"

namespace {
std::function<void(const QString &)> g_sink;
std::function<void(const QString &)> g_panelSink;
} // namespace

void status::setGeneralSink(std::function<void(const QString &)> sink) { g_sink = std::move(sink); }

void status::general(const QString &text)
{
    if (g_sink)
        g_sink(text);
    else
        qCInfo(lcShell).noquote() << text;
}

void status::setPanelSink(std::function<void(const QString &)> sink) { g_panelSink = std::move(sink); }

void status::panel(const QString &text)
{
    if (g_panelSink)
        g_panelSink(text);
}
