// A Prompter for tests: records every question and answers from a script (or with the
// question's default button), so no test ever blocks on a modal box.
#pragma once

#include "base/prompter.h"

#include <QStringList>
#include <deque>

class ScriptedPrompter : public Prompter
{
public:
    ScriptedPrompter() { setPrompter(this); }
    ~ScriptedPrompter() override { setPrompter(nullptr); }

    struct Asked
    {
        Icon icon;
        QString text;
        int buttons;
        Button defaultButton;
    };
    std::vector<Asked> asked;
    QStringList messages;
    std::deque<Button> answers;       // next answers to ask(); empty: the default button
    std::deque<QString> fileAnswers;  // next answers to the file dialogs; empty: cancel
    int language = -1;                // answer of the language chooser
    int languageAsked = 0;
    std::deque<std::optional<unsigned>> colorAnswers; // next colours chosen; empty: cancel
    std::vector<unsigned> colorsOffered;             // the initial colour of every chooser

    Button ask(Icon icon, const QString &text, int buttons, Button def) override
    {
        asked.push_back({icon, text, buttons, def});
        if (answers.empty())
            return def;
        const Button b = answers.front();
        answers.pop_front();
        return b;
    }
    void message(const QString &text) override { messages << text; }
    QString openFileName(const QString &, const QString &, const QString &) override { return nextFile(); }
    QString saveFileName(const QString &, const QString &, const QString &) override { return nextFile(); }
    int chooseLanguage() override
    {
        ++languageAsked;
        return language;
    }

    std::optional<unsigned> chooseColor(unsigned initial) override
    {
        colorsOffered.push_back(initial);
        if (colorAnswers.empty())
            return std::nullopt;
        const std::optional<unsigned> c = colorAnswers.front();
        colorAnswers.pop_front();
        return c;
    }

private:
    QString nextFile()
    {
        if (fileAnswers.empty())
            return {};
        QString f = fileAnswers.front();
        fileAnswers.pop_front();
        return f;
    }
};
