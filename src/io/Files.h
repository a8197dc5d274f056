#pragma once
#include <QDir>
#include <QString>

namespace orl {

/// Appends `text` in Big5 to `path` (created when missing), without a line end. A failure is recorded with
/// WriteErrLog under "WriteTEXT"; the result tells the caller too.
bool WriteFile(const QString& text, const QString& path);
/// As WriteFile, then CR LF.
bool WriteTEXT(const QString& text, const QString& path);

/// `text` ending with `separator`; an empty text stays empty.
QString EnsureTrailing(const QString& text, const QString& separator = QString(QDir::separator()));
/// True when `path` names an existing directory.
bool DirExists(const QString& path);
/// True when `path` names an existing file that is not a directory.
bool FileExists(const QString& path);
/// The text after the last "\" or "/"; the whole text when it holds neither.
QString GetFileName(const QString& path);
/// The text before the last "."; the whole text when it holds none.
QString GetFileNameNoExt(const QString& fileName);
/// Blocks for the whole milliseconds of `seconds` through the clock (tests drive it), without processing events.
void WaitSeconds(double seconds);

/// Copies `source` over `target` through a temporary file and a rename, so a failed copy
/// never leaves half a file where the old one was.
bool copyReplacing(const QString& source, const QString& target);

} // namespace orl
