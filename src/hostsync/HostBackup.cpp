/*
 * Copies the POS's billed open checks changed in the send window, and for CustApp SVCSE the
 * window's shift rows, into the upload connection (ctx.upload) as one transaction. run reads
 * everything first: window builds the filter, readChecks gathers each check with its order
 * headers, order items and invoices, and readShifts takes the OSHIFT rows. It then loops: open a
 * transaction, call write, commit. A failed check rolls back and ends the run. A shift that makes
 * the file drop its transaction is rolled back too, and the run is written again with that shift's
 * index skipped. ADD_OSHIFT and shiftFromRow share shiftNumberColumns as the order of
 * ShiftRecord::numbers.
 */
#include "hostsync/HostBackup.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "exporters/ExportRun.h"
#include "hostsync/CheckWriters.h"
#include "hostsync/UploadSql.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QHash>
#include <QSet>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByKORA");

} // namespace

// Built once. The list's order is the only link between shiftFromRow, which fills `numbers` by
// position, and ADD_OSHIFT, which writes `numbers[i]` under `cols[i]`.
const QStringList& shiftNumberColumns()
{
    static const QStringList cols = {
        QStringLiteral("U_CashAmt"),     QStringLiteral("U_CardAmt"),    QStringLiteral("U_CardTxnCount"),
        QStringLiteral("U_T100"),        QStringLiteral("U_T200"),       QStringLiteral("U_T210"),
        QStringLiteral("U_S01"),         QStringLiteral("U_S02"),        QStringLiteral("U_S03"),
        QStringLiteral("U_F100"),        QStringLiteral("U_F50"),        QStringLiteral("U_AddCashAmt"),
        QStringLiteral("U_AddCardAmt"),  QStringLiteral("U_AddCount"),   QStringLiteral("U_TxnAmt"),
        QStringLiteral("U_TxnCount"),    QStringLiteral("InvAmt"),       QStringLiteral("InvCount"),
        QStringLiteral("InvDelCount"),   QStringLiteral("UCardAmt"),     QStringLiteral("CheckAmt"),
        QStringLiteral("CashAmt"),       QStringLiteral("PayAmt1"),      QStringLiteral("PayAmt2"),
        QStringLiteral("PayAmt3"),       QStringLiteral("PayAmt4"),      QStringLiteral("T100"),
        QStringLiteral("T200"),          QStringLiteral("T210"),         QStringLiteral("S01"),
        QStringLiteral("S02"),           QStringLiteral("S03"),          QStringLiteral("F100"),
        QStringLiteral("F50"),           QStringLiteral("ShiftCash"),    QStringLiteral("ExpCash"),
        QStringLiteral("SendCash"),      QStringLiteral("Reward"),       QStringLiteral("InvItemQty"),
        QStringLiteral("InvDelItemQty"), QStringLiteral("PayType1Count"), QStringLiteral("CustTotal"),
        QStringLiteral("CustPrice"),     QStringLiteral("PayType2Count"), QStringLiteral("ServiceCount"),
        QStringLiteral("ServiceAmt"),    QStringLiteral("Discount"),     QStringLiteral("DiscountAmt"),
        QStringLiteral("SaveAnt"),       QStringLiteral("TAX"),          QStringLiteral("InvDelAmt"),
    };
    return cols;
}

ShiftRecord shiftFromRow(const Recordset& rs)
{
    ShiftRecord r;
    // Read as text and converted, so an empty or non-numeric RNo gives 0.
    r.rno = rs.text(QStringLiteral("RNo")).toLongLong();
    // Kept as the raw value so ADD_OSHIFT and the delete in write can quote it in the target's own
    // dialect.
    r.opDate = rs.value(QStringLiteral("OPDate"));
    r.shiftId = rs.text(QStringLiteral("ShiftID"));
    r.shiftName = rs.text(QStringLiteral("ShiftName"));
    r.userId = rs.text(QStringLiteral("UserID"));
    // The shift's own start time is kept (not the time its row was written).
    r.timeB = rs.text(QStringLiteral("TimeB"));
    r.timeE = rs.text(QStringLiteral("TimeE"));
    r.invNoB = rs.text(QStringLiteral("InvNoB"));
    r.invNoE = rs.text(QStringLiteral("InvNoE"));
    // Taken as text to keep the POS's exact decimal form, one entry per listed column in list
    // order.
    for (const QString& c : shiftNumberColumns())
        r.numbers << rs.text(c);
    // storeId is not read from the row and stays empty.
    r.posId = rs.text(QStringLiteral("POSID"));
    r.remark = rs.text(QStringLiteral("Remark"));
    return r;
}

