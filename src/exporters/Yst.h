#pragma once
#include "core/Money.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

class Connection;

/// Mode YST: seven fixed-width files of a business day in BackupDir, PAY, DNC, INV, CHK, ORD, TIM and PCR +
/// YYYYMMDD + ".txt", each line padded by Big5 byte widths and written in UTF-8 (no byte-order mark) with CR LF;
/// PCR holds the staff's punch-card times of the day before. Then uploads every file of that day by FTP and moves
/// each one that arrived into "LOG". Needs the business day (day close, re-send). True when the run reached its
/// end (a failed upload included).
ExportResult SendDataByYST(const RunContext& ctx, std::optional<QDate> day);

/// The file prefixes of a day, in the order they are written.
inline QStringList ystFilePrefixes()
{
    return {QStringLiteral("PCR"), QStringLiteral("PAY"), QStringLiteral("DNC"), QStringLiteral("INV"),
            QStringLiteral("CHK"), QStringLiteral("ORD"), QStringLiteral("TIM")};
}

/// The day's totals of the checks billed in one report time slot.
struct TimeSales {
    Money checkAmt;
    Money tax;
    Money niSales;
    Money expense;
    Money negativeItems;
    Money deduction;
    Money net;
    Money customers;
    Money checks;
};

/// One report time slot: checks billed from `start` to `end` ("HH:MM", compared as text; a slot whose start is
/// later than its end runs across midnight).
struct TimeSlot {
    QString start;
    QString end;
};

/// Totals of the checks of `day` (not voided) billed from `start` to `end`. Customers are the number of checks
/// when the customer count sums to 0, read on `c`. False when a statement failed (`out` then unchanged).
bool CalcTimeSales(Connection* c, const QDate& day, const QString& start, const QString& end, TimeSales& out);
/// The same for every slot of `periods` at once, `out` in their order: two statements however many there are.
bool CalcTimeSales(Connection* c, const QDate& day, const QList<TimeSlot>& periods, QList<TimeSales>& out);

} // namespace orl
