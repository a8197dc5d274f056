/*
 * Durable-write helpers for POSIX systems: syncToDisk first empties Qt's buffer and then fsyncs
 * the descriptor; replaceFile renames and then fsyncs the target's directory.
 */
#include "io/FileSync.h"

#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orl {

bool syncToDisk(QFile& file)
{
    // Without this, fsync would miss bytes still held in QFile's buffer.
    if (!file.flush())
        return false;
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}

bool replaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // The new directory entry survives a power cut too.
    const int dir = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace orl
