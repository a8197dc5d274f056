#include "posdb/DriverSockets.h"

#include <winsock2.h>

namespace orl {

// Windows gives no list of a process's sockets by number; the driver's keepalives and time-outs serve there.
void DriverSockets::before()
{
    m_before.clear();
    m_sockets.clear();
}

void DriverSockets::after() {}

void DriverSockets::cut() const {}

bool waitReadable(int socket, int ms)
{
    return waitSocket(socket, false, ms);
}

bool waitSocket(int socket, bool forWrite, int ms)
{
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(socket);
    p.events = forWrite ? POLLWRNORM : POLLRDNORM;
    // An error on the socket counts as readable: the next read reports it.
    return WSAPoll(&p, 1, ms) != 0;
}

} // namespace orl
