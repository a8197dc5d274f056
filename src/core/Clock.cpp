#include "core/Clock.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>

namespace orl {
namespace {
Clock* g_clock = nullptr;
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr qint64 kSliceMs = 100; // how late a stop request may be noticed during a wait
/// Exports ask after every check; more often than this the window gains nothing and the export loses time.
constexpr auto kEventsEvery = std::chrono::milliseconds(15);
} // namespace

void Clock::sleepMs(qint64 ms)
{
    // In slices, so a stop request ends a wait of minutes (the day close) at once.
    while (ms > 0 && !stopRequested()) {
        const qint64 slice = qMin(ms, kSliceMs);
        QThread::msleep(static_cast<unsigned long>(slice));
        ms -= slice;
    }
}

void Clock::processEvents()
{
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kEventsEvery)
        return;
    last = now;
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

void requestStop()
{
    g_stop.store(true);
}

bool stopRequested()
{
    return g_stop.load();
}

void clearStopRequest()
{
    g_stop.store(false);
}

} // namespace orl
