#pragma once
#include "core/Money.h"
#include "exporters/RunContext.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace orl {

/// Mode DFE: per register, an hourly record and a summary record (525 Big5 characters each, CR LF) of the day's
/// invoices, rebuilt whole on every run in BackupDir as CompNo + characters 1, 3, 5 and 6 of FTPUser + YYYYMMDD +
/// ".txt", then uploaded and moved into BackupDir's "LOG". Without a day (service cycle) the POS's current
/// business day is taken, its open checks included; with a day only what was closed under it. False when the
/// day has no invoices or a step failed; true otherwise, also when the upload failed (the file then stays).
ExportResult SendDataByDFE(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

/// An amount field: ZeroPadBytes(amount, 10), or "-" and ZeroPadBytes(−amount, 9) when negative.
QString dfeAmount(Money amount);

/// The day's file name for the settings: CompNo + FTPUser's characters 1, 3, 5 and 6 + YYYYMMDD + ".txt".
QString dfeFileName(const QString& compNo, const QString& ftpUser, const QDate& day);

} // namespace orl
