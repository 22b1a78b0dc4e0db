#include "generalstatus.h"

#include "logging.h"

namespace {
std::function<void(const QString &)> g_sink;
}

void status::setGeneralSink(std::function<void(const QString &)> sink) { g_sink = std::move(sink); }

void status::general(const QString &text)
{
    if (g_sink)
        g_sink(text);
    else
        qCInfo(lcShell).noquote() << text;
}
