#pragma once
#include <QDate>
#include <QString>

namespace orl {

/// Mode DANING: one tab-separated Big5 line per check of the day (voided checks left out), lines separated by
/// CR LF with none after the last, in the program folder as store number + YYYYMMDD + ".txt"; then uploaded by
/// FTP under its own name (the file stays). True only when the file was written and uploaded; false for a day
/// without checks, a failed upload or a failed step.
bool SendDataByDaNing(const QDate& day);

/// The transaction number of a check: "S" + its first six characters + the number from its eighth character
/// on, at least three digits ("2401310012" gives "S240131012").
QString daningTxnNo(const QString& checkNo);

} // namespace orl
