/*
 * Durable-write helpers for Windows: the CRT descriptor is mapped to its OS handle and flushed;
 * replaceFile relies on MoveFileExW.
 */
#include "io/FileSync.h"

#include <QDir>

#include <io.h>
#include <string>
#include <windows.h>

namespace orl {

bool syncToDisk(QFile& file)
{
    if (!file.flush())
        return false;
    const int fd = file.handle();
    if (fd < 0)
        return false;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

bool replaceFile(const QString& from, const QString& to)
{
    const std::wstring f = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring t = QDir::toNativeSeparators(to).toStdWString();
    // Write-through returns only after the move reaches the disk; without COPY_ALLOWED, a move
    // across volumes fails.
    return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace orl
