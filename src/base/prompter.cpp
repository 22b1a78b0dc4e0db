#include "prompter.h"

#include "lang.h"

#include <QDir>

#include <cstdio>

namespace {

class DefaultPrompter : public Prompter
{
public:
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
Prompter *g_current = &g_default;

// A job's thread may have its own (DeferredQuestion); every other thread has the installed one.
thread_local Prompter *t_current = nullptr;

} // namespace

Prompter &prompter() { return t_current ? *t_current : *g_current; }
void setPrompter(Prompter *p) { g_current = p ? p : &g_default; }

DeferredQuestion::DeferredQuestion() : m_outer(t_current) { t_current = this; }

DeferredQuestion::~DeferredQuestion() { t_current = m_outer; }

Prompter::Button DeferredQuestion::ask(Icon icon, const QString &text, int buttons, Button defaultButton)
{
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
        if (QDir().mkpath(path))
            return true;
        const auto answer = prompter().ask(Prompter::Question, tr2("Не могу создать папку ", "Can't create folder ") + path,
                                           Prompter::Retry | Prompter::Cancel, Prompter::Cancel);
        if (answer != Prompter::Retry)
            return false;
    }
}
