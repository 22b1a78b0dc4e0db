// Every question the program asks the user goes through this interface, so that tests and
// the command-line program can answer it and no test ever blocks on a modal box.
// The windowed program installs one that shows message boxes and file dialogs with the
// application title as caption. On a thread inside an AskOnUiThread (the station's device
// jobs) prompter() asks on the UI thread and waits for the answer, unless shutdown began
// (closeThreadPrompts): then every question there gets its default button at once, so a
// closing program never waits for a box. On a job's thread a DeferredQuestion stands in for it.
#pragma once
#include <QString>
#include <optional>

class Prompter
{
public:
    enum Button { NoButton = 0, Ok = 1, Cancel = 2, Abort = 4, Retry = 8, Ignore = 16, Yes = 32, No = 64 };
    enum Icon { NoIcon, Information, Exclamation, Error, Question };

    virtual ~Prompter() = default;
    // A message box; returns the button chosen (the default one when closed otherwise).
    virtual Button ask(Icon icon, const QString &text, int buttons, Button defaultButton) = 0;
    // A plain message box with an OK button (the "Exception in ..." reports among others).
    virtual void message(const QString &text) = 0;
    // The same box for what an operation reports in passing and goes on without an answer (a
    // link error while the window downloads on its own): nothing waits for it to be closed,
    // so a window left unattended keeps downloading; while one is open with the same text no
    // second one opens. Prompters that never block show it as a message.
    virtual void notice(const QString &text) { message(text); }
    // File dialogs: empty result for Cancel. `filter` uses the "Name|*.ext|Name|*.*" form.
    virtual QString openFileName(const QString &title, const QString &filter, const QString &preset) = 0;
    virtual QString saveFileName(const QString &title, const QString &filter, const QString &preset) = 0;
    // The first-start language chooser: 0 Russian, 1 English, -1 when closed without a choice.
    virtual int chooseLanguage() { return -1; }
    // The colour chooser, opened on `initial`; colours as 0xRRGGBB. Nothing when cancelled.
    virtual std::optional<unsigned> chooseColor(unsigned initial) { return std::nullopt; }
};

Prompter &prompter();

// Work on a job's thread that reaches code which asks (the project import's Yes/No): while one
// of these lives on that thread, prompter() there answers every question with its default
// button and keeps the first one, so the job ends with it, its owner asks on the UI thread and
// starts the work again with the answer. Other threads keep the installed prompter.
class DeferredQuestion : public Prompter
{
public:
    DeferredQuestion();
    ~DeferredQuestion() override;
    DeferredQuestion(const DeferredQuestion &) = delete;
    DeferredQuestion &operator=(const DeferredQuestion &) = delete;

    struct Question
    {
        Icon icon = NoIcon;
        QString text;
        int buttons = 0;
        Button defaultButton = NoButton;
    };
    // The first question asked, if any.
    const std::optional<Question> &question() const { return m_question; }

    Button ask(Icon icon, const QString &text, int buttons, Button defaultButton) override;
    void message(const QString &text) override;
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }

private:
    Prompter *m_outer;
    std::optional<Question> m_question;
};
// Installs p (not owned); nullptr restores the default, which answers every question with
// its default button, cancels every dialog and prints the texts on standard error.
void setPrompter(Prompter *p);
// While one lives on a thread other than the UI thread, prompter() there asks on the UI thread
// and waits for the answer (work whose owner keeps the UI thread free while it runs).
class AskOnUiThread
{
public:
    AskOnUiThread();
    ~AskOnUiThread();
    AskOnUiThread(const AskOnUiThread &) = delete;
    AskOnUiThread &operator=(const AskOnUiThread &) = delete;

private:
    bool m_outer;
};
// Shutdown began (true): questions asked on the UI thread from an AskOnUiThread, asked or
// waiting, get their default answers. A new station opens them again (false).
void closeThreadPrompts(bool closed);

// Creates a folder with its parents; while that fails asks "Can't create folder <path>" with
// Retry and Cancel (Cancel the default). False after Cancel.
bool createFolderAsking(const QString &path);

// The report of a caught failure: "Exception in Form1::Name()" and its kin.
inline void reportException(const QString &text) { prompter().message(text); }
