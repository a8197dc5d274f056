/*
 * Copies the POS's checks to the host for one run. selectChecks builds a single OCheck condition
 * with its bound values, and SendDataByPOS reads the matching checks with it. readRows then reuses
 * the same condition as a subquery to fetch OrderH, OrderI and INVOICE, grouping rows by check
 * number. Each check is assembled from these groups and passed to replaceCheck on the host, one
 * check at a time. The OPDate chosen for each check goes through the opDates map, so every
 * dependent row carries its check's date.
 */
#include "hostsync/PosUpload.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "hostsync/CheckWriters.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QHash>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByPOS");
const QString kTransfer = QStringLiteral("資料傳送");

/// The condition on OCheck that selects the checks of one run, with its values.
struct Selection {
    QString where;
    SqlParams params;
};

// Fails, with the reason in `why`, only when the POS business day is not a date, or when a
// non-empty check time is not a time; an unreadable last check time only widens the selection.
bool selectChecks(const RunContext& ctx, std::optional<QDate> day, Selection& sel, QString& why)
{
    // A given day returns here, before the BillTime condition is added, so unbilled checks of that
    // day are sent too.
    if (day) {
        sel.where = QStringLiteral(" Where OPDate = ? ");
        sel.params = {QDateTime(*day, QTime(0, 0))};
        return true;
    }
    bool ok = false;
    const QDateTime posDay = parseDateValue(ctx.posParams.opDate, &ok);
    if (!ok) {
        why = QStringLiteral("POS營業日不是日期: ") + ctx.posParams.opDate;
        return false;
    }
    // Open checks have a null OPDate; they are taken along with the current POS business day.
    sel.where = QStringLiteral(" Where (OPDate = ? or OPDate is Null ) ");
    sel.params = {QDateTime(posDay.date(), QTime(0, 0))};
    const QString lastText = ctx.settings.lastCheckTime.trimmed();
    if (!lastText.isEmpty()) {
        const QString checkText = ctx.settings.checkTime.trimmed();
        // An empty check time means now, taken from ctx.clock.
        const QDateTime checkTime =
            checkText.isEmpty() ? ctx.clock->now() : parseDateValue(checkText, &ok);
        if (!checkText.isEmpty() && !ok) {
            why = QStringLiteral("本次資料傳送時間不是時間: ") + checkText;
            return false;
        }
        const QDateTime last = parseDateValue(lastText, &ok);
        if (ok) {
            // A check matches when either date is inside the window: with last 10:00 and check
            // time 10:05, FileDate 09:00 with UPDDate 10:03 matches through UPDDate.
            sel.where += QStringLiteral("   And ( FileDate <= ?    Or UPDDate <= ? ) "
                                        " And ( FileDate >= ?    Or UPDDate >= ? ) ");
            // Appended in placeholder order: the two upper bounds, then the two lower bounds.
            sel.params << checkTime << checkTime << last << last;
        } else {
            // An unreadable time must not hide checks: the whole day is taken.
            WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + lastText);
        }
    }
    sel.where += QStringLiteral(" And BillTime <> '' ");
    return true;
}

/// Reads the rows of `table` that belong to the selected checks, grouped by check number, in RNo order.
bool readRows(Connection& pos, const QString& table, const QString& key, const Selection& sel,
              QHash<QString, QList<CheckRecord>>& out,
              CheckRecord (*fill)(const Recordset&, const QVariant&), const QHash<QString, QString>& opDates,
              QString& why)
{
    // The subquery repeats the OCheck condition, so sel.params binds it unchanged.
    auto rs = pos.queryBound(QStringLiteral("Select * from ") + table + QStringLiteral(" Where ") + key +
                                 QStringLiteral(" in ( Select CheckNo from OCheck") + sel.where +
                                 QStringLiteral(") Order by RNo "),
                             sel.params);
    if (!rs) {
        why = table + u' ' + pos.lastError();
        return false;
    }
    while (rs->next()) {
        const QString no = rs->text(key);
        // A check number missing from opDates gets an empty date here.
        out[no].append(fill(*rs, opDates.value(no)));
    }
    return true;
}

} // namespace

