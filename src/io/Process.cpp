/*
 * Runs a program from an argument vector with output forwarded here, pumping events while it runs;
 * returns its exit code, or kShellWaitFailed if it fails to start or crashes.
 */
#include "io/Process.h"

#include "core/Clock.h"

#include <QProcess>

namespace orl {

int ShellWait(const QString& program, const QStringList& arguments, int windowStyle)
{
    if (windowStyle < 0 || windowStyle > 6)
        windowStyle = 6;
    if (program.isEmpty())
        return kShellWaitFailed;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    detail::applyWindowStyle(process, windowStyle);
    process.start();
    if (!process.waitForStarted(-1))
        return kShellWaitFailed;
    process.closeWriteChannel(); // a program that asks for input gets end-of-file instead of waiting forever
    // waitForFinished is false on timeout and also once the process has ended, so the state check
    // ends the loop.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        clock().processEvents();
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return kShellWaitFailed;
    return process.exitCode();
}

} // namespace orl