bool fdOSHIFT_Get_OShift(Connection& pos, const QVariant& opDate, const QString& shiftId, ShiftRecord& out)
{
    // Literal SQL: the date is quoted for the POS dialect and the shift id through SqlStr.
    const QString sql = QStringLiteral("Select * From OShift ") + QStringLiteral(" Where OPDate = ") +
                        QuotDate(opDate, pos.dialect()) + QStringLiteral("   And ShiftID = ") + SqlStr(shiftId);
    auto rs = pos.query(sql);
    // A failed query is logged silently and returns false, the same result as a missing row.
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("fdOSHIFT_Get_OShift"), pos.lastError() + QStringLiteral("\r\n") + sql);
        return false;
    }
    // Only the first matching row is used.
    if (!rs->next())
        return false;
    out = shiftFromRow(*rs);
    return true;
}

bool ADD_OSHIFT(ShiftRecord& r, Connection& c)
{
    const Dialect& d = c.dialect();
    UploadInsert ins(QStringLiteral("OSHIFT"));
    ins.date("OPDate", r.opDate, d).text("ShiftID", r.shiftId).text("ShiftName", r.shiftName);
    ins.text("UserID", r.userId).text("TimeB", r.timeB).text("TimeE", r.timeE).text("InvNoB", r.invNoB);
    ins.text("InvNoE", r.invNoE);
    const QStringList& cols = shiftNumberColumns();
    // QStringList::value gives an empty string for an index past the end, so a short `numbers`
    // list still yields one value for every column.
    for (qsizetype i = 0; i < cols.size(); ++i) {
        // The builder takes a C string, and `name` keeps the bytes alive until the call returns.
        const QByteArray name = cols[i].toLatin1();
        ins.numberText(name.constData(), r.numbers.value(i));
    }
    // StoreID is always written empty whatever `r.storeId` holds, and FileDate takes the target's
    // present time.
    ins.text("POSID", r.posId).text("Remark", r.remark).text("StoreID", QString()).now("FileDate", d);
    const QString sql = ins.sql();
    if (!c.execute(sql)) {
        WriteErrLogSilent(QStringLiteral("ADD_OSHIFT"), c.lastError() + QStringLiteral("\r\n") + sql);
        return false;
    }
    // The row number comes from the dialect's own query after the insert. If that query fails,
    // `r.rno` keeps its old value and the call still counts as success.
    auto id = c.query(d.newRowNoQuery);
    if (id && id->next())
        r.rno = id->text(0).toLongLong();
    return true;
}

} // namespace orl

namespace orl {

namespace {

/// What one attempt at writing the run into the file came to.
struct Attempt {
    // Done is the default, so write's plain `return {}` means that every row was written.
    enum { Done, CheckFailed, ShiftFailed } outcome = Done;
    int shift = -1; ///< the shift that could not be written
};

class HostBackupRun : public ExportRun {
public:
    // Failures of this run are reported silently under the SendDataByKORA label.
    explicit HostBackupRun(const RunContext& ctx) : ExportRun(ctx, kLabel, FailureReport::Silent) {}
    bool run();

private:
    // Rolls back only when a transaction is still open on the upload file. run calls it before
    // giving up or before writing again.
    void cleanUp() override
    {
        if (m_up && m_up->inTransaction())
            m_up->rollback();
    }
    QString window() const;
    bool readChecks(const QString& filter);
    bool readShifts(const QString& filter);
    Attempt write(const QSet<int>& skippedShifts);

