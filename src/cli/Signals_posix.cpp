/*
 * Turns SIGTERM and SIGINT into a call on the event loop through a pipe: the handler marks the
 * stop and writes one byte, and a socket notifier on the pipe's read end calls onStop in the
 * loop's thread.
 */
#include "cli/Signals.h"

#include "core/Clock.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orl {
namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    orl::requestStop(); // ends a running wait at once; the event loop does the rest
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1); // async-signal-safe hand-over
}
} // namespace

void installStopHandler(std::function<void()> onStop)
{
    // Without a pipe no handler is installed and both signals keep their default action.
    if (::pipe(g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    // Never deleted; it lives as long as the process.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onStop = std::move(onStop)] {
        char buf[16];
        // Drains every waiting byte so several signals in a row lead to one onStop call.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        onStop();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace orl
