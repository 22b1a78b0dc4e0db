// What a transfer under the link's busy flag shows and asks: the download, the memory dump
// and the screen read report their progress and status texts through it. The main window and
// the command-line program implement it.
#pragma once

#include <QString>

namespace devlink {

class DownloadUi
{
public:
    virtual ~DownloadUi() = default;
    virtual void InitProgress(int maximum) = 0;
    virtual void SetProgress(int value) = 0;
    virtual void AddProgress(int step) = 0;
    virtual void hideProgress() = 0;
    virtual void EndDataRead() = 0;                      // hides the progress, "Last Read - hh:nn"
    virtual void setLinkPanel(const QString &text) = 0;  // second status-bar panel
    virtual void generalStatus(const QString &text) = 0; // SetStatusBarGeneral
    virtual void lampIdle() = 0;                         // the lamp in the window-button colour
    virtual void processListChanged() = 0;               // ListBoxChoiceProcFill
    // A question with Retry and Cancel (a file that cannot be created); true for Retry.
    virtual bool askRetry(const QString &text) = 0;
    // The report of a caught failure ("Exception in LinkProc::BitmapFileWrite()").
    virtual void reportFailure(const QString &text) = 0;
};

} // namespace devlink
