#pragma once
#include "core/WorkModes.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// Mode TMALL: the day's order ("ORD"), payment ("PAY") and invoice ("TAX") files, comma-separated Big5 lines
/// ended by CR LF. Without a day, appends the checks changed between the last check time and this cycle's check
/// time to the current day's files in BackupDir; with a day, writes every check of that day to the files of the
/// same names in the program folder (the day close and the re-send move them into place).
/// True when the run reached the end of the checks (an incremental run without checks included).
ExportResult SendDataByTMALL(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

/// The file prefixes in the order the day close handles them. The invoice file is "TAX" everywhere.
inline QStringList tmallFilePrefixes()
{
    return workMode(QStringLiteral("TMALL")).dayFiles;
}

/// prefix + day as YYYYMMDD + ".txt", e.g. "TAX20240131.txt".
inline QString tmallFileName(const QString& prefix, const QDate& day)
{
    return prefix + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

} // namespace orl
