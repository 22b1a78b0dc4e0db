/*
 * Prints the station's status texts, download progress and failure lines on a terminal, and
 * answers the link's questions through OptionPrompter without asking a person. Every line first
 * ends any progress bar still on screen, so text never lands on the bar's carriage-return line.
 * Errors and port denials go to standard error, after standard output is flushed, so the two
 * streams keep their order.
 */
#include "terminalui.h"
#include "commands.h"

#include "link/comm.h"

#include "archive/processlist.h"
#include "base/paths.h"

#include <QTime>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace cli {

QString oneLine(const QString &text) { return text.simplified(); }

// Standard output is flushed first so lines already printed come before the error; the reason is
// folded to one line, and code is returned for the caller to use as the exit status.
int fail(const QString &reason, int code)
{
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-cli: %s\n", reason.simplified().toUtf8().constData());
    return code;
}

// With a command, e.g. "dump", the hint reads "zarvo-cli dump --help"; with none, "zarvo-cli
// --help".
int usageError(const QString &command, const QString &reason)
{
    std::fprintf(stderr, "zarvo-cli: %s\nRun 'zarvo-cli %s--help' for usage.\n", reason.toUtf8().constData(),
                 command.isEmpty() ? "" : (command + ' ').toUtf8().constData());
    return BadUsage;
}

TerminalUi::TerminalUi(bool verbose) : m_tty(::isatty(STDOUT_FILENO) == 1), m_verbose(verbose) {}

void TerminalUi::line(const QString &text)
{
    // A bar drawn with '\r' leaves the cursor on its own line; a newline ends it so the text
    // starts fresh.
    if (m_barShown) {
        std::fputs("\n", stdout);
        m_barShown = false;
    }
    std::fprintf(stdout, "%s\n", oneLine(text).toUtf8().constData());
    std::fflush(stdout);
}

void TerminalUi::showLinkStatus(const QString &text)
{
    // Link texts appear only with --verbose; empty texts are dropped.
    if (m_verbose && !text.isEmpty())
        line(text);
}

void TerminalUi::generalStatus(const QString &text)
{
    if (!text.isEmpty())
        line(text);
}

void TerminalUi::portDenied(const QString &path)
{
    if (m_barShown) {
        std::fputs("\n", stdout);
        m_barShown = false;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-cli: %s\n", devlink::deviceDeniedText(path).toUtf8().constData());
}

void TerminalUi::abortProgram(int exitCode)
{
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, so buffered output would be lost without the
    // flush above.
    std::_Exit(exitCode);
}

void TerminalUi::InitProgress(int maximum)
{
    // A maximum of at least 1 keeps draw() from dividing by zero; -1 makes the first draw print.
    m_max = std::max(1, maximum);
    m_value = 0;
    m_lastPercent = -1;
    draw();
}

void TerminalUi::SetProgress(int value)
{
    // Out-of-range values are clamped, so AddProgress past the maximum stops at 100%.
    m_value = std::clamp(value, 0, m_max);
    draw();
}

void TerminalUi::draw()
{
    // Computed in 64 bits so large counts times 100 cannot overflow; e.g. 512 of 2048 gives 25.
    const int percent = int(qint64(m_value) * 100 / m_max);
    if (m_tty) {
        if (percent == m_lastPercent && m_barShown)
            return;
        m_lastPercent = percent;
        constexpr int width = 40;
        // E.g. 25% fills 10 of the 40 cells.
        const int filled = percent * width / 100;
        std::fprintf(stdout, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(), QByteArray(width - filled, ' ').constData(),
                     percent);
        m_barShown = true;
    } else {
        // Rounded down to tens, e.g. 37% gives 30; only a change of step prints a line.
        const int step = percent / 10 * 10;
        if (step == m_lastPercent)
            return;
        m_lastPercent = step;
        std::fprintf(stdout, "progress %d%%\n", step);
    }
    std::fflush(stdout);
}

void TerminalUi::hideProgress()
{
    if (m_barShown) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        m_barShown = false;
    }
}

void TerminalUi::EndDataRead()
{
    hideProgress();
    if (m_verbose)
        line(QStringLiteral("Last Read - ") + QTime::currentTime().toString(QStringLiteral("hh:mm")));
}

bool TerminalUi::askRetry(const QString &text)
{
    return prompter().ask(Prompter::Question, text, Prompter::Retry | Prompter::Cancel, Prompter::Cancel) == Prompter::Retry;
}

void TerminalUi::reportFailure(const QString &text) { prompter().message(text); }

void TerminalUi::processListChanged() {}

// Retry is chosen while retries remain, each use counting one down; then the first of Cancel,
// Ignore, No, Ok that is offered, else defaultButton. With --retry 2 and Retry|Cancel: Retry,
// Retry, Cancel.
Prompter::Button OptionPrompter::ask(Icon, const QString &text, int buttons, Button defaultButton)
{
    texts << text;
    Button answer = defaultButton;
    if ((buttons & Retry) && m_retries > 0) {
        --m_retries;
        answer = Retry;
    } else if (buttons & Cancel) {
        answer = Cancel;
    } else if (buttons & Ignore) {
        answer = Ignore;
    } else if (buttons & No) {
        answer = No;
    } else if (buttons & Ok) {
        answer = Ok;
    }
    if (m_verbose)
        std::fprintf(stderr, "%s -> %s\n", oneLine(text).toUtf8().constData(),
                     answer == Retry ? "Retry" : answer == Cancel ? "Cancel" : answer == Ignore ? "Ignore" : answer == No ? "No" : "Ok");
    return answer;
}

// Kept in texts for the failure line; echoed only with --verbose.
void OptionPrompter::message(const QString &text)
{
    texts << text;
    if (m_verbose)
        std::fprintf(stderr, "%s\n", oneLine(text).toUtf8().constData());
}

} // namespace cli
