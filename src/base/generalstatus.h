// The one way every part of the program posts a general status message. The main window
// shows it in the status bar and its history; the command-line program prints it.
// Call on the UI thread.
#pragma once
#include <QString>
#include <functional>

namespace status {
void setGeneralSink(std::function<void(const QString &)> sink);
void general(const QString &text);
// Panel 0 of the main status bar alone, with no line in the history: a passing note such
// as "please wait" that the next message replaces.
void setPanelSink(std::function<void(const QString &)> sink);
void panel(const QString &text);
} // namespace status
