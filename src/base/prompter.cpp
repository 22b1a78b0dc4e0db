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

} // namespace

Prompter &prompter() { return *g_current; }
void setPrompter(Prompter *p) { g_current = p ? p : &g_default; }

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
