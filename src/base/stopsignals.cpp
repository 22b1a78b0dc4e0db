/*
 * Bridges SIGTERM and SIGINT into the Qt event loop through a socket pair kept in a file-scope
 * array, which is why one object may exist at a time.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // write is async-signal-safe, unlike anything touching Qt; its result is ignored because the
    // handler can do nothing about a failure.
    [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
}

void setHandler(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    // On failure m_notifier stays null, no handler is installed and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        // Reads one byte per activation, so two quick signals give two emissions.
        [[maybe_unused]] auto n = ::read(g_pipe[0], &c, 1);
        Q_EMIT received();
    });
    setHandler(onSignal);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // Default handlers come back before the descriptors close, so no handler writes to a closed
    // socket.
    setHandler(SIG_DFL);
    delete m_notifier;
    for (int &fd : g_pipe) {
        ::close(fd);
        fd = -1;
    }
}
