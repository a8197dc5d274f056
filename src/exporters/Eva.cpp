/*
 * Appends a business day's checks to four fixed-width Big5 files in BackupDir, named PAY, ORD, INV
 * and CHK followed by yyyyMMdd and ".txt", with one group of records per check. SendDataByEVA runs
 * an EvaRun under guardRun. run() builds one OCheck filter, opens the four files for appending and
 * lets readCheckDetails load each selected check's item and invoice figures into hashes keyed by
 * the trimmed check number. It then streams the checks into exportCheck. Every record goes through
 * put, which wraps its body in the current check's head and station, so exportCheck sets those
 * first.
 */
#include "exporters/Eva.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/RecordWriter.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileLayoutCheck.h"
#include "exporters/TaxSplit.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "core/TextCodec.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QHash>
#include <QVector>

namespace orl {

namespace {

// Label under which failures are reported, both by the run and by the guard in SendDataByEVA.
const QString kLabel = QStringLiteral("SendDataByEVA");
const QString kConnect = QStringLiteral("連線");

// Unlike ExportRun::QuotDate, this always uses the default Dialect rather than the connection's.
QString timeLiteral(const QDateTime& t)
{
    // Compared as SQL Server-style literals whatever the POS database is.
    return QuotDate(t, Dialect());
}

// A date as 19 characters, matching the 19-wide change-time fields of INV and CHK records; empty
// when the value does not parse, so those fields stay blank.
QString stampText(const QVariant& value)
{
    bool ok = false;
    const QDateTime t = parseDateValue(value, &ok);
    return ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}

/// An invoice row of a check.
struct Invoice {
    // Filled in readCheckDetails from the invoice table: clerk from UserID, changed through
    // stampText, voided when DelMark is "X" after trimming.
    QString invNo;
    QString bno;
    Money amount;
    bool voided = false;
    QString remark;
    QString clerk;
    QString changed; ///< UpdDate as "yyyy/MM/dd HH:mm:ss"
};

/// An item summary row of a check: its kind (RefKPType group or item code) and amount.
struct ItemSum {
    // "2", "3" or "N" for the B, P and N groups, or an item code without its first two characters
    // for negative-price items; it becomes the 10-wide kind field of an ORD record.
    QString kind;
    Money amount;
};

/// One run: its four files and what every record of the current check starts and ends with.
class EvaRun : public ExportRun {
public:
    EvaRun(const RunContext& ctx, std::optional<QDate> day)
        : ExportRun(ctx, kLabel, FailureReport::Silent), m_day(day)
    {
    }
    bool run();

private:
    // fail calls this, so a failing step closes all four files before it returns false.
    void cleanUp() override { closeFiles(); }
    bool closeFiles();
    /// Reads the items and invoices of every check `checkFilter` selects before the checks themselves are
    /// streamed: a few statements for the whole run, whatever the number of checks.
    bool readCheckDetails(const QString& checkFilter);
    bool exportCheck(const Recordset& check);
    bool writePay(const Recordset& check);
    bool writeInv(const Recordset& check, QString& remark, QString& clerk, QString& changed, bool& hadInvoice);
    bool writeChk(const Recordset& check, const QString& remark, const QString& clerk, const QString& changed);
    bool writeOrd(const Recordset& check);
    /// A record of `file`: the check's date and number, `body`, then the station.
    bool put(OutputFile& file, const FixedRecord& body);
    bool ordRecord(const QString& kind, Money amount, Money net, Money tax);

