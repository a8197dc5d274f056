/*
 * Runs tcp_proxy.py as a child process in front of a local port and steers it with signals.
 * start() stops any earlier proxy, launches the script and waits for the "PORT <n>" line it prints
 * to learn the listening port. pause() sends SIGSTOP and waits until the kernel reports the
 * process stopped; resume() sends SIGCONT, and stop() resumes before killing.
 */
#include "support/TcpProxy.h"

#include "support/FtpServer.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace orl::test {

TcpProxy::~TcpProxy()
{
    stop();
}

bool TcpProxy::start(int targetPort, int listenPort)
{
    stop();
    // Falls back to python3 from PATH.
    QString py = FtpServer::python();
    if (py.isEmpty())
        py = QStringLiteral("python3");
    m_process = std::make_unique<QProcess>();
    m_process->start(py, {testRoot() + QStringLiteral("/support/tcp_proxy.py"), QStringLiteral("--target"),
                          QStringLiteral("127.0.0.1:") + QString::number(targetPort), QStringLiteral("--port"),
                          QString::number(listenPort)});
    // Up to 10 s for the interpreter to launch.
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        m_process.reset();
        return false;
    }
    QByteArray out;
    // Up to 20 s, checking every 200 ms, for the announcement. "PORT 40123\n" gives mid(5) =
    // "40123\n", trimmed to 40123; text that does not parse becomes 0 and fails.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(200)) {
            out += m_process->readLine();
            if (out.startsWith("PORT ") && out.endsWith('\n')) {
                m_port = out.mid(5).trimmed().toInt();
                return m_port > 0;
            }
        }
    }
    // Stdout so far and stderr go into the error to show why the script did not announce a port.
    m_error = QStringLiteral("proxy did not start: ") + QString::fromLocal8Bit(out + m_process->readAllStandardError());
    stop();
    return false;
}

void TcpProxy::stop()
{
    if (!m_process)
        return;
    resume(); // a stopped process takes its kill only once it runs again on some systems
    m_process->kill();
    // Waits up to 5 s; port() reads 0 afterwards.
    m_process->waitForFinished(5000);
    m_process.reset();
    m_port = 0;
}

void TcpProxy::pause()
{
    // processId() is 0 when no process runs.
    if (!m_process || m_process->processId() <= 0)
        return;
    const pid_t pid = static_cast<pid_t>(m_process->processId());
    ::kill(pid, SIGSTOP);
    // The signal arrives asynchronously: wait until the proxy has really stopped, or a request sent right after
    // pause() may still get through.
    const QString statPath = QStringLiteral("/proc/%1/stat").arg(pid);
    // Polls /proc/<pid>/stat up to 200 times 10 ms apart, about 2 s. The state letter follows the
    // last ')' and a space; lastIndexOf is used because the command name in parentheses may itself
    // contain ')'. 'T' and 't' are the stopped states. Without a readable stat file it returns at
    // once.
    for (int i = 0; i < 200; ++i) {
        QFile stat(statPath);
        if (!stat.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && (text[close + 2] == 'T' || text[close + 2] == 't'))
            return;
        QThread::msleep(10);
    }
}

// SIGCONT to a process that is not stopped does nothing, so stop() can call this every time.
void TcpProxy::resume()
{
    if (m_process && m_process->processId() > 0)
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT);
}

} // namespace orl::test
