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

/// Untaxed part of a 5 %-taxed amount: amount ÷ 1.05 rounded half up to a whole number (105 gives 100,
/// 100 gives 95, -105 gives -100), exact for amounts in cents.
qint64 netOfTaxHalfUp(double amount);

} // namespace orl
