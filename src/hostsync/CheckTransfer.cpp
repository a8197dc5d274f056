/*
 * Converts POS checks into the head office's sales tables over the upload connection. run() picks
 * the window of checks, and readDetails() loads media, invoices, item groups and menu remarks for
 * all of them into hashes keyed by check number. transferCheck() then replaces each check's upload
 * rows with its payments, invoices, sales master and sales details. All writes of a run share one
 * transaction, and log lines are written only after its commit.
 */
#include "hostsync/CheckTransfer.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "hostsync/UploadSql.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByCheck");
const QString kTransfer = QStringLiteral("資料傳送");

// The statement is handed out before it runs, so a caller still has it to log when the insert
// fails.
bool runInsert(const QString& label, const QString& sql, Connection& c, QString* statement)
{
    if (statement)
        *statement = sql;
    if (c.execute(sql))
        return true;
    WriteErrLog(label, c.lastError() + QStringLiteral("\r\n") + sql, c.lastErrorCode());
    return false;
}

struct Invoice {
    QString invNo, delMark, bNo;
};

struct ItemGroup {
    QString typeNo, itemName;
    Money qty, amt;
};

struct MediaGroup {
    QString remark;
    Money amt;
};

/// One pay type's lookup, made once per run.
struct PayTypeInfo {
    bool found = false;
    QString description, mediaCode;
};

// Both parts are trimmed and joined with a separator character, so type "1" with item "23" and
// type "12" with item "3" give different keys. readDetails and transferCheck both build keys here,
// so their keys match.
QString menuKey(const QString& typeNo, const QString& itemName)
{
    return typeNo.trimmed() + QChar(0x1f) + itemName.trimmed();
}

// The emptiness test keeps a blank remark from counting as a number, whatever Money::parse makes
// of it.
bool isNumericText(const QString& text)
{
    bool ok = false;
    Money::parse(text.trimmed(), &ok);
    return ok && !text.trimmed().isEmpty();
}

// The first digit of the customer number decides: "5…" gives Master, "4…" Visa, any other
// non-empty number Unknown, and an empty one an empty kind.
QString cardKind(const QString& custNo)
{
    if (custNo.isEmpty())
        return QString();
    if (custNo.startsWith(QLatin1Char('5')))
        return QStringLiteral("Master");
    if (custNo.startsWith(QLatin1Char('4')))
        return QStringLiteral("Visa");
    return QStringLiteral("Unknown");
}

class CheckTransferRun : public ExportRun {
public:
    CheckTransferRun(const RunContext& ctx, std::optional<QDate> day) : ExportRun(ctx, kLabel), m_day(day) {}
    bool run();

private:
    // Rolls back only while the upload connection is still in a transaction, so a call after
    // commit or before begin does nothing.
    void cleanUp() override
    {
        if (m_ctx.upload && m_ctx.upload->inTransaction())
            m_ctx.upload->rollback();
    }
    bool readDetails(const QString& checkFilter);
    bool transferCheck(const Recordset& check, QStringList& logLines);
    const PayTypeInfo& payType(int n);
    /// Logs the failed writer's statement, drops the run's changes and answers false.
    bool writerFailed(const QString& what, qint64 sn, const QString& statement);
    void yield() { clock().processEvents(); }

    std::optional<QDate> m_day;
    Connection* m_up = nullptr;
    QString m_storeNo, m_machNo, m_saleDate;
    // Filled once by readDetails for every check of the window; transferCheck reads its own
    // check's entries, and a missing key gives an empty list.
    QHash<QString, QList<MediaGroup>> m_media;
    QHash<QString, QList<Invoice>> m_invoices;
    QHash<QString, QList<ItemGroup>> m_groups;
    QHash<QString, QString> m_menuRemark;
    // Indexed directly by pay type number; only 1 to 4 are used, and an empty slot means not yet
    // looked up.
    std::optional<PayTypeInfo> m_payTypes[5];
};

// Only length and code points above 'z' are tested: spaces, digits and punctuation below it pass,
// and an empty id gives no message.
QString storeIdProblemText(const QString& storeId)
{
    if (storeId.size() > 5)
        return QStringLiteral("店代號不可超過五碼");
    for (const QChar ch : storeId) {
        if (ch.unicode() > u'z')
            return QStringLiteral("店代號只能為英數字");
    }
    return QString();
}