    std::optional<QDate> m_day;
    OutputFile m_pay{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_ord{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_inv{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_chk{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    QByteArray m_head;    // date + check, 22 bytes
    QByteArray m_station; // POSID, unpadded
    QString m_checkNo;
    QString m_key; ///< the check number trimmed, as the tables below are keyed
    // Per check, the sum of Amt over its IA items; writePay writes its absolute value as a kind
    // "8" payment.
    QHash<QString, Money> m_iaSums;
    QHash<QString, QVector<Invoice>> m_invoices; ///< in invoice number order
    QHash<QString, Money> m_plainSums;           ///< items of no "B", "P" or "N" group
    QHash<QString, QVector<ItemSum>> m_groups;   ///< "B", "P" and "N" groups in that order of the group
    QHash<QString, QVector<ItemSum>> m_negatives; ///< by item code, in item code order
    QString m_refusal; ///< why the files failed their layout check
};

// False on a write or close failure and also on a layout refusal; run() tells the two apart by
// m_refusal.
bool EvaRun::closeFiles()
{
    // The day's four files take the run's checks together, or none of them does; the mall collects them from the
    // folder, so they are checked against their layouts first.
    return closeTogetherChecked(m_ctx, {&m_pay, &m_ord, &m_inv, &m_chk}, m_refusal);
}

// Every query reuses rs, and the key lambda reads whichever recordset rs holds at the time. The
// sums use += on the trimmed key, so check numbers that differ only in padding share one entry.
// These queries run before the checks are streamed, because no other statement may run on the
// connection while a streamed result is open.
bool EvaRun::readCheckDetails(const QString& checkFilter)
{
    // Uses the same filter as the OCheck stream in run(), so the details cover the checks being
    // exported.
    const QString ofChecks = QStringLiteral(" ( Select CheckNo from OCheck") + checkFilter + QStringLiteral(" ) ");
    const QString ref = QStringLiteral(" Where refCheckNo in ") + ofChecks;
    std::unique_ptr<Recordset> rs;
    auto key = [&](const char* column) { return rs->text(QLatin1String(column)).trimmed(); };

    if (!query(QStringLiteral("Select refCheckNo , sum(Amt) as Tamt from orderi ") + ref +
                   QStringLiteral(" and itemType = 'IA' ") + QStringLiteral(" Group by refCheckNo "),
               rs))
        return false;
    while (rs->next())
        m_iaSums[key("refCheckNo")] += rs->money(QStringLiteral("Tamt"));

    // Equal invoice numbers keep the order of their rows.
    if (!query(QStringLiteral("Select CheckNo , InvNo , InvAmt ,DelMark , BNO, UserID, ReMark, UpdDate ") +
                   QStringLiteral(" from invoice ") + QStringLiteral(" Where CheckNo in ") + ofChecks +
                   QStringLiteral(" Order by CheckNo , InvNo , RNo "),
               rs))
        return false;
    while (rs->next()) {
        m_invoices[key("CheckNo")].append({rs->text(QStringLiteral("InvNo")), rs->text(QStringLiteral("BNO")),
                                           rs->money(QStringLiteral("InvAmt")),
                                           isVoided(rs->text(QStringLiteral("DelMark"))),
                                           rs->text(QStringLiteral("ReMark")), rs->text(QStringLiteral("UserID")),
                                           stampText(rs->value(QStringLiteral("UpdDate")))});
    }

    // Plain items have a positive price and a RefKPType whose first character is none of B, P and
    // N.
    if (!query(QStringLiteral(" Select refCheckNo , sum(Qty) as TQty, sum(Amt) AS TAmt from orderi ") + ref +
                   QStringLiteral(" AND Price > 0 ") + QStringLiteral(" and left(RefKPType, 1) <> 'B' ") +
                   QStringLiteral(" and left(RefKPType, 1) <> 'P' ") +
                   QStringLiteral(" and left(RefKPType, 1) <> 'N' ") + QStringLiteral(" Group by refCheckNo "),
               rs))
        return false;
    while (rs->next())
        m_plainSums[key("refCheckNo")] += rs->money(QStringLiteral("TAmt"));

    // Positive-price items are grouped by the first character of RefKPType. Rows arrive in that
    // character's order, which writeOrd keeps for each check; groups other than B, P and N are
    // skipped.
    if (!query(QStringLiteral(" Select refCheckNo , left(RefKPType , 1) as RefKPType,") +
                   QStringLiteral(" sum(Qty) as TQty, sum(Amt) AS TAmt from orderi ") + ref +
                   QStringLiteral(" AND Price > 0 ") +
                   QStringLiteral(" Group by refCheckNo , left(RefKPType , 1) ") +
                   QStringLiteral(" order by refCheckNo , left(RefKPType , 1) "),
               rs))
        return false;
    while (rs->next()) {
        const QString group = rs->text(QStringLiteral("RefKPType"));
        QString kind;
        if (group == QStringLiteral("B"))
            kind = QStringLiteral("2");
        else if (group == QStringLiteral("P"))
            kind = QStringLiteral("3");
        else if (group == QStringLiteral("N"))
            kind = QStringLiteral("N");
        else
            continue;
        m_groups[key("refCheckNo")].append({kind, rs->money(QStringLiteral("TAmt"))});
    }

    // Negative-price items other than IA are summed per item code. mid(2) drops the code's first
    // two characters, so a code "AB123" gives kind "123".
    if (!query(QStringLiteral(" Select refCheckNo , itemcode, sum(Amt) AS TAmt from orderi ") + ref +
                   QStringLiteral(" AND Price < 0 ") + QStringLiteral(" and itemtype <> 'IA' ") +
                   QStringLiteral(" Group by refCheckNo , Itemcode ") +
                   QStringLiteral(" order by refCheckNo , Itemcode "),
               rs))
        return false;
    while (rs->next())
        m_negatives[key("refCheckNo")].append(
            {rs->text(QStringLiteral("itemcode")).mid(2), rs->money(QStringLiteral("TAmt"))});
    return true;
}

// The record is the 10-byte date and 12-byte check number from m_head, then the body, then the
// POSID unpadded, so record length varies with the station. A failed write goes through fail,
// which also closes the files.
bool EvaRun::put(OutputFile& file, const FixedRecord& body)
{
    if (file.writeBytesLine(m_head + body.bytes() + m_station))
        return true;
    return fail(QStringLiteral("無法寫入檔案: ") + file.path() + QStringLiteral(" ") + file.errorString());
}

// The steps run in this order: connection check, filter, opening the files, loading details,
// streaming checks, closing. A failing step returns false through fail, which has already closed
// the files.
bool EvaRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    const QString checkTimeText = s.checkTime;
    const QString lastCheckTimeText = s.lastCheckTime;

    if (!connected())
        return false;

    QDate fileDay;
    QString filter;
    // A given day selects the checks closed under it: those whose OPDate equals that day at
    // midnight.
    if (m_day) {
        if (!m_day->isValid())
            return fail(QStringLiteral("營業日不是日期"));
        fileDay = *m_day;
        filter = QStringLiteral(" Where OPDate = ") + timeLiteral(QDateTime(*m_day, QTime(0, 0)));
    } else {
        bool ok = false;
        // Without a day, the files are named after the POS's current business day.
        fileDay = parseDateValue(posParams().opDate, &ok).date();
        if (!ok || !fileDay.isValid())
            return fail(QStringLiteral("POS營業日不是日期: ") + posParams().opDate);
        const QDateTime checkTime = parseDateValue(checkTimeText.trimmed(), &ok);
        if (!ok)
            return fail(QStringLiteral("本次資料傳送時間不是時間: ") + checkTimeText);
        // FileDate must fall in the half-open range from the last check time up to this one. A
        // check created exactly at this cycle's time is therefore taken by the next cycle, never
        // twice.
        filter = QStringLiteral(" Where  FileDate < ") + timeLiteral(checkTime);
        if (!lastCheckTimeText.trimmed().isEmpty()) {
            const QDateTime last = parseDateValue(lastCheckTimeText.trimmed(), &ok);
            if (ok) {
                filter += QStringLiteral(" And  FileDate >= ") + timeLiteral(last);
            } else {
                // An unreadable time must not hide checks: everything of the day so far is taken.
                WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + lastCheckTimeText);
            }
        }
        // Only open checks (OPDate null) of the settings' business day that have a BillTime are
        // taken.
        filter += QStringLiteral(" And OPDate is Null ") + QStringLiteral(" And CheckDate = ") + SqlStr(s.opDate) +
                  QStringLiteral(" And BillTime <> '' ");
    }

    const QString dir = m_ctx.folders.backup.trimmed();
    if (dir.isEmpty())
        return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));
    const QString d8 = fileDay.toString(QStringLiteral("yyyyMMdd"));
    const QDir folder(dir);
    const struct {
        OutputFile* file;
        const char* prefix;
    } files[] = {{&m_pay, "PAY"}, {&m_ord, "ORD"}, {&m_inv, "INV"}, {&m_chk, "CHK"}};
    // Opening in Append mode lets every cycle of a day add to the same four files.
    for (const auto& f : files) {
        const QString path = folder.filePath(QLatin1String(f.prefix) + d8 + QStringLiteral(".txt"));
        if (!f.file->open(path, OutputFile::Mode::Append))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + f.file->errorString());
    }

