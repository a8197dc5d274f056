#pragma once
#include <QDateTime>

namespace orl {

/// Time source and sleeper. The day close waits minutes; tests drive it instead.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    /// Blocks for `ms` milliseconds, or less once the process was asked to stop (requestStop).
    virtual void sleepMs(qint64 ms);
    /// Lets pending events run (the window stays responsive during long operations).
    virtual void processEvents();
};

Clock& clock();
void setClock(Clock* c);

/// Asks every wait to end early because the process is ending. Safe to call from a signal handler.
void requestStop();
/// True once requestStop() was called (and not cleared since): waits end and the cycle stops at its next step.
bool stopRequested();
/// Forgets an earlier requestStop() (a stopped service started again).
void clearStopRequest();

} // namespace orl
