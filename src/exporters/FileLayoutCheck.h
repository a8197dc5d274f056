#pragma once
#include <QString>

#include <optional>

namespace orl {

/// Checks a finished fixed-width file of work mode `mode` against the layout the mall expects, before it is
/// sent: every line ends in CR LF, every record is of a known kind and exactly its width, the header comes first
/// and the trailer last, and where a trailer carries them its line count, transaction count and total agree with
/// the records. Widths count Big5 bytes (in the UTF-8 files of mode YST, the Big5 width of the decoded line).
/// Returns nullopt when the file is fine or when no layout is known for its name in that mode; otherwise a short
/// reason naming the line ("第3行長度 118，應為 120").
std::optional<QString> checkFileLayout(const QString& mode, const QString& path);

} // namespace orl
