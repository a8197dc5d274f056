#pragma once
#include <QProcess>
#include <QString>

#include <memory>

namespace orl::test {

/// A TCP proxy (tcp_proxy.py) on 127.0.0.1 in front of a server: the network path the tests freeze. While
/// paused the proxy process is stopped, so connections stay open and bytes are taken in, but nothing comes
/// through in either direction, as on a hung router. Killed in the destructor.
class TcpProxy {
public:
    TcpProxy() = default;
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    /// Forwards `listenPort` (0: a free one) to 127.0.0.1:`targetPort`.
    bool start(int targetPort, int listenPort = 0);
    void stop();
    void pause();
    void resume();
    int port() const { return m_port; }
    QString error() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace orl::test
