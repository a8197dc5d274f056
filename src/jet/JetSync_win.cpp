// Durability helpers for Windows.
#include "jet/JetSync.h"

#include <io.h>

namespace orl::jet {

static long long g_faultAfter = -1;

std::FILE* openFile(const std::string& utf8Path, const char* mode)
{
    const std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(fsPath(utf8Path).c_str(), wmode.c_str());
}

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

bool syncFile(std::FILE* f) { return std::fflush(f) == 0 && ::_commit(::_fileno(f)) == 0; }

bool truncateFile(std::FILE* f, uint64_t size)
{
    return std::fflush(f) == 0 && ::_chsize_s(::_fileno(f), static_cast<long long>(size)) == 0;
}

void syncDirectoryOf(const std::string&) {}

} // namespace orl::jet
