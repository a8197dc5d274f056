#pragma once
#include <functional>

namespace orl {

/// Calls `onStop` on the event loop's thread when the process is asked to end (SIGTERM/SIGINT, or the
/// console's close and Ctrl+C events on Windows).
void installStopHandler(std::function<void()> onStop);

} // namespace orl
