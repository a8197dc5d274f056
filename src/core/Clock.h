#pragma once
#include <QDateTime>

namespace orl {

/// Time source and sleeper. The day close waits minutes; tests drive it instead.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    /// Blocks for `ms` milliseconds.
    virtual void sleepMs(qint64 ms);
    /// Lets pending events run (the window stays responsive during long operations).
    virtual void processEvents();
};

Clock& clock();
void setClock(Clock* c);

} // namespace orl
