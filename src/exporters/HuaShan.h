#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// Mode HUASHAN: the day's transaction ("TD02"), sales ("TR02") and payment ("TP02") files, comma-separated Big5
/// lines ended by CR LF, written anew in BackupDir, the mall's network share (connected first when it cannot be
/// reached). One transaction per check with a valid invoice, numbered by GetTxnSeq (reset at every run); invoices
/// voided on the day follow as reversals ("D" same day, "R" earlier day). Needs the business day (day close,
/// re-send). False when the share cannot be reached or a step failed.
ExportResult SendDataByHuaShan(const RunContext& ctx, std::optional<QDate> day);

/// The file prefixes of a day.
inline QStringList huaShanFilePrefixes()
{
    return {QStringLiteral("TD02"), QStringLiteral("TP02"), QStringLiteral("TR02")};
}

} // namespace orl
