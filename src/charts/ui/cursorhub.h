// The linked cursor: every graph window of a process tells the hub the time under the mouse
// (or that the mouse left the plot), and every other open graph window of the same process
// shows that instant. Windows of other processes are untouched. UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace charts {

class CursorHub : public QObject
{
    Q_OBJECT
public:
    static CursorHub &instance();
    // The same text for every path naming one process file.
    static QString processKey(const QString &iniPath);
    // source: the window the mouse is over; iniPath: its process. Nothing: the mouse left.
    void publish(QObject *source, const QString &iniPath, std::optional<double> time);

Q_SIGNALS:
    void moved(QObject *source, const QString &iniPath, std::optional<double> time);

private:
    CursorHub() = default;
};

} // namespace charts
