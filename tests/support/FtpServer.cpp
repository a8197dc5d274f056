/*
 * Runs the Python test FTP server script as a loopback child process. launch() starts it and waits
 * for it to print "PORT <n>", and halt() kills the process and drops it. FtpServer owns a
 * temporary folder that holds the served root and commands.log. start() deletes the old log, so
 * commands() reports only the current run. MuteServer starts the same script with --mute, and
 * closedPort() takes the port of one that it then stops.
 */
#include "support/FtpServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orl::test {
namespace {

/// Reads "PORT <n>" from the server's first line; 0 when it does not come.
int readPort(QProcess& process, QString& error)
{
    // Gives the server 20 s to announce its port, polling in 200 ms steps. It gives up sooner if
    // the process exits.
    QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        if (process.canReadLine() || process.waitForReadyRead(200)) {
            out += process.readLine();
            if (out.startsWith("PORT ") && out.endsWith('\n'))
                return out.mid(5).trimmed().toInt();
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // On failure, whatever the script printed and its stderr become the error text.
    error = QStringLiteral("test FTP server did not start: ") + QString::fromLocal8Bit(out) +
            QString::fromLocal8Bit(process.readAllStandardError());
    return 0;
}

bool launch(QProcess& process, const QStringList& args, int& port, QString& error)
{
    const QString py = FtpServer::python();
    if (py.isEmpty()) {
        error = QStringLiteral("no python3 with pyftpdlib (install python3-pyftpdlib)");
        return false;
    }
    process.setProgram(py);
    process.setArguments(QStringList{FtpServer::scriptPath()} + args);
    process.start();
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    port = readPort(process, error);
    // A port of 0 means no announcement came. The process is killed so that a half-started server
    // does not outlive the call.
    if (port <= 0) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return true;
}

void halt(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

} // namespace

FtpServer::FtpServer() = default;

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::python()
{
    // Probed once and cached in the static. An empty result means no candidate could import
    // pyftpdlib, and launch() reports that as an error.
    static const QString found = [] {
        // The system interpreter first: a user-installed python3 earlier on PATH often lacks pyftpdlib.
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3"),
                                         QStringLiteral("python")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
            if (probe.waitForStarted(5000) && probe.waitForFinished(20000) &&
                probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

QString FtpServer::scriptPath()
{
    return testRoot() + QStringLiteral("/support/ftp_server.py");
}

bool FtpServer::start(bool tls, const QStringList& extra)
{
    // Stopping first lets start() be called again to restart the server with other options.
    stop();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    QFile::remove(m_dir.filePath(QStringLiteral("commands.log")));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{QStringLiteral("--root"), root(), QStringLiteral("--user"), m_user,
                           QStringLiteral("--password"), m_password, QStringLiteral("--log"),
                           m_dir.filePath(QStringLiteral("commands.log"))};
    if (tls)
        args << QStringLiteral("--tls");
    args << extra;
    if (!launch(*m_process, args, m_port, m_error)) {
        m_process.reset();
        m_port = 0;
        return false;
    }
    return true;
}

void FtpServer::stop()
{
    halt(m_process);
}

bool FtpServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString FtpServer::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QString FtpServer::root() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

// mkpath also creates missing parents: "a/b" creates both levels under root(), and the returned
// path points at the deepest one.
QString FtpServer::makeDir(const QString& relative) const
{
    QDir(root()).mkpath(relative);
    return QDir(root()).filePath(relative);
}

QStringList FtpServer::commands() const
{
    QFile f(m_dir.filePath(QStringLiteral("commands.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // Lines are trimmed and blank ones dropped, so a trailing newline adds no empty command.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.trimmed());
    }
    return out;
}

bool FtpServer::received(const QString& verb) const
{
    for (const QString& c : commands()) {
        // Matches the bare verb or the verb followed by arguments: "STOR" matches "STOR x.txt" but
        // not "STORE".
        if (c == verb || c.startsWith(verb + QLatin1Char(' ')))
            return true;
    }
    return false;
}

MuteServer::~MuteServer()
{
    stop();
}

bool MuteServer::start()
{
    stop();
    m_process = std::make_unique<QProcess>();
    QString error;
    // The launch error is discarded, so callers learn only that start() returned false.
    if (!launch(*m_process, {QStringLiteral("--mute")}, m_port, error)) {
        m_process.reset();
        m_port = 0;
        return false;
    }
    return true;
}

void MuteServer::stop()
{
    halt(m_process);
}

QString MuteServer::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

// Returns the port of a mute server that has just been stopped, or 0 when none could be started.
int closedPort()
{
    MuteServer s;
    if (!s.start())
        return 0;
    const int port = s.port();
    s.stop();
    return port;
}

} // namespace orl::test