ExportResult SendDataByPOS(const RunContext& ctx, std::optional<QDate> day)
{
    // Every early failure is logged silently under kLabel and turns the whole run into Failed.
    const auto fail = [](const QString& why) {
        WriteErrLogSilent(kLabel, why);
        return ExportResult::Failed;
    };
    if (!ctx.pos || !ctx.pos->isOpen())
        return fail(QStringLiteral("POS資料庫未連線"));
    if (!ctx.upload || !ctx.upload->isOpen())
        return fail(QStringLiteral("SC主機資料庫未連線"));
    Connection& pos = *ctx.pos;
    Connection& host = *ctx.upload;

    Selection sel;
    QString why;
    if (!selectChecks(ctx, day, sel, why))
        return fail(why);

    // A few statements per run, whatever the number of checks: the checks, then each dependent table at once.
    auto checks = pos.queryBound(QStringLiteral("Select * from OCheck") + sel.where + QStringLiteral(" Order by RNo "),
                                 sel.params);
    if (!checks)
        return fail(pos.lastError());
    QList<CheckCopy> copies;
    QHash<QString, QString> opDates;
    while (checks->next()) {
        CheckCopy c;
        c.checkNo = checks->text(QStringLiteral("CheckNo"));
        // An empty OPDate marks an open check, which is written with the current POS business day.
        QString opDate = checks->text(QStringLiteral("OPDate"));
        if (opDate.isEmpty())
            opDate = ctx.posParams.opDate;
        c.check = ocheckFromRow(*checks, opDate);
        opDates.insert(c.checkNo, opDate);
        copies.append(c);
    }
    // Releases the check recordset before the dependent-table queries run on the same connection.
    checks.reset();
    // Nothing selected counts as delivered, and no dependent table is read.
    if (copies.isEmpty())
        return ExportResult::Delivered;

    QHash<QString, QList<CheckRecord>> headers, items, invoices;
    // Short-circuits: the first table that fails leaves its error in `why`, and the later tables
    // are not read.
    if (!readRows(pos, QStringLiteral("OrderH"), QStringLiteral("CheckNo"), sel, headers, orderhFromRow, opDates, why)
        || !readRows(pos, QStringLiteral("OrderI"), QStringLiteral("RefCheckNo"), sel, items, orderiFromRow, opDates,
                     why)
        || !readRows(pos, QStringLiteral("INVOICE"), QStringLiteral("CheckNo"), sel, invoices, invoiceFromRow, opDates,
                     why))
        return fail(why);

    int failed = 0;
    for (CheckCopy& c : copies) {
        // A check with no rows in a table gets an empty list.
        c.orderHeaders = headers.value(c.checkNo);
        c.orderItems = items.value(c.checkNo);
        c.invoices = invoices.value(c.checkNo);
        const QString opDate = opDates.value(c.checkNo);
        if (replaceCheck(c, host, {}, &why)) {
            WriteFGLog(kTransfer, QStringLiteral("資料日期OPDate:") + opDate + QStringLiteral(", 單號:") + c.checkNo);
        } else {
            // The host keeps its previous copy of this check; the next run copies it again.
            ++failed;
            WriteFGLog(QStringLiteral("ERROR"), QStringLiteral("上傳失敗, 單號:") + c.checkNo);
            WriteErrLogSilent(kLabel, QStringLiteral("單號:") + c.checkNo + QStringLiteral(" ") + why);
            // Sending stops only when the host stops answering; otherwise a failed check is
            // counted and the loop goes on.
            if (!host.ping())
                return ExportResult::Failed; // the host went away: the rest would fail the same way
        }
        // Lets pending events run between checks, and only when a clock is present.
        if (ctx.clock)
            ctx.clock->processEvents();
    }
    return failed == 0 ? ExportResult::Delivered : ExportResult::Failed;
}

} // namespace orl
