#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace orl {

/// Mode THY: the day's check headers ("T"), item lines ("D"), payments ("P") and invoices ("V") as
/// tab-separated Big5 files prefix + YYYYMMDD + ".txt" in BackupDir for the customer's ERP system; then the
/// operator is told "轉檔完成" and the four files are copied into SecondDir. True when the four files were
/// written, also when the ERP folder could not be reached.
ExportResult SendDataByTHY(const RunContext& ctx, const QDate& day);

/// The file prefixes in the order they are copied to the ERP folder.
inline QStringList thyFilePrefixes()
{
    return {QStringLiteral("P"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("V")};
}

/// A bill time "HH:MM[:SS]" without its colons, filled on the right with "0" to six characters; a longer
/// value is cut to its first six.
QString thyBillTime(const QString& billTime);

} // namespace orl
