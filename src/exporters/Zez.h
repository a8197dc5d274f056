#pragma once
#include "core/Money.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// Mode ZEZ: the day's payment (PAY), item (ORD), invoice (INV) and check (CHK) files, appended to, and the
/// per-register summary (POS), written anew, in BackupDir as prefix + YYYYMMDD + ".txt": fixed-width Big5
/// records measured in bytes, CR LF. The files take their new content only when the whole day was written.
/// Then every waiting day file of BackupDir (any day) is uploaded by FTP and moved into "LOG"; one that does not
/// arrive stays for the next run. Set-aside copies ("-1.txt", "-2.txt") are kept copies and never sent.
/// Needs the business day (day close, re-send).
ExportResult SendDataByZEZ(const RunContext& ctx, std::optional<QDate> day);

/// The file prefixes of a day, in the order the day close rotates them.
inline QStringList zezFilePrefixes()
{
    return {QStringLiteral("POS"), QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("INV"),
            QStringLiteral("CHK")};
}

/// True for a name this mode delivers: a day file prefix + YYYYMMDD + ".txt" (letter case ignored).
bool isZezDayFile(const QString& fileName);

/// The serial number a check number gives in the check head: without "-" the number from its ninth character
/// on; with one, the number from its seventh character on, one leading non-digit dropped.
qint64 zezSerial(const QString& checkNo);

/// "000.00": `amount` as a percentage of `listAmount`, rounded half up to two decimals; 0 when the list amount is 0.
QString zezRate(Money amount, Money listAmount);

} // namespace orl
