/*
 * Routes every question to one of three prompters, chosen on each call by prompter(). A
 * DeferredQuestion installed on the current thread comes first. Next is the UI-thread relay, when
 * the thread is inside an AskOnUiThread and is not the UI thread. Otherwise the globally installed
 * prompter answers. The relay posts each question to the application object's thread and blocks on
 * a shared mutex and condition variable until the answer is stored, and closeThreadPrompts can
 * release waiters whose question has not started yet. Both thread-local settings are scoped:
 * constructors save the previous value and destructors restore it, so they nest.
 */
#include "prompter.h"

#include "lang.h"

#include <atomic>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

class DefaultPrompter : public Prompter
{
public:
    // Never blocks: it prints the text and gives back the default button, so unattended runs take
    // the default path of every question.
    Button ask(Icon, const QString &text, int, Button def) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return def;
    }
    void message(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
};

DefaultPrompter g_default;
std::atomic<Prompter *> g_current{&g_default};

// A job's thread may have its own (DeferredQuestion); every other thread has the installed one.
thread_local Prompter *t_current = nullptr;
// Inside an AskOnUiThread: questions go to the UI thread.
thread_local bool t_askOnUi = false;

std::mutex g_routeMutex;
std::condition_variable g_routeCv;
// Once true, queued questions that have not started are skipped, and their askers return the
// fallback instead of waiting.
bool g_routeClosed = false; // under g_routeMutex

// Runs ask() on the UI thread and waits for it; `fallback` when shutdown began before it ran.
template <class R>
R onUiThread(std::function<R()> ask, R fallback)
{
    // Shared through shared_ptr by the waiting thread and the queued lambda, so it outlives
    // whichever side finishes first; its flags change only under g_routeMutex.
    struct Call
    {
        bool started = false, done = false, gone = false;
        R result;
    };
    auto call = std::make_shared<Call>();
    call->result = fallback;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call, ask] {
            {
                std::lock_guard g(g_routeMutex);
                // gone is set once the asker stopped waiting, so a lambda that runs late does not
                // show a box whose answer nobody reads.
                if (g_routeClosed || call->gone)
                    return; // nobody waits for this answer any more
                // After this point closing no longer releases the waiter, because the question may
                // already be on screen.
                call->started = true;
            }
            R r = ask();
            {
                std::lock_guard g(g_routeMutex);
                call->result = r;
                call->done = true;
            }
            g_routeCv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lk(g_routeMutex);
    // Wakes on an answer, or on shutdown while the question has not begun; a question already
    // showing keeps its asker until it is answered.
    g_routeCv.wait(lk, [&] { return call->done || (g_routeClosed && !call->started); });
    call->gone = true;
    return call->result;
}

// What prompter() is on a thread other than the UI thread: each question asked there.
class UiThreadPrompter : public Prompter
{
public:
    Button ask(Icon icon, const QString &text, int buttons, Button def) override
    {
        // g_current is loaded when the lambda runs on the UI thread, not when it is queued, so a
        // prompter installed in between gets the question.
        return onUiThread<Button>([=] { return g_current.load()->ask(icon, text, buttons, def); }, def);
    }
    void message(const QString &text) override
    {
        // The comma operator turns the void call into true so it fits the template; the value is
        // ignored.
        onUiThread<bool>([=] { return g_current.load()->message(text), true; }, false);
    }
    void notice(const QString &text) override
    {
        onUiThread<bool>([=] { return g_current.load()->notice(text), true; }, false);
    }
    QString openFileName(const QString &title, const QString &filter, const QString &preset) override
    {
        return onUiThread<QString>([=] { return g_current.load()->openFileName(title, filter, preset); }, QString());
    }
    QString saveFileName(const QString &title, const QString &filter, const QString &preset) override
    {
        return onUiThread<QString>([=] { return g_current.load()->saveFileName(title, filter, preset); }, QString());
    }
    int chooseLanguage() override { return onUiThread<int>([] { return g_current.load()->chooseLanguage(); }, -1); }
    std::optional<unsigned> chooseColor(unsigned initial) override
    {
        return onUiThread<std::optional<unsigned>>([=] { return g_current.load()->chooseColor(initial); }, std::nullopt);
    }
};
UiThreadPrompter g_routed;

bool onUiThreadNow()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so every thread counts as
    // the UI thread and asks directly.
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

Prompter &prompter()
{
    if (t_current)
        return *t_current;
    // Example: a worker inside AskOnUiThread with no DeferredQuestion gets g_routed, while the
    // same code on the UI thread gets the installed prompter, so the UI thread never posts to
    // itself and then waits.
    return t_askOnUi && !onUiThreadNow() ? static_cast<Prompter &>(g_routed) : *g_current.load();
}

AskOnUiThread::AskOnUiThread() : m_outer(t_askOnUi) { t_askOnUi = true; }

AskOnUiThread::~AskOnUiThread() { t_askOnUi = m_outer; }
// nullptr falls back to g_default, so g_current is never null and callers dereference it without a
// check.
void setPrompter(Prompter *p) { g_current = p ? p : &g_default; }

void closeThreadPrompts(bool closed)
{
    {
        std::lock_guard g(g_routeMutex);
        g_routeClosed = closed;
    }
    g_routeCv.notify_all();
}

DeferredQuestion::DeferredQuestion() : m_outer(t_current) { t_current = this; }

DeferredQuestion::~DeferredQuestion() { t_current = m_outer; }

Prompter::Button DeferredQuestion::ask(Icon icon, const QString &text, int buttons, Button defaultButton)
{
    // Only the first question is kept; later ones still get their default button but are not
    // recorded.
    if (!m_question)
        m_question = Question{icon, text, buttons, defaultButton};
    return defaultButton;
}

void DeferredQuestion::message(const QString &text)
{
    if (!m_question)
        m_question = Question{Information, text, Ok, Ok};
}

bool createFolderAsking(const QString &path)
{
    for (;;) {
        // mkpath also succeeds when the folder already exists.
        if (QDir().mkpath(path))
            return true;
        const auto answer = prompter().ask(Prompter::Question, tr2("Не могу создать папку ", "Can't create folder ") + path,
                                           Prompter::Retry | Prompter::Cancel, Prompter::Cancel);
        // Anything but Retry ends the loop, including the Cancel that non-blocking prompters
        // return as the default, so the loop never spins without a user.
        if (answer != Prompter::Retry)
            return false;
    }
}