bool CheckTransferRun::run()
{
    if (!connected())
        return false;
    m_up = m_ctx.upload;
    if (!m_up || !m_up->isOpen())
        return fail(QStringLiteral("無法連線到備份資料檔"));

    // The window: the running day's billed checks changed since the last cycle, or one whole business day.
    QString filter;
    if (m_day) {
        if (!m_day->isValid())
            return fail(QStringLiteral("營業日不是日期"));
        filter = QStringLiteral(" Where OPDate = ") + QuotDate(*m_day);
        m_saleDate = m_day->toString(QStringLiteral("yyyyMMdd"));
    } else {
        const QString checkTime = settings().checkTime.trimmed();
        const QString last = settings().lastCheckTime.trimmed();
        bool ok = false;
        parseDateValue(checkTime, &ok);
        if (!ok)
            return fail(QStringLiteral("本次資料傳送時間不是時間: ") + checkTime);
        // Both bounds are inclusive, so a check changed exactly at the last check time is taken in
        // two cycles. The deletes before the inserts in transferCheck keep it from being doubled.
        filter = QStringLiteral(" Where ( FileDate <= ") + QuotDate(checkTime) + QStringLiteral("    Or UPDDate <= ") +
                 QuotDate(checkTime) + QStringLiteral(" ) ");
        if (!last.isEmpty()) {
            parseDateValue(last, &ok);
            if (ok) {
                filter += QStringLiteral(" And ( FileDate >= ") + QuotDate(last) +
                          QStringLiteral("    Or UPDDate >= ") + QuotDate(last) + QStringLiteral(" ) ");
            } else {
                // An unreadable time must not hide checks: the whole running day is taken again.
                WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + last);
            }
        }
        filter += QStringLiteral(" And OPDate is Null ") + QStringLiteral(" And BillTime <> '' ");
        bool dayOk = false;
        const QDate posDay = parseDateValue(posParams().opDate, &dayOk).date();
        // An unreadable POS operating date leaves the sale date empty rather than failing the run.
        m_saleDate = dayOk ? posDay.toString(QStringLiteral("yyyyMMdd")) : QString();
    }

    std::unique_ptr<Recordset> checks;
    if (!query(QStringLiteral("Select * from OCheck") + filter + QStringLiteral(" Order by RNo "), checks))
        return false;
    // The first row is consumed here and handled by the do-while below. An empty window ends as a
    // success without testing the store id or touching the upload file.
    if (!checks->next())
        return true;

    // The head office files a check under the store id; one it cannot take stops every run until it is fixed.
    const QString storeId = posParams().storeId;
    // Tested only once there is something to send, so an empty window never raises the message.
    // With a problem the run returns false, after showing the message to the operator when there
    // is one.
    const QString problem = storeIdProblemText(storeId);
    if (!problem.isEmpty()) {
        if (m_ctx.op)
            m_ctx.op->message(problem, 10);
        WriteLog(problem + QStringLiteral(": ") + storeId);
        return false;
    }
    m_storeNo = storeId.left(5);
    // The machine number is the first three characters of the terminal id, the same for every row
    // of the run.
    m_machNo = posParams().terminalId.left(3);

    // The same filter, reused as a subquery, so the detail queries cover exactly the checks
    // selected above.
    const QString checkFilter = QStringLiteral(" in (Select CheckNo from OCheck") + filter + QStringLiteral(") ");
    if (!readDetails(checkFilter))
        return false;

    // One transaction for the run: each check's rows are replaced together, and the file is written once.
    if (!m_up->beginTransaction())
        return fail(QStringLiteral("無法開始交易: ") + m_up->lastError());
    QStringList logLines;
    do {
        if (!transferCheck(*checks, logLines))
            return false;
        yield();
    } while (checks->next());
    if (!m_up->commit())
        return fail(QStringLiteral("無法寫入上傳資料檔: ") + m_up->lastError());
    // Collected during the loop and written only now, so the log names checks only once the commit
    // has gone through.
    for (const QString& line : logLines)
        WriteFGLog(kTransfer, line);
    return true;
}

