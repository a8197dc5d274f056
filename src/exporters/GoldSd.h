#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

/// Mode GOLD_SD: seven tab-separated Big5 files with a header line in BackupDir: the store, the menu types,
/// items and notes ("0_store.txt" to "3_menunote.txt") and the day's checks, check items and invoices
/// ("4_Check.txt", "5_OrderI.txt", "6_Invoice.txt"). Texts are written as SQL literals ('A01').
/// False when the day has no checks (the master files are written all the same) or a step failed.
ExportResult SendDataByGold_SD(const RunContext& ctx, const QDate& day);

/// The host's bill ID of a check number: the number from its ninth character on when it holds "P", otherwise
/// from its seventh, a leading non-digit of that rest skipped.
qint64 goldSdBillId(const QString& checkNo);

} // namespace orl
