// File durability helpers of the Jet engine (one source per platform).
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace orl::jet {

/// A path given as UTF-8 text (the engine's paths are UTF-8 on every system, so Chinese folder names work).
inline std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
/// Opens a file by its UTF-8 path, as std::fopen does.
std::FILE* openFile(const std::string& utf8Path, const char* mode);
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
/// Tests: make writes fail (as on a full disk) after this many more bytes; a negative value turns it off.
void setWriteFaultForTesting(long long bytesUntilFailure);
/// Tests: the next commit stops right after its journal and half a page of the file, as if the machine died.
void setCrashAfterJournalForTesting(bool on);

} // namespace orl::jet