// Everything the checks of the window need besides their own rows, read in a few queries for all of them.
bool CheckTransferRun::readDetails(const QString& checkFilter)
{
    std::unique_ptr<Recordset> rs;
    // Negative-price items are a check's payment media and discounts, summed per check and menu
    // remark. The remark says which: a number is a medium, "D" a discount.
    if (!query(QStringLiteral("Select i.RefCheckNo , m.Remark , sum(i.Amt) as TAmt From Orderi i ") +
                   QStringLiteral(" Left join MenuItem m on (i.typeno = m.typeno and i.itemname = m.itemname )") +
                   QStringLiteral(" Where i.refcheckno") + checkFilter + QStringLiteral("   And i.Price < 0 ") +
                   QStringLiteral(" Group by i.RefCheckNo , m.Remark Order by i.RefCheckNo , m.Remark "),
               rs))
        return false;
    while (rs->next())
        m_media[rs->text(QStringLiteral("RefCheckNo"))].append(
            {rs->text(QStringLiteral("Remark")), rs->money(QStringLiteral("TAmt"))});
    yield();

    // Invoice number order fixes the sequence numbers that transferCheck gives the invoice rows.
    if (!query(QStringLiteral("Select CheckNo , InvNo , InvAmt ,DelMark , BNO from invoice ") +
                   QStringLiteral(" Where CheckNo") + checkFilter + QStringLiteral(" Order by CheckNo , InvNo "),
               rs))
        return false;
    while (rs->next())
        m_invoices[rs->text(QStringLiteral("CheckNo"))].append({rs->text(QStringLiteral("InvNo")),
                                                                rs->text(QStringLiteral("DelMark")),
                                                                rs->text(QStringLiteral("BNO"))});
    yield();

    // Positive-price items, summed per check, type and item name, become the sales detail rows.
    if (!query(QStringLiteral("Select refcheckno , typeno,  ItemName , Sum(Qty) as TQty  , sum(Amt) as TAmt ") +
                   QStringLiteral("from orderi ") +
                   QStringLiteral(" Where refcheckno") + checkFilter + QStringLiteral("   And Price > 0 ") +
                   QStringLiteral(" Group by refcheckno , typeno , itemname Order by refcheckno , typeno , itemname "),
               rs))
        return false;
    while (rs->next())
        m_groups[rs->text(QStringLiteral("refcheckno"))].append(
            {rs->text(QStringLiteral("typeno")), rs->text(QStringLiteral("ItemName")),
             rs->money(QStringLiteral("TQty")), rs->money(QStringLiteral("TAmt"))});
    // The same order on every database, whatever its collation: type number, then the name's characters.
    for (auto& list : m_groups) {
        std::stable_sort(list.begin(), list.end(), [](const ItemGroup& a, const ItemGroup& b) {
            // Numeric type order puts "9" before "10", where text order would not. A type that is
            // not a number reads as 0, and equal keys keep the database order because the sort is
            // stable.
            const qint64 ta = a.typeNo.toLongLong(), tb = b.typeNo.toLongLong();
            return ta != tb ? ta < tb : a.itemName < b.itemName;
        });
    }
    yield();

    // Rows come in RNo order and only the first remark of a key is kept, so the earliest menu row
    // wins when type and name repeat.
    if (!query(QStringLiteral("Select TypeNo , ItemName , Remark From MenuItem Order by RNo "), rs))
        return false;
    while (rs->next()) {
        const QString key = menuKey(rs->text(QStringLiteral("TypeNo")), rs->text(QStringLiteral("ItemName")));
        if (!m_menuRemark.contains(key))
            m_menuRemark.insert(key, rs->text(QStringLiteral("Remark")));
    }
    yield();
    return true;
}

const PayTypeInfo& CheckTransferRun::payType(int n)
{
    // Looked up on first use and cached even when not found, so GetPayMedia runs at most once per
    // pay type per run.
    if (!m_payTypes[n]) {
        PayTypeInfo info;
        info.found = GetPayMedia(m_ctx, QString::number(n), info.description, info.mediaCode);
        m_payTypes[n] = info;
    }
    return *m_payTypes[n];
}

bool CheckTransferRun::writerFailed(const QString& what, qint64 sn, const QString& statement)
{
    // cleanUp rolls the whole run back, so the checks already written in this run are dropped as
    // well.
    WriteLog(what + QString::number(sn) + QStringLiteral("\r\n") + statement);
    cleanUp();
    return false;
}

