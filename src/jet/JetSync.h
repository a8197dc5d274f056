// File durability helpers of the Jet engine (one source per platform).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace orl::jet {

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
