// What the link needs from the user interface. Every method runs on the UI thread: the link
// thread posts its calls there (UiPost) and never waits for them. The main window implements this
// interface; tests implement it with a recorder; message boxes go through prompter().
#pragma once

#include <QString>

namespace devlink {

enum class Lamp { ButtonFace, Green, Grey, Red, Black };
// A red lamp stays at least this long before it changes, so a failure is seen.
constexpr int kRedLampMs = 20;

class LinkUi
{
public:
    virtual ~LinkUi() = default;
    virtual void showLinkStatus(const QString &text) = 0; // second status-bar panel
    virtual void generalStatus(const QString &text) = 0;  // SetStatusBarGeneral
    virtual void setPortText(const QString &text) = 0;    // third panel: "COM7" / "COMx"
    virtual void setLamp(Lamp lamp) = 0;
    virtual Lamp lamp() const = 0;
    // The found-port list changed: menus that show it may refresh.
    virtual void portsChanged() {}
    // An accepted version reply (the clock setting hooks in here).
    virtual void versionAccepted() {}
    // Abort in a port question: the program ends at once with this exit code.
    virtual void abortProgram(int exitCode) = 0;
    // A port's device exists but refused this user: named once per device, so it does not
    // pass for a missing port. The window says so in the general status.
    virtual void portDenied(const QString &path);
};

} // namespace devlink
