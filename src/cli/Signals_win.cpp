/*
 * On Windows the console control handler marks the stop and queues the stored callback on the
 * application's event loop; returning TRUE marks the event as handled.
 */
#include "cli/Signals.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace orl {
namespace {
std::function<void()> g_onStop;

BOOL WINAPI onConsoleEvent(DWORD)
{
    orl::requestStop();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { g_onStop(); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

void installStopHandler(std::function<void()> onStop)
{
    g_onStop = std::move(onStop);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace orl
