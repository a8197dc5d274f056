/*
 * Decides whether a work mode delivers whole days, lists the days after the last complete one that
 * are still incomplete, and renders a span of the ledger as a fixed-width status table. missedDays
 * and deliveryStatus read the same DeliveryLedger, and deliversWholeDays decides which days count
 * as owed.
 */
#include "service/DeliveryStatus.h"

#include "core/WorkModes.h"

#include <algorithm>

namespace orl {

// Only the day-close kinds that export or move a day's files qualify, and even then only when the
// mode's resend kind is not None.
bool deliversWholeDays(const WorkMode& wm)
{
    switch (wm.dayClose) {
    case DayCloseKind::Export:
    case DayCloseKind::ExportToHost:
    case DayCloseKind::RotateFiles:
    case DayCloseKind::ProgramFolder:
    case DayCloseKind::DatedDataFile:
        return wm.resend != ResendKind::None;
    case DayCloseKind::None:
    case DayCloseKind::CompleteOnly:
    case DayCloseKind::EmptyDataFile:
        break;
    }
    return false;
}

// Starts on the day after the last complete day and stops before `before`: with last complete day
// D and before D+4 it checks D+1 to D+3. It lists at most 31 days, and it returns an empty list
// when there is no complete day or `before` is invalid.
QList<QDate> missedDays(const DeliveryLedger& ledger, const QString& mode, const QDate& before)
{
    QList<QDate> out;
    const std::optional<QDate> last = ledger.lastCompleteDay(mode);
    if (!last || !before.isValid())
        return out;
    for (QDate d = last->addDays(1); d < before && out.size() < 31; d = d.addDays(1)) {
        if (!ledger.dayState(mode, d).complete())
            out.append(d);
    }
    return out;
}

StatusReport deliveryStatus(const DeliveryLedger& ledger, const QString& mode, int days, const QDate& today,
                            const QDate& openDay)
{
    StatusReport report;
    // A days value below 1 counts as 1; days 7 gives from = today minus 6, which is seven days
    // including today.
    const QDate from = today.addDays(-(std::max(days, 1) - 1));
    QList<LedgerDay> rows = ledger.days(from, today);
    const bool wholeDays = deliversWholeDays(workMode(mode));
    const std::optional<QDate> first = ledger.firstWholeDay(mode);
    // For whole-day modes, days with no ledger row are added through dayState, so a gap shows up
    // as a row.
    if (wholeDays && first && openDay.isValid()) {
        for (QDate d = std::max(from, first->addDays(1)); d < openDay && d <= today; d = d.addDays(1)) {
            const bool listed = std::any_of(rows.begin(), rows.end(),
                                            [&](const LedgerDay& r) { return r.day == d && r.mode == mode; });
            if (!listed)
                rows.append(ledger.dayState(mode, d));
        }
    }
    std::sort(rows.begin(), rows.end(), [](const LedgerDay& a, const LedgerDay& b) {
        return a.day != b.day ? a.day < b.day : a.mode < b.mode;
    });

    report.lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                        .arg(QStringLiteral("day"), -10)
                        .arg(QStringLiteral("mode"), -8)
                        .arg(QStringLiteral("state"), -9)
                        .arg(QStringLiteral("files"), 5)
                        .arg(QStringLiteral("sent"), -19)
                        .arg(QStringLiteral("attempts"), 8)
                        .arg(QStringLiteral("last error"));
    for (LedgerDay r : rows) {
        // A sent day shows as waiting where the mode delivers whole days, and as delivered
        // otherwise.
        if (r.state == QLatin1String("sent"))
            r.state = deliversWholeDays(workMode(r.mode)) ? QStringLiteral("waiting") : QStringLiteral("delivered");
        // The day still open in the POS is not late: its files keep coming until its day close.
        const bool open = openDay.isValid() && r.day >= openDay && r.mode == mode;
        // An incomplete, unfailed day of this mode at or after the open day shows as open and
        // leaves allDelivered alone; any other incomplete row clears it.
        if (open && !r.complete() && r.state != QLatin1String("failed"))
            r.state = QStringLiteral("open");
        else if (!r.complete())
            report.allDelivered = false;
        report.lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                            .arg(r.day.toString(QStringLiteral("yyyy/MM/dd")), -10)
                            .arg(r.mode, -8)
                            .arg(r.state, -9)
                            .arg(r.files, 5)
                            .arg(r.lastSent.isValid() ? r.lastSent.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                                                      : QStringLiteral("-"),
                                 -19)
                            .arg(r.attempts, 8)
                            .arg(r.lastError)
                            .trimmed();
    }
    return report;
}

} // namespace orl
