#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

/// Mode WNPOS: one CSV file of the day's billed, not voided checks, "JXSale_" + StoreNo + "_" + the time of the
/// run (YYYYMMDDHHmmSS) + ".txt", in BackupDir (the program folder when that is no folder), uploaded by FTP and
/// moved into "LOG". Files whose upload failed earlier are sent again first. True when every check was
/// written (also when there was none), whatever the upload did.
ExportResult SendDataByMNPOS(const RunContext& ctx, const QDate& day);

/// The serial of a check number: the text from its seventh character on, without a leading "P" and the
/// character after it, or without a leading "-", taken as a number.
qint64 wnposSerial(const QString& checkNo);

} // namespace orl