    if (!readCheckDetails(filter))
        return false;
    // The query is streamed so that a whole day of checks never sits in memory; ordering by
    // CheckNo puts the checks in that order in every file.
    auto checks = m_conn->queryStreamed(QStringLiteral("Select * from OCheck") + filter +
                                        QStringLiteral(" Order by CheckNo "));
    if (!checks)
        return fail(m_conn->lastError());
    while (checks->next()) {
        if (!exportCheck(*checks))
            return false;
    }
    // next() returning false can mean a failed fetch as well as the end, so the stream's error is
    // checked before closing.
    if (!checks->error().isEmpty())
        return fail(checks->error());
    if (!closeFiles()) {
        if (!m_refusal.isEmpty())
            return fail(m_refusal);
        // Without a refusal, the four files' errors are joined and recorded silently.
        WriteErrLogSilent(kLabel, QStringLiteral("無法寫入檔案: ") + m_pay.errorString() + m_ord.errorString() +
                                      m_inv.errorString() + m_chk.errorString());
        return false;
    }
    return true;
}

// Sets the per-check state that put reads, then writes PAY, INV, CHK and ORD records in that
// order. INV must precede CHK: when the check has invoices, CHK takes its remark, clerk and change
// time from the last of them.
bool EvaRun::exportCheck(const Recordset& check)
{
    m_checkNo = check.text(QStringLiteral("CheckNo"));
    m_key = m_checkNo.trimmed();
    // CheckDate's first 10 characters with slashes turned into dashes, so yyyy/MM/dd becomes
    // yyyy-MM-dd.
    const QString date = check.text(QStringLiteral("CheckDate")).left(10).replace(QLatin1Char('/'), QLatin1Char('-'));
    m_head = padRightBig5(date, 10) + padRightBig5(m_checkNo, 12);
    m_station = toBig5(check.text(QStringLiteral("POSID")));

    QString remark = check.text(QStringLiteral("Remark"));
    // Padded to 8 bytes here; an invoice's clerk replaces it unpadded.
    QString clerk = PadRightBytes(check.text(QStringLiteral("UserID")), 8);
    QString changed = stampText(check.value(QStringLiteral("UpdDate")));
    bool hadInvoice = false;
    if (!writePay(check) || !writeInv(check, remark, clerk, changed, hadInvoice) ||
        !writeChk(check, remark, clerk, changed) || !writeOrd(check))
        return false;

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + m_checkNo + QStringLiteral(" 金額:") +
                             check.money(QStringLiteral("CheckAmt")).plain());
    clock().processEvents();
    return true;
}

