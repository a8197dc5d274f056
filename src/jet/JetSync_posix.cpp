// Durability helpers for POSIX systems.
#include "jet/JetSync.h"

#include <fcntl.h>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orl::jet {

// Bytes writeAll may still write before it starts failing; -1 turns fault injection off. One
// counter serves every file in the process.
static long long g_faultAfter = -1;

std::FILE* openFile(const std::string& utf8Path, const char* mode) { return std::fopen(utf8Path.c_str(), mode); }

std::FILE* openForReading(const std::string& utf8Path) { return std::fopen(utf8Path.c_str(), "rb"); }

// pread does not move the stream's position. The loop continues after short reads and fails on end
// of file (0) or error.
bool readAt(std::FILE* f, uint64_t offset, void* buf, size_t n)
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(::fileno(f), p, n, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

int64_t openFileSize(std::FILE* f)
{
    struct stat st {};
    return ::fstat(::fileno(f), &st) == 0 ? int64_t(st.st_size) : -1;
}

void setWriteFaultForTesting(long long bytesUntilFailure) { g_faultAfter = bytesUntilFailure; }

// When a fault is armed and a write exceeds the remaining allowance, only the allowance is written
// and it drops to 0, so every later nonempty write fails. With allowance 100 and n 150, 100 bytes
// are written and false is returned.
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

// fflush first moves the stdio buffer to the system; fsync alone would miss bytes still held in
// that buffer.
bool syncFile(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

// Flushes first so that buffered bytes are not written after the size is set.
bool truncateFile(std::FILE* f, uint64_t size)
{
    return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
}

// The folder is the path up to the last '/', or "." for a bare file name. A failure to open or
// sync it is ignored.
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

// ---------------------------------------------------------------------------------------------------------------
// File stamps and the ".ldb" writer lock

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace orl::jet {

FileStamp fileStamp(const std::string& utf8Path)
{
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) != 0)
        return {};
    // id combines inode and device, size is in bytes, and mtime is in nanoseconds. A file that
    // cannot be stat'ed gives the default stamp.
    return {uint64_t(st.st_ino) ^ (uint64_t(st.st_dev) << 40), uint64_t(st.st_size),
            uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec)};
}

void copyPermissions(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0)
        ::chmod(to.c_str(), st.st_mode & 07777);
}

namespace {

// The ".ldb" record Access reads: computer name and user name, 32 bytes each.
std::string ldbRecord()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string rec(64, '\0');
    // The host name is cut to 31 bytes, so each 32-byte field keeps a terminating zero.
    std::memcpy(rec.data(), host, std::min<size_t>(31, std::strlen(host)));
    std::memcpy(rec.data() + 32, "Admin", 5);
    return rec;
}

} // namespace

// Retries until the deadline, with waits doubling from 1 ms up to 20 ms. On success, handle holds
// fd + 1, so descriptor 0 still gives a non-null handle.
bool lockAcrossProcesses(const std::string& ldb, std::chrono::steady_clock::time_point deadline, void*& handle,
                         std::string* error)
{
    int wait = 1;
    for (;;) {
        const int fd = ::open(ldb.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (error)
                *error = "cannot create the lock file " + ldb + " (no right to write in that folder?)";
            return false;
        }
        // LOCK_NB makes a held lock fail at once, so the loop controls the waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The lock holds only if the file is still the one at that name (a releasing writer removes it).
            struct stat a {}, b {};
            // Comparing the open descriptor's inode and device with those at the name detects a
            // file the previous holder unlinked after this open. The descriptor is then closed and
            // the next round opens the new file.
            if (::fstat(fd, &a) == 0 && ::stat(ldb.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
                const std::string rec = ldbRecord(); // informative only: a failed write does not matter
                [[maybe_unused]] const bool noted = ::ftruncate(fd, 0) == 0
                                                    && ::pwrite(fd, rec.data(), rec.size(), 0) == ssize_t(rec.size());
                handle = reinterpret_cast<void*>(intptr_t(fd) + 1);
                return true;
            }
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        wait = std::min(wait * 2, 20);
    }
}

// Subtracting 1 undoes the +1 that lockAcrossProcesses stored in the handle.
void unlockAcrossProcesses(const std::string& ldb, void* handle)
{
    const int fd = int(reinterpret_cast<intptr_t>(handle) - 1);
    ::unlink(ldb.c_str()); // while still locked: a waiting writer sees the name gone and opens a new file
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace orl::jet
