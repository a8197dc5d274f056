// File durability helpers of the Jet engine (one source per platform).
#pragma once
#include "jet/JetDatabase.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace orl::jet {

/// A path given as UTF-8 text (the engine's paths are UTF-8 on every system, so Chinese folder names work).
inline std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
/// Opens a file by its UTF-8 path, as std::fopen does.
std::FILE* openFile(const std::string& utf8Path, const char* mode);
/// Opens a file for reading that other programs may still move another file over while it is open (this handle
/// keeps reading the content it opened). nullptr when it cannot be opened.
std::FILE* openForReading(const std::string& utf8Path);
/// Reads `n` bytes at `offset`; false on a short read.
bool readAt(std::FILE* f, uint64_t offset, void* buf, size_t n);
/// The size of an open file; -1 when unknown.
int64_t openFileSize(std::FILE* f);
/// Removes a file; false when it could not be removed (a missing file counts as removed).
inline bool removeFile(const std::string& utf8Path)
{
    std::error_code ec;
    std::filesystem::remove(fsPath(utf8Path), ec);
    return !ec;
}
/// Moves a file over another.
inline bool renameFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return !ec;
}
/// Writes all bytes; false on any short write. Honours the test fault set below.
bool writeAll(std::FILE* f, const char* data, size_t n);
/// Flushes the file's data to the disk.
bool syncFile(std::FILE* f);
/// Sets the file's size.
bool truncateFile(std::FILE* f, uint64_t size);
/// Makes a rename or removal in the file's folder durable (no-op where the system does not need it).
void syncDirectoryOf(const std::string& path);
/// The stamp of the file; all zero when it cannot be read.
FileStamp fileStamp(const std::string& utf8Path);
/// Copies the permission bits of one file to another (a replacing file keeps the rights of the one it replaces).
void copyPermissions(const std::string& from, const std::string& to);

/// The lock file Access keeps beside a database while it has it open ("name.ldb" for "name.mdb").
std::string lockFilePath(const std::string& dbPath);

/// An exclusive right to write a database, held through its ".ldb" lock file (an OS lock on POSIX; the file
/// opened without sharing on Windows, so Access, which keeps it open, and this engine exclude each other).
/// Writers of one process queue in turn; other processes are retried until the wait runs out.
class WriterLock {
public:
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    /// Waits up to `waitMs` for the lock; nullptr with the reason when another writer keeps it.
    static std::unique_ptr<WriterLock> acquire(const std::string& dbPath, int waitMs, std::string* error);

private:
    WriterLock() = default;
    struct Os;
    std::string m_key;
    std::string m_ldb;
    Os* m_os = nullptr;
};

/// Tests: make writes fail (as on a full disk) after this many more bytes; a negative value turns it off.
void setWriteFaultForTesting(long long bytesUntilFailure);
/// Tests: the next commit stops after writing half of its new file, as if the machine died.
void setCrashAfterJournalForTesting(bool on);

} // namespace orl::jet