bool CheckTransferRun::transferCheck(const Recordset& check, QStringList& logLines)
{
    Connection& up = *m_up;
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    bool ok = false;
    const QDateTime checkDate = parseDateValue(check.value(QStringLiteral("CheckDate")), &ok);

    SaleMasterRecord m;
    m.storeNo = m_storeNo;
    m.machNo = m_machNo;
    m.sn = check.text(QStringLiteral("RNo")).toLongLong();
    // An unreadable CheckDate leaves D_Date empty, and the master delete below then matches rows
    // with an empty D_Date.
    m.dDate = ok ? checkDate.toString(QStringLiteral("yyyyMMdd")) : QString();
    // BillTime is HH:MM; the head office keeps HHMMSS.
    m.dTime = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':')).left(4) + QStringLiteral("00");
    m.cashierNo = check.text(QStringLiteral("UserID")).left(3);
    m.memberNo = QString::number(leadingNumber(check.text(QStringLiteral("VIPNo"))));
    // A check marked X is voided and goes up with VALID_FLAG Y; every other mark gives N.
    const bool voided = check.text(QStringLiteral("DelMark")) == QStringLiteral("X");
    m.validFlag = voided ? QStringLiteral("Y") : QStringLiteral("N");
    m.saleDate = m_saleDate;
    m.overMoney = check.money(QStringLiteral("Tax"));

    const QString machNo = SqlStr(m.machNo);
    const QString sn = QString::number(m.sn);
    // Sale_Master rows are matched on store, machine, serial and date. The Pay, INV and Sale_Prod
    // deletes match machine and serial only.
    if (!up.execute(QStringLiteral("Delete from Sale_Master ") + QStringLiteral(" Where Store_No = ") +
                    SqlStr(m.storeNo) +
                    QStringLiteral("   and Mach_NO = ") + machNo + QStringLiteral("   and SN = ") + sn +
                    QStringLiteral("   and D_Date = ") + SqlStr(m.dDate)))
        return fail(up.lastError());
    yield();
    if (!up.execute(QStringLiteral("Delete from Pay ") + QStringLiteral(" Where Mach_NO = ") + machNo +
                    QStringLiteral("   and SN = ") + sn))
        return fail(up.lastError());
    yield();

    // Payments: cash, the four pay types, then the items that carry a payment medium.
    qint64 paySeq = 0;
    QString statement;
    // Each call takes the next payment sequence number, starting at 1, in write order. A failed
    // insert ends in writerFailed, which rolls the run back.
    auto pay = [&](Money amount, const QString& media, const QString& cardNo, const QString& kind) {
        PayRecord p{m.machNo, m.sn, ++paySeq, amount, media, cardNo, kind, QString()};
        return ADD_PAY(p, up, &statement) ||
               writerFailed(QStringLiteral("寫入付款資料失敗,帳單序號:"), m.sn, statement);
    };
    const Money cash = check.money(QStringLiteral("CashAmt"));
    // Cash goes up under media code 00, and only when it is not zero.
    if (!cash.isZero() && !pay(cash, QStringLiteral("00"), QString(), QString()))
        return false;
    const QString custNo = check.text(QStringLiteral("CustNO"));
    for (int n = 1; n <= 4; ++n) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(n));
        if (amount.isZero())
            continue;
        const PayTypeInfo& info = payType(n);
        bool written = false;
        // A pay type that GetPayMedia cannot find is still written, as cash under 00, so its
        // amount is not lost.
        if (!info.found) {
            written = pay(amount, QStringLiteral("00"), QString(), QString());
        } else {
            // Pay type 4 keeps only the first two characters of its media code. The card number
            // goes up only for a type described as 信用卡 (credit card), while every found type gets
            // a card kind from the customer number.
            const QString media = n == 4 ? info.mediaCode.left(2) : info.mediaCode;
            const QString cardNo = info.description == QStringLiteral("信用卡") ? custNo : QString();
            written = pay(amount, media, cardNo, cardKind(custNo));
        }
        if (!written)
            return false;
    }
    Money mediaTotal;
    Money discount = check.money(QStringLiteral("Discount"));
    // A numeric remark is a media code, written as a payment of the absolute amount and added to
    // mediaTotal. D adds to the discount, and any other remark is passed over.
    for (const MediaGroup& g : m_media.value(checkNo)) {
        const QString remark = g.remark.trimmed();
        if (isNumericText(remark)) {
            if (!pay(g.amt.abs(), remark, QString(), QString()))
                return false;
            mediaTotal += g.amt.abs();
        } else if (remark == QStringLiteral("D")) {
            discount += g.amt.abs();
        }
    }

    // For example, CheckAmt 900 with media items of 100 and a discount of 50 gives 950. That
    // figure goes to all four totals, with nothing tax-free.
    const Money total = check.money(QStringLiteral("CheckAmt")) + mediaTotal - discount;
    m.prodAmt = m.salesTolM = m.taxholdTolM = m.invTolM = total;
    m.taxfreeTolM = Money();
    m.tax = total - total.netOfTaxFloor();

    if (!up.execute(QStringLiteral("Delete from INV ") + QStringLiteral(" Where Mach_NO = ") + machNo +
                    QStringLiteral("   and SN = ") + sn))
        return fail(up.lastError());
    yield();
    qint64 invSeq = 0;
    for (const Invoice& inv : m_invoices.value(checkNo)) {
        // The first two characters of the invoice number are the rail and the rest the id:
        // AB12345678 gives AB and 12345678. An X delete mark gives void flag Y.
        InvRecord r{m.machNo, m.sn, ++invSeq, inv.invNo.left(2), inv.invNo.mid(2),
                    inv.delMark == QStringLiteral("X") ? QStringLiteral("Y") : QStringLiteral("N")};
        if (!ADD_INV(r, up, &statement))
            return writerFailed(QStringLiteral("寫入發票資料失敗,帳單序號:"), m.sn, statement);
        // The first invoice with a non-blank BNo gives the master its unite number; later ones are
        // ignored.
        if (m.uniteNo.isEmpty() && !inv.bNo.trimmed().isEmpty())
            m.uniteNo = inv.bNo.trimmed();
    }

    // The master is written after the invoices because its unite number comes from them.
    if (!ADD_SALE_MASTER(m, up, &statement))
        return writerFailed(QStringLiteral("寫入銷售主檔失敗,帳單序號:"), m.sn, statement);

    if (!up.execute(QStringLiteral("Delete from Sale_Prod  ") + QStringLiteral(" Where Mach_NO = ") + machNo +
                    QStringLiteral("   and SN = ") + sn))
        return fail(up.lastError());
    yield();
    const QList<ItemGroup> groups = m_groups.value(checkNo);
    Money itemsTotal;
    for (const ItemGroup& g : groups)
        itemsTotal += g.amt;
    // The discount is shared out over the groups in proportion; the group that closes the rest takes what is left.
    Money rest = itemsTotal;
    Money shared;
    qint64 prodSeq = 0;
    for (const ItemGroup& g : groups) {
        // Groups with zero quantity get no row and no share of the discount.
        if (g.qty.isZero())
            continue;
        Money share;
        if (!discount.isZero()) {
            // Take amounts 60 and 40 with a discount of 10. The 60 group is not the rest (100), so
            // it takes 10 × 60 / 100 floored, which is 6, and the rest drops to 40. The 40 group
            // then equals the rest and takes 10 − 6 = 4, so the shares add up to 10.
            if (g.amt == rest) {
                share = discount - shared;
            } else {
                share = Money::ratio(discount, g.amt, itemsTotal, Money::Rounding::Floor);
                rest -= g.amt;
            }
        }
        shared += share;
        SaleProdRecord p;
        p.machNo = m.machNo;
        p.sn = m.sn;
        p.seqNo = ++prodSeq;
        const QString remark = m_menuRemark.value(menuKey(g.typeNo, g.itemName));
        // A remark of the form class#product splits at the first #. Without a # the whole remark
        // is the product number; an item with no menu row gets an empty one.
        const qsizetype hash = remark.indexOf(QLatin1Char('#'));
        if (hash >= 0) {
            p.classNo = remark.left(hash);
            p.prodNo = remark.mid(hash + 1);
        } else {
            p.prodNo = remark;
        }
        p.prodPrice = g.amt;
        p.salePrice = g.amt - share;
        // PROD_DISC_M is the negative of the share: 60 with a share of 6 gives sale price 54 and a
        // discount of −6.
        p.prodDiscM = p.salePrice - p.prodPrice;
        p.qty = g.qty;
        if (!ADD_SALE_PROD(p, up, &statement))
            return writerFailed(QStringLiteral("寫入銷售明細失敗,帳單序號:"), m.sn, statement);
    }
    // Only checks that wrote at least one sales detail row get a log line.
    if (prodSeq > 0)
        logLines << QStringLiteral("轉出帳單日期:") + check.text(QStringLiteral("CheckDate")) +
                        QStringLiteral(", 單號:") +
                        checkNo;
    return true;
}

} // namespace