    Connection* m_up = nullptr;
    QList<CheckCopy> m_checks;
    QList<ShiftRecord> m_shifts;
};

// With `last` set and parseable, a row counts when its FileDate or UPDDate is at or before
// checkTime and its FileDate or UPDDate is at or after `last`. When `last` is empty or does not
// parse, only the upper bound applies, so the whole span up to checkTime is sent again.
QString HostBackupRun::window() const
{
    const QString checkTime = settings().checkTime.trimmed();
    const QString last = settings().lastCheckTime.trimmed();
    QString w = QStringLiteral(" Where ( FileDate <= ") + QuotDate(checkTime) + QStringLiteral("    Or UPDDate <= ") +
                QuotDate(checkTime) + QStringLiteral(" ) ");
    bool ok = false;
    if (!last.isEmpty()) {
        // Only the validity of `last` matters here; the parsed value is discarded and `last` is
        // quoted as it stands.
        parseDateValue(last, &ok);
        if (ok)
            w += QStringLiteral(" And ( FileDate >= ") + QuotDate(last) + QStringLiteral("    Or UPDDate >= ") +
                 QuotDate(last) + QStringLiteral(" ) ");
        else
            WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + last);
    }
    return w;
}

// The window's checks with their order headers, order items and invoices: four queries for all of them.
bool HostBackupRun::readChecks(const QString& filter)
{
    // OPDate NULL selects open checks; a non-empty BillTime selects billed ones.
    const QString checks = filter + QStringLiteral(" And OPDate is Null ") + QStringLiteral(" And BillTime <> '' ");
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("Select * from OCheck") + checks + QStringLiteral(" Order by RNo "), rs))
        return false;
    // Maps CheckNo to its position in m_checks. If a CheckNo repeats, insert replaces the earlier
    // entry, so the child rows go to the last copy.
    QHash<QString, qsizetype> index;
    while (rs->next()) {
        CheckCopy c;
        c.checkNo = rs->text(QStringLiteral("CheckNo"));
        // OPDate is passed as NULL, in line with the KORA options that leave OPDate NULL.
        c.check = ocheckFromRow(*rs, QVariant());
        index.insert(c.checkNo, m_checks.size());
        m_checks.append(c);
    }
    // With no checks there is nothing to attach, so the three child queries are skipped.
    if (m_checks.isEmpty())
        return true;
    clock().processEvents();
    // The subquery repeats the check filter, so each child query selects rows of the same set of
    // checks.
    const QString in = QStringLiteral(" in (Select CheckNo from OCheck") + checks + QStringLiteral(") ");
    // One entry per child table: the key column to match, the record builder, and a pointer to the
    // CheckCopy list that collects the rows.
    const struct {
        const char* table;
        const char* key;
        CheckRecord (*fromRow)(const Recordset&, const QVariant&);
        QList<CheckRecord> CheckCopy::*rows;
    } parts[] = {
        {"OrderH", "CheckNo", orderhFromRow, &CheckCopy::orderHeaders},
        {"OrderI", "RefCheckNo", orderiFromRow, &CheckCopy::orderItems},
        {"INVOICE", "CheckNo", invoiceFromRow, &CheckCopy::invoices},
    };
    for (const auto& p : parts) {
        const QString key = QLatin1String(p.key);
        if (!query(QStringLiteral("Select * from ") + QLatin1String(p.table) + QStringLiteral(" Where ") + key + in +
                       QStringLiteral(" Order by RNo "),
                   rs))
            return false;
        while (rs->next()) {
            // A child row whose key matches no loaded check is dropped, for example a check that
            // changed between the two queries.
            const auto it = index.constFind(rs->text(key));
            if (it != index.constEnd())
                (m_checks[*it].*p.rows).append(p.fromRow(*rs, QVariant()));
        }
        clock().processEvents();
    }
    return true;
}

bool HostBackupRun::readShifts(const QString& filter)
{
    std::unique_ptr<Recordset> rs;
    // Uses the same window filter as the checks, without the open-check conditions.
    if (!query(QStringLiteral("Select * from OSHIFT") + filter + QStringLiteral(" Order by RNo "), rs))
        return false;
    while (rs->next())
        m_shifts.append(shiftFromRow(*rs));
    return true;
}

