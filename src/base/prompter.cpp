#include "prompter.h"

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
