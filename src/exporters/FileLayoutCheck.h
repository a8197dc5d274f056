#pragma once
#include <initializer_list>
#include <QString>

#include <optional>

namespace orl {

class OutputFile;
struct RunContext;

/// Checks a finished fixed-width file of work mode `mode` against the layout the mall expects, before it is
/// sent: every line ends in CR LF, every record is of a known kind and exactly its width, the header comes first
/// and the trailer last, and where a trailer carries them its line count, transaction count and total agree with
/// the records. Widths count Big5 bytes (in the UTF-8 files of mode YST, the Big5 width of the decoded line).
/// Returns nullopt when the file is fine or when no layout is known for its name in that mode; otherwise a short
/// reason naming the line ("第3行長度 118，應為 120").
std::optional<QString> checkFileLayout(const QString& mode, const QString& path);
/// The same for the file at `path` that will bear the name `fileName` (a staged copy not yet in place).
std::optional<QString> checkFileLayout(const QString& mode, const QString& path, const QString& fileName);

/// Closes `file` and puts it in place only when its bytes match the layout of its name in the run's work mode: a
/// file that reaches the mall by being in its folder is checked as one that is uploaded. A file that fails stays
/// as it was before the run; the reason goes to the program log, the log grid and the run's ledger, and into
/// `refusal`. False also when a write, the flush or the replacement failed (`refusal` then stays empty and the
/// file's errorString() tells).
bool closeChecked(const RunContext& ctx, OutputFile& file, QString& refusal);
/// The same for files that take a run's records together: all of them are put in place, or none is.
bool closeTogetherChecked(const RunContext& ctx, std::initializer_list<OutputFile*> files, QString& refusal);

} // namespace orl