// Writes cash as "1" and PayAmt1 to PayAmt4 as "2" to "5", each only when non-zero. A voided check
// adds an "X" record of zero, and a non-zero IA sum adds kind "8". Each body is a one-byte kind
// followed by an 11-wide amount.
bool EvaRun::writePay(const Recordset& check)
{
    auto pay = [&](const char* kind, Money amount) {
        FixedRecord r;
        r.raw(QByteArray(kind)).right(amount, 11);
        return put(m_pay, r);
    };
    const struct {
        const char* kind;
        const char* column;
    } media[] = {{"1", "CashAmt"}, {"2", "PayAmt1"}, {"3", "PayAmt2"}, {"4", "PayAmt3"}, {"5", "PayAmt4"}};
    for (const auto& m : media) {
        const Money amount = check.money(QLatin1String(m.column));
        if (amount != 0 && !pay(m.kind, amount))
            return false;
    }
    if (isVoided(check.text(QStringLiteral("DelMark"))) && !pay("X", Money()))
        return false;
    // The absolute value is used, so an IA sum of −50 is written as 50.
    const Money ia = m_iaSums.value(m_key).abs();
    return ia == 0 || pay("8", ia);
}

// Invoices come in invoice-number order, and each one overwrites remark, clerk and changed, so
// afterwards these hold the last invoice's values. A check without invoices writes nothing here.
bool EvaRun::writeInv(const Recordset& check, QString& remark, QString& clerk, QString& changed, bool& hadInvoice)
{
    Q_UNUSED(check);
    for (const Invoice& inv : m_invoices.value(m_key)) {
        hadInvoice = true;
        const Money amount = inv.amount;
        remark = inv.remark;
        clerk = inv.clerk;
        changed = inv.changed;
        FixedRecord r;
        // Fields: invoice number raw, BNO 10, amount 11, its tax part 10, "D" when voided or else
        // "1", remark 60, clerk 8, change time 19.
        r.raw(toBig5(inv.invNo))
            .left(inv.bno, 10)
            .right(amount, 11)
            .right(invoiceTaxPart(amount), 10)
            .raw(inv.voided ? QByteArray("D") : QByteArray("1"))
            .left(remark, 60)
            .left(clerk, 8)
            .left(changed, 19);
        if (!put(m_inv, r))
            return false;
    }
    return true;
}

