#pragma once
#include "core/Money.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>

namespace orl {

/// Mode SHHYI: the day's invoice file ("A-" + StoreNo + "-" + YYMMDD + ".csv": invoice number ranges per
/// register, then the voided invoices) and income file ("I-…": takings per payment kind and register with six
/// summary lines, an empty line, then one line per item sold), comma-separated Big5 lines ended by CR LF, in
/// BackupDir. Then every ".csv" file waiting in BackupDir is uploaded by FTP and moved into its "LOG"; a file
/// that did not arrive stays for the next run. True when the files were written (failed uploads included).
ExportResult SendDataBySHHYI(const RunContext& ctx, const QDate& day);

/// The register number of a terminal id: the number after its letter prefix ("POS01" gives 1, "02" gives 2).
qint64 shhyiRegister(const QString& posId);

/// Tax in a 5 %-taxed amount: amount − the integer part (towards zero) of amount ÷ 1.05 (1050 gives 50).
Money shhyiTax(Money amount);
/// Tax of an item line: the integer part (towards zero) of amount × 0.05.
Money shhyiItemTax(Money amount);

} // namespace orl