QString storeIdProblem(const QString& storeId) { return storeIdProblemText(storeId); }

// Each writer maps the fields of its record onto the columns of its table and inserts through
// runInsert, which logs under the writer's name.
bool ADD_SALE_MASTER(const SaleMasterRecord& r, Connection& c, QString* statement)
{
    UploadInsert ins(QStringLiteral("SALE_MASTER"));
    ins.text("STORE_NO", r.storeNo).text("MACH_NO", r.machNo).number("SN", r.sn).text("TX_TYPE", r.txType);
    ins.text("D_DATE", r.dDate).text("D_TIME", r.dTime).text("CLASS_NO", r.classNo).text("CASHIER_NO", r.cashierNo);
    ins.text("SALES_NO", r.salesNo).number("PROD_AMT", r.prodAmt).number("SALES_TOL_M", r.salesTolM);
    ins.number("TAXHOLD_TOL_M", r.taxholdTolM).number("TAXFREE_TOL_M", r.taxfreeTolM).number("TAX", r.tax);
    ins.number("INV_TOL_M", r.invTolM).number("OVER_MONEY", r.overMoney).text("EMP_NO", r.empNo);
    ins.text("MEMBER_NO", r.memberNo).text("UNITE_NO", r.uniteNo).text("VALID_FLAG", r.validFlag);
    ins.text("SALE_DATE", r.saleDate).text("OSCILLATE_NO", r.oscillateNo).text("SALE_FLAG", r.saleFlag);
    return runInsert(QStringLiteral("ADD_SALE_MASTER"), ins.sql(), c, statement);
}

