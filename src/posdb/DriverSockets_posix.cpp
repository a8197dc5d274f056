/*
 * Finds a connection's sockets where /proc exists by listing /proc/self/fd before and after the
 * driver connects and keeping the sockets that appeared in between. Each is remembered by
 * descriptor number and inode, so cut() can confirm a number still names the same socket. before()
 * must run before after(); cut() may then come from another thread.
 */
#include "posdb/DriverSockets.h"

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace orl {
namespace {

// Lists the process's open sockets; empty when /proc/self/fd cannot be opened.
std::vector<DriverSockets::Socket> openSockets()
{
    std::vector<DriverSockets::Socket> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = ::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which hold no digits, and the descriptor the listing itself holds.
        if (end == e->d_name || *end != '\0' || fd < 0 || fd == ::dirfd(dir))
            continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
            out.push_back({static_cast<int>(fd), static_cast<unsigned long long>(st.st_ino)});
    }
    ::closedir(dir);
    return out;
}

bool same(const DriverSockets::Socket& a, const DriverSockets::Socket& b)
{
    return a.fd == b.fd && a.inode == b.inode;
}

} // namespace

void DriverSockets::before()
{
    m_before = openSockets();
    m_sockets.clear();
}

void DriverSockets::after()
{
    m_sockets.clear();
    // A socket is new unless the snapshot held the same number with the same inode, so a reused
    // number counts as new.
    for (const Socket& s : openSockets()) {
        if (std::none_of(m_before.begin(), m_before.end(), [&](const Socket& b) { return same(b, s); }))
            m_sockets.push_back(s);
    }
    m_before.clear();
}

void DriverSockets::cut() const
{
    // shutdown, unlike close, leaves the descriptor with the driver, whose blocked calls then
    // return.
    for (const Socket& s : m_sockets) {
        // Only the very socket noted at connect: a number the driver closed and the system gave out again
        // belongs to someone else.
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && static_cast<unsigned long long>(st.st_ino) == s.inode)
            ::shutdown(s.fd, SHUT_RDWR);
    }
}

bool waitReadable(int socket, int ms)
{
    return waitSocket(socket, false, ms);
}

bool waitSocket(int socket, bool forWrite, int ms)
{
    pollfd p{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int rc = 0;
    do {
        // A signal interrupts poll; it is restarted with the full ms.
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    // An error on the socket counts as readable: the next read reports it.
    return rc != 0;
}

} // namespace orl
