#pragma once
#include <QString>
#include <QStringList>

class QProcess;

namespace orl {

/// ShellWait's result when the program could not be started or did not end normally.
inline constexpr int kShellWaitFailed = -1;

/// Starts `program` with `arguments` (an argument vector: nothing goes through a shell) and waits for its end,
/// letting pending events run every 100 ms. `windowStyle` is the shown state of its window on Windows
/// (0–6, default and fallback 6: minimised without activation). Returns the program's exit code, or
/// kShellWaitFailed when it cannot be started or crashed.
int ShellWait(const QString& program, const QStringList& arguments = {}, int windowStyle = 6);

namespace detail {
/// Applies the window style to a process about to start (platform part; nothing to do without windows).
void applyWindowStyle(QProcess& process, int windowStyle);
} // namespace detail

} // namespace orl
