#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <optional>

namespace orl {

/// Mode CS, whole day (re-send): per terminal a sales file (machine code + MM.DD + "L": M, D, P and E records
/// of 227 bytes, "*" and CR LF) and a close-out file (machine code + MM.DD + "E") written into BackupDir, then
/// every waiting file of the same month and day uploaded by FTP and moved into BackupDir\LOG.
/// True when the run reached its end (also without data or with failed uploads).
ExportResult SendDataByRiroDazov(const RunContext& ctx, const QDate& day);

/// Mode CS, running day. Without a day (service cycle): appends the checks closed and the invoices voided
/// between the last check time and this cycle's check time to the day's sales files in the program folder and
/// copies them into BackupDir. With a day (day close): appends what is left of that day and writes the day's
/// close-out files from day totals. Both check the pay-code settings into the per-day log first and upload
/// every waiting sales and close-out file.
ExportResult SendDataByRiroDazovDaily(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

} // namespace orl