// VIPNo fills its 20-wide field only when PayAmt2 is positive; otherwise the field is left blank.
bool EvaRun::writeChk(const Recordset& check, const QString& remark, const QString& clerk, const QString& changed)
{
    FixedRecord r;
    r.right(check.money(QStringLiteral("CheckAmt")), 11).left(remark, 40);
    if (check.money(QStringLiteral("PayAmt2")) > 0)
        r.right(check.text(QStringLiteral("VIPNo")).left(20), 20);
    else
        r.left(QString(), 20);
    r.right(clerk, 8).left(changed, 19);
    return put(m_chk, r);
}

// Fields: kind 10 left-aligned, quantity 1 in 6, then amount 10, net 10 and tax 9 right-aligned.
bool EvaRun::ordRecord(const QString& kind, Money amount, Money net, Money tax)
{
    FixedRecord r;
    r.left(kind, 10).right(1, 6).right(amount, 10).right(net, 10).right(tax, 9);
    return put(m_ord, r);
}

// Record "1" for plain items is written for every check, as zero when it has none. The group
// records follow, then service "4" when non-zero, then the negative items with the amount as net
// and zero tax. In a taxed record the tax is amount minus the half-even net, so the two always add
// up to the amount.
bool EvaRun::writeOrd(const Recordset& check)
{
    auto taxed = [&](const QString& kind, Money amount) {
        const Money net = netOfTaxHalfEven(amount);
        return ordRecord(kind, amount, net, amount - net);
    };
    if (!taxed(QStringLiteral("1"), m_plainSums.value(m_key)))
        return false;
    for (const ItemSum& g : m_groups.value(m_key)) {
        if (!taxed(g.kind, g.amount))
            return false;
    }

    const Money service = check.money(QStringLiteral("Service"));
    if (service != 0 && !taxed(QStringLiteral("4"), service))
        return false;

    for (const ItemSum& n : m_negatives.value(m_key)) {
        if (!ordRecord(n.kind, n.amount, n.amount, Money()))
            return false;
    }
    return true;
}

} // namespace

// The EvaRun lives until run() returns; guardRun reports an escaping exception and turns the
// result into Failed.
ExportResult SendDataByEVA(const RunContext& ctx, std::optional<QDate> day)
{
    return guardRun(kLabel, FailureReport::Silent, [&] { return deliveredIf(EvaRun(ctx, day).run()); });
}

} // namespace orl
