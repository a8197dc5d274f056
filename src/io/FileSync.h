#pragma once
// Durable writes: one source per system.
#include <QFile>
#include <QString>

namespace orl {

/// Flushes an open file's data to the disk (fsync / FlushFileBuffers). False when the system refused.
bool syncToDisk(QFile& file);
/// Moves `from` over `to` in one step, replacing `to`: a reader sees the old file or the new one.
bool replaceFile(const QString& from, const QString& to);

} // namespace orl
