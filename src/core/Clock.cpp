#include "core/Clock.h"

#include <QCoreApplication>
#include <QThread>

namespace orl {
namespace {
Clock* g_clock = nullptr;
}

void Clock::sleepMs(qint64 ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void Clock::processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

Clock& clock()
{
    static Clock real;
    return g_clock ? *g_clock : real;
}

void setClock(Clock* c)
{
    g_clock = c;
}

} // namespace orl
