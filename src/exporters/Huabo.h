#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

/// Mode HUABO: the day's invoice file "IV" + YYMMDD + ".txt" (one line per invoice) and collection file
/// "IC" + YYYYMMDD + ".txt" (the takings per pay medium of the checks with a valid invoice) in BackupDir, or in
/// the program folder when BackupDir is not set or no folder. Big5, comma-separated fixed-width fields, CR LF.
/// True when both were written or the day has no invoices; false when a setting is missing or a step failed.
ExportResult SendDatabyHUABO(const RunContext& ctx, const QDate& day);

} // namespace orl
