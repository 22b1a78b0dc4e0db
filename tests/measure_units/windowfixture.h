// A program folder with Config/, a table refresh signal plus one more registered signal, and
// recorders for status messages and failure reports, for driving the settings windows.
#pragma once
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"
#include "tempdir.h"
#include "unitsguard.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

// Never opens a dialog. Every question and message text is recorded, and each question gets its
// default button. File dialogs return an empty string, as a cancelled dialog would.
class RecordingPrompter : public Prompter
{
public:
    Button ask(Icon, const QString &text, int, Button def) override
    {
        messages << text;
        return def;
    }
    void message(const QString &text) override { messages << text; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    // TearDown fails the test if anything was recorded here, so any prompt a test did not expect
    // shows up.
    QStringList messages;
};

class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points the program folder at the temporary folder, then creates the config folder inside
        // it.
        paths::setProgramFolder(dir.path());
        QDir().mkpath(paths::configFolder());
        lang::set(lang::English);
        setPrompter(&prompter);
        // The lambda captures this; TearDown clears the sink before the fixture that owns
        // statusTexts is destroyed.
        status::setGeneralSink([this](const QString &text) { statusTexts << text; });
        table = NewRefreshEvent();
        setTableRefreshSignal(table);
        // graph is created here but not registered as the table signal; TearDown deletes both
        // signals.
        graph = NewRefreshEvent();
    }
    void TearDown() override
    {
        // Whatever a test left open goes now, while the recorders still exist.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // Closing windows may post deferred deletes. Sending them now runs those destructors while
        // the prompter and the status sink are still installed.
        flushDeletes();
        // The signal is unregistered before it is deleted, so no registered pointer outlives its
        // object.
        setTableRefreshSignal(nullptr);
        DeleteRefreshEvent(table);
        DeleteRefreshEvent(graph);
        status::setGeneralSink(nullptr);
        setPrompter(nullptr);
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
    }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QString mainValue(const QString &section, const QString &key)
    {
        // "<missing>" as the default tells a key that is absent from one stored empty.
        return IniFile(paths::mainIni()).readString(section, key, QStringLiteral("<missing>"));
    }
    void writeMain(const QByteArray &text) { dir.write(QStringLiteral("Zarvo32.ini"), text); }

    // Declared first, so it is destroyed last, after the folder and the recorders.
    UnitsGuard unitsGuard;
    TempFolder dir;
    RecordingPrompter prompter;
    QStringList statusTexts;
    RefreshSignal *table = nullptr;
    RefreshSignal *graph = nullptr;
};
