#include "posdb/DriverSockets.h"

namespace orl {

// Windows gives no list of a process's sockets by number; the driver's keepalives and time-outs serve there.
void DriverSockets::before()
{
    m_before.clear();
    m_sockets.clear();
}

void DriverSockets::after() {}

void DriverSockets::cut() const {}

} // namespace orl