Attempt HostBackupRun::write(const QSet<int>& skippedShifts)
{
    // With these options OPDate is left NULL and the dates are passed as text.
    const CheckWriteOptions kora = CheckWriteOptions::kora();
    for (CheckCopy& c : m_checks) {
        QString why;
        // replaceCheck joins the transaction that run opened, so after a failure the rollback is
        // left to run.
        if (!replaceCheck(c, *m_up, kora, &why)) {
            WriteErrLog(kLabel, why);
            return {Attempt::CheckFailed};
        }
        clock().processEvents();
    }
    // Walks the shifts by index because `skippedShifts` holds positions in m_shifts.
    for (int i = 0; i < m_shifts.size(); ++i) {
        if (skippedShifts.contains(i))
            continue;
        ShiftRecord& s = m_shifts[i];
        // The shift is deleted by ShiftID and OPDate, then inserted again. If the delete fails,
        // `&&` skips the insert.
        const bool ok = m_up->execute(QStringLiteral("delete from OSHIFT ") + QStringLiteral(" Where ShiftID = ") +
                                      SqlStr(s.shiftId) + QStringLiteral("   And OPDate = ") +
                                      orl::QuotDate(s.opDate, m_up->dialect())) &&
                        ADD_OSHIFT(s, *m_up);
        if (!ok) {
            WriteErrLogSilent(kLabel, QStringLiteral("OSHIFT ") + s.shiftId + QStringLiteral(": ") + m_up->lastError());
            // While the transaction is still open, one failed shift is only logged and the others
            // go on. When the file has dropped the transaction, the attempt stops and names this
            // shift.
            if (!m_up->inTransaction())
                return {Attempt::ShiftFailed, i}; // the file dropped the whole run: written again without it
        }
        clock().processEvents();
    }
    return {};
}

bool HostBackupRun::run()
{
    if (!connected())
        return false;
    m_up = m_ctx.upload;
    // The upload connection belongs to the context; the run only borrows it.
    if (!m_up || !m_up->isOpen())
        return fail(QStringLiteral("無法連線到備份資料檔"));
    bool ok = false;
    // checkTime must parse as a time because window uses it as the upper bound of every query.
    parseDateValue(settings().checkTime.trimmed(), &ok);
    if (!ok)
        return fail(QStringLiteral("本次資料傳送時間不是時間: ") + settings().checkTime);

    // Everything is read first; then the whole run is one transaction of the file, written once.
    const QString filter = window();
    if (!readChecks(filter))
        return false;
    // The shift copy's own failures are reported and leave the checks' copy standing.
    if (posParams().custApp.trimmed().toUpper() == QStringLiteral("SVCSE") && !readShifts(filter))
        m_shifts.clear();
    // Nothing to send: success without opening a transaction.
    if (m_checks.isEmpty() && m_shifts.isEmpty())
        return true;

    QSet<int> skipped;
    // The loop ends. A failing index is never in `skipped`, so each retry adds a new index. With n
    // shifts there are at most n + 1 attempts: for 3 shifts where shift 1 drops the transaction,
    // the second attempt rewrites every check and shifts 0 and 2.
    for (;;) {
        if (!m_up->beginTransaction())
            return fail(QStringLiteral("無法開始交易: ") + m_up->lastError());
        const Attempt a = write(skipped);
        if (a.outcome == Attempt::CheckFailed) {
            cleanUp();
            return false;
        }
        if (a.outcome == Attempt::ShiftFailed) {
            cleanUp();
            skipped.insert(a.shift);
            continue;
        }
        if (!m_up->commit())
            return fail(QStringLiteral("無法寫入上傳資料檔: ") + m_up->lastError());
        return true;
    }
}

} // namespace

// `day` is ignored; the window comes from the check times in the settings.
ExportResult SendDataByKORA(const RunContext& ctx, std::optional<QDate> day)
{
    Q_UNUSED(day); // the copy always holds the running day
    return guardRun(kLabel, FailureReport::Silent, [&] { return deliveredIf(HostBackupRun(ctx).run()); });
}

} // namespace orl
