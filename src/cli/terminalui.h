// The link's and the download's user interface on a terminal, and a Prompter that answers
// the registrar's questions from the command line instead of asking a person.
//
// Status texts go to standard output as lines; progress is a bar redrawn in place when
// standard output is a terminal and "progress N%" lines in steps of ten otherwise (logs,
// pipes, the service journal). UI thread only.
#pragma once

#include "station/station.h"
#include "base/prompter.h"

#include <QStringList>
#include <functional>

namespace cli {

class TerminalUi : public station::StationUi
{
public:
    explicit TerminalUi(bool verbose);

    // LinkUi
    void showLinkStatus(const QString &text) override;
    void generalStatus(const QString &text) override;
    void setPortText(const QString &) override {}
    void setLamp(devlink::Lamp lamp) override { m_lamp = lamp; }
    devlink::Lamp lamp() const override { return m_lamp; }
    void abortProgram(int exitCode) override;
    void portDenied(const QString &path) override; // on standard error

    // DownloadUi
    void InitProgress(int maximum) override;
    void SetProgress(int value) override;
    void AddProgress(int step) override { SetProgress(m_value + step); }
    void hideProgress() override;
    void EndDataRead() override;
    void setLinkPanel(const QString &text) override { showLinkStatus(text); }
    void lampIdle() override { m_lamp = devlink::Lamp::ButtonFace; }
    // As the window's list rebuild: leftovers of interrupted downloads go.
    void processListChanged() override;
    // Both answered by the prompter the command installs (--retry).
    bool askRetry(const QString &text) override;
    void reportFailure(const QString &text) override;

    // StationUi
    void downloadStarting() override { line(QStringLiteral("Reading new data from the device...")); }

    // Lines printed to standard output, progress apart.
    void line(const QString &text);

private:
    void draw();

    bool m_tty = false;
    bool m_verbose = false;
    bool m_barShown = false;
    int m_max = 1, m_value = 0, m_lastPercent = -1;
    devlink::Lamp m_lamp = devlink::Lamp::ButtonFace;
};

// Retry up to a number of times, then Cancel (or Ignore or No where there is no Cancel);
// never blocks. Messages and questions are kept so a failure can name its reason.
class OptionPrompter : public Prompter
{
public:
    OptionPrompter(int retries, bool verbose) : m_retries(retries), m_verbose(verbose) {}

    Button ask(Icon icon, const QString &text, int buttons, Button defaultButton) override;
    void message(const QString &text) override;
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }

    QStringList texts; // every message and question, in order

private:
    int m_retries;
    bool m_verbose;
};

// One line of a possibly multi-line text (message boxes break their lines).
QString oneLine(const QString &text);

} // namespace cli