bool ADD_PAY(const PayRecord& r, Connection& c, QString* statement)
{
    UploadInsert ins(QStringLiteral("PAY"));
    ins.text("MACH_NO", r.machNo).number("SN", r.sn).number("SEQ_NO", r.seqNo).number("MEDIA_MONEY", r.mediaMoney);
    ins.text("MEDIA_NO", r.mediaNo).text("CARD_NO", r.cardNo).text("CARD_KIND", r.cardKind);
    ins.text("MEMBER_ID", r.memberId);
    return runInsert(QStringLiteral("ADD_PAY"), ins.sql(), c, statement);
}

bool ADD_INV(const InvRecord& r, Connection& c, QString* statement)
{
    UploadInsert ins(QStringLiteral("INV"));
    ins.text("MACH_NO", r.machNo).number("SN", r.sn).number("SEQ_NO", r.seqNo).text("INV_RAIL", r.invRail);
    ins.text("INV_ID", r.invId).text("VOIDFLAG", r.voidFlag);
    return runInsert(QStringLiteral("ADD_INV"), ins.sql(), c, statement);
}

bool ADD_SALE_PROD(const SaleProdRecord& r, Connection& c, QString* statement)
{
    UploadInsert ins(QStringLiteral("SALE_PROD"));
    ins.text("MACH_NO", r.machNo).number("SN", r.sn).number("SEQ_NO", r.seqNo).text("PROD_NO", r.prodNo);
    ins.text("PROD_BARCODE", r.prodBarcode).text("TAX", r.tax).number("SALE_PRICE", r.salePrice);
    ins.number("PROD_PRICE", r.prodPrice).number("PROD_DISC_M", r.prodDiscM).number("QTY", r.qty);
    ins.text("INWAY_NO", r.inwayNo).text("INWAY_PRICE", r.inwayPrice).text("CLASS_NO", r.classNo);
    ins.number("ORG_PRICE", r.orgPrice).text("WEIGHT_CD", r.weightCd).number("WEIGHT", r.weight);
    return runInsert(QStringLiteral("ADD_SALE_PROD"), ins.sql(), c, statement);
}

ExportResult SendDataByCheck(const RunContext& ctx, std::optional<QDate> day)
{
    // A fresh CheckTransferRun is made for each call, so the hashes and the pay type cache start
    // empty every time.
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(CheckTransferRun(ctx, day).run()); });
}

} // namespace orl
