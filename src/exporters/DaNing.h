#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

/// Mode DANING: one tab-separated Big5 line per check of the day (voided checks left out), lines separated by
/// CR LF with none after the last, in the program folder as store number + YYYYMMDD + ".txt"; then uploaded by
/// the run's uploader under its own name (the file stays). Delivered only when the file was written and uploaded;
/// EmptyDay for a day without checks.
ExportResult SendDataByDaNing(const RunContext& ctx, const QDate& day);

/// The transaction number of a check: "S" + its first six characters + the number from its eighth character
/// on, at least three digits ("2401310012" gives "S240131012").
QString daningTxnNo(const QString& checkNo);

} // namespace orl
