// Durability helpers for Windows.
#include "jet/JetSync.h"

#include <fcntl.h>
#include <io.h>
#include <cstring>

namespace orl::jet {

// Bytes writeAll may still write before it starts failing; -1 turns fault injection off.
static long long g_faultAfter = -1;

// The mode is widened byte by byte, which holds for ASCII modes such as "rb". The path goes
// through fsPath, so UTF-8 names open correctly.
std::FILE* openFile(const std::string& utf8Path, const char* mode)
{
    const std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(fsPath(utf8Path).c_str(), wmode.c_str());
}

// Seeks and then reads through the stream, so afterwards the stream position is just past the
// bytes read.
bool readAt(std::FILE* f, uint64_t offset, void* buf, size_t n)
{
    return ::_fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

int64_t openFileSize(std::FILE* f) { return ::_filelengthi64(::_fileno(f)); }

void setWriteFaultForTesting(long long bytesUntilFailure) { g_faultAfter = bytesUntilFailure; }

// After a partial write the allowance is 0, so every later nonempty write fails. With allowance
// 100 and n 150, 100 bytes are written and false is returned.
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

// fflush empties the stdio buffer, then _commit asks the system to write the file's data to the
// disk.
bool syncFile(std::FILE* f) { return std::fflush(f) == 0 && ::_commit(::_fileno(f)) == 0; }

// _chsize_s takes a 64-bit size; fflush first keeps buffered bytes from landing after the new end.
bool truncateFile(std::FILE* f, uint64_t size)
{
    return std::fflush(f) == 0 && ::_chsize_s(::_fileno(f), static_cast<long long>(size)) == 0;
}

void syncDirectoryOf(const std::string&) {}

} // namespace orl::jet

// ---------------------------------------------------------------------------------------------------------------
// File stamps and the ".ldb" writer lock

#include <windows.h>

#include <chrono>
#include <thread>

namespace orl::jet {

// Size and last-write time come from the attributes, and the creation time serves as id. A file
// moved over the old one with another creation time therefore differs. Unreadable attributes give
// the default stamp.
FileStamp fileStamp(const std::string& utf8Path)
{
    WIN32_FILE_ATTRIBUTE_DATA a {};
    if (!::GetFileAttributesExW(fsPath(utf8Path).c_str(), GetFileExInfoStandard, &a))
        return {};
    FileStamp s;
    s.size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    s.mtime = (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
    s.id = (uint64_t(a.ftCreationTime.dwHighDateTime) << 32) | a.ftCreationTime.dwLowDateTime;
    return s;
}

void copyPermissions(const std::string&, const std::string&) {}

// Wraps a Win32 handle in a CRT descriptor and then in a FILE. When a step fails, what was made so
// far is closed and nullptr is returned.
std::FILE* openForReading(const std::string& utf8Path)
{
    // Shared for deletion too, so that a commit (this process's or another's) can move its new file over this one.
    HANDLE h = ::CreateFileW(fsPath(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    // Once _open_osfhandle succeeds, the descriptor owns h, so closing the descriptor also closes
    // the handle.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "rb");
    if (!f)
        ::_close(fd);
    return f;
}

// Opening with share mode 0 is the lock itself. FILE_FLAG_DELETE_ON_CLOSE removes the file when
// the handle closes, so unlocking needs only CloseHandle.
bool lockAcrossProcesses(const std::string& ldb, std::chrono::steady_clock::time_point deadline, void*& handle,
                         std::string* error)
{
    int wait = 1;
    for (;;) {
        // No sharing: fails while Access (which keeps the file open) or another writer has it.
        HANDLE h = ::CreateFileW(fsPath(ldb).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // The 64-byte record holds the computer name in the first 32 bytes (n = 31 leaves room
            // for its terminating zero) and "Admin" at offset 32.
            char rec[64] = {};
            DWORD n = 31;
            ::GetComputerNameA(rec, &n);
            std::memcpy(rec + 32, "Admin", 5);
            DWORD written = 0;
            ::WriteFile(h, rec, sizeof rec, &written, nullptr);
            handle = h;
            return true;
        }
        const DWORD e = ::GetLastError();
        // Only sharing, lock and access-denied errors mean another holder and are retried; any
        // other error ends the attempt at once.
        if (e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION && e != ERROR_ACCESS_DENIED) {
            if (error)
                *error = "cannot create the lock file " + ldb;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (error)
                *error = "the database is open in Access or another program (lock file " + ldb + "); try again later";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // The waits grow 1, 2, 4, 8, 16 ms and then stay at 20 ms.
        wait = wait * 2 > 20 ? 20 : wait * 2;
    }
}

void unlockAcrossProcesses(const std::string&, void* handle) { ::CloseHandle(static_cast<HANDLE>(handle)); }

} // namespace orl::jet
