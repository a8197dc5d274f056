#pragma once
#include "io/Ftp.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace orl::test {

/// A real FTP server (pyftpdlib) on 127.0.0.1 with a free port, one user and a root folder in a temporary
/// directory. Passive and active transfers both work. Stopped and removed in the destructor.
///
///     FtpServer srv;
///     ASSERT_TRUE(srv.start());
///     FTP_put(file, "A.txt", srv.host(), srv.user(), srv.password(), "", msg);
///     QFile::exists(srv.root() + "/A.txt");
class FtpServer {
public:
    FtpServer();
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    /// Starts the server; false (with the reason in error()) when it cannot. With `tls` every connection must
    /// switch to explicit TLS (AUTH TLS, PROT P) before logging in; the certificate is self-signed unless `extra`
    /// names one ("--cert", file). `extra` adds faults of ftp_server.py ("--no-rename", "--die-after", "N" …).
    /// Starting again keeps the root folder.
    bool start(bool tls = false, const QStringList& extra = {});
    void stop();
    bool isRunning() const;

    /// "127.0.0.1:<port>", as the setting FTPHost is written.
    QString host() const;
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    /// The login directory on disk.
    QString root() const;
    /// Creates `relative` (and its parents) under the root; returns its full path.
    QString makeDir(const QString& relative) const;
    /// Every command received so far, one per entry ("USER orlune", "PASV", "STOR A.txt" …; PASS without
    /// its argument).
    QStringList commands() const;
    /// True when a command starting with `verb` (e.g. "PASV", "EPRT") was received.
    bool received(const QString& verb) const;
    QString error() const { return m_error; }

    /// The Python interpreter with pyftpdlib, or "" when none is found.
    static QString python();
    static QString scriptPath();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_user = QStringLiteral("orlune");
    QString m_password = QStringLiteral("s3cret-pw");
    int m_port = 0;
    QString m_error;
};

/// A TCP port on 127.0.0.1 that accepts connections and never says a word (a hung FTP server).
class MuteServer {
public:
    MuteServer() = default;
    ~MuteServer();
    MuteServer(const MuteServer&) = delete;
    MuteServer& operator=(const MuteServer&) = delete;
    bool start();
    void stop();
    QString host() const;
    int port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

/// Client options for tests: short time-outs, so a failing case fails fast.
inline FtpOptions quickFtpOptions(bool passive = true)
{
    FtpOptions o;
    o.passive = passive;
    o.connectTimeoutSec = 5;
    o.responseTimeoutSec = 5;
    o.lowSpeedTimeSec = 10;
    return o;
}

/// A port on 127.0.0.1 where nothing listens (taken from a server that was stopped again).
int closedPort();

} // namespace orl::test
