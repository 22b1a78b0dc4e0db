// SIGTERM and SIGINT as a Qt signal on the thread that created the object. The handler only
// writes a byte into a socket pair (the one thing a signal handler may safely do); a notifier
// reads it in the event loop and emits received(), where ending the program is safe.
// One object at a time; the default handlers come back when it is destroyed.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the socket pair could not be made (the signals then keep their default).
    bool installed() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
