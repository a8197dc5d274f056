#pragma once
#include <vector>

namespace orl {

/// The network sockets a database driver opened for one connection, so that a statement stuck on a frozen
/// network path can be cut off from another thread: the blocked driver call then returns with an error.
/// Where the platform cannot tell them (no /proc), nothing is found and cut() does nothing; the driver's own
/// keepalives and time-outs are all there is.
class DriverSockets {
public:
    /// Notes the sockets open before the driver connects.
    void before();
    /// Takes the sockets that appeared since before() as the connection's.
    void after();
    /// Shuts the connection's sockets down (thread-safe against the connection's own calls).
    void cut() const;
    void clear() { m_sockets.clear(); }
    bool empty() const { return m_sockets.empty(); }

    struct Socket {
        int fd = -1;
        unsigned long long inode = 0;
    };

private:
    std::vector<Socket> m_before;
    std::vector<Socket> m_sockets;
};

/// Waits until `socket` has something to read, at most `ms` milliseconds (-1: no limit); false when the time ran
/// out.
bool waitReadable(int socket, int ms);
/// The same for reading or, with `forWrite`, for room to write.
bool waitSocket(int socket, bool forWrite, int ms);

} // namespace orl
