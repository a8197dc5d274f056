// Durability helpers for POSIX systems.
#include "jet/JetSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace orl::jet {

static long long g_faultAfter = -1;

std::FILE* openFile(const std::string& utf8Path, const char* mode) { return std::fopen(utf8Path.c_str(), mode); }

void setWriteFaultForTesting(long long bytesUntilFailure) { g_faultAfter = bytesUntilFailure; }

bool writeAll(std::FILE* f, const char* data, size_t n)
{
    if (g_faultAfter >= 0) {
        if (static_cast<long long>(n) > g_faultAfter) {
            std::fwrite(data, 1, size_t(g_faultAfter), f);
            g_faultAfter = 0;
            return false;
        }
        g_faultAfter -= static_cast<long long>(n);
    }
    return std::fwrite(data, 1, n, f) == n;
}

bool syncFile(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

bool truncateFile(std::FILE* f, uint64_t size)
{
    return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
}

void syncDirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace orl::jet
