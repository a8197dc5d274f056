#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <optional>

namespace orl {

/// Mode UNV: one fixed-width Big5 file per business day, "B" + StoreNo + YYYYMMDD + ".txt" in BackupDir, with a
/// header, per sale a master record, its detail and payment lines, the day's voided invoices and a trailer of
/// counts and totals; every record ends with "*" and CR LF. Then uploads every file of the store still waiting
/// in BackupDir and moves each one that arrived into "LOG". Needs the business day (day close, re-send).
/// True when the run completed, also without data or with a failed upload.
ExportResult SendDataByUNV(const RunContext& ctx, std::optional<QDate> day);

/// The transaction sequence in a check number: from its 9th character when it holds "P", else from its 7th,
/// one leading non-digit dropped.
qint64 unvSequence(const QString& checkNo);

/// Day of month (two digits) and sequence (four digits, zero-filled) as one six-digit number: 5 and 38 give
/// "050038".
QString unvTransactionNumber(const QDate& day, qint64 sequence);

} // namespace orl
