/*
 * Builds the day's UNV file of fixed-width Big5 records in BackupDir: a header, then master,
 * detail and payment records for each sale check, then records for invoices voided on the day,
 * then a trailer, after which every waiting file of the store is uploaded and moved. UnvRun::run
 * checks the settings and that the day has orders, then calls readSaleDetails so that item groups,
 * invoices and payments sit in hashes keyed by trimmed check number before the day's checks are
 * streamed through exportCheck. exportVoids runs only after the last check and fills its own
 * hashes through readVoidDetails. Every record passes through record(), which keeps the line
 * count, while exportCheck and exportVoids keep the transaction count and total that the trailer
 * repeats.
 */
#include "exporters/Unv.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "exporters/UploadAndMove.h"
#include "io/Dates.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "core/TextCodec.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QVector>

namespace orl {

namespace {

// Used both as the ExportRun label and as the guardDayRun label in SendDataByUNV.
const QString kLabel = QStringLiteral("SendDataByUNV");
const QString kConnect = QStringLiteral("連線");
const QString kTransfer = QStringLiteral("資料傳送");
// Separator written to the log at the end of a finished run and again by cleanUp.
const QString kDashes = QString(20, QLatin1Char('-'));

/// An amount field: `width` bytes, then ".00".
QByteArray amountField(Money amount, int width = 10)
{
    // Master, detail, payment and trailer records use the default width of 10; only the trailer's
    // two zero amounts pass 11.
    return amountDotZero(amount, width);
}

/// One row of a sale's item groups, with its share of the check's discount.
struct ItemGroup {
    // Summed quantity of the rows that share this item name and price.
    Money qty;
    Money price;
    // Summed amount of those rows; the amount after discount is amount - share.
    Money amount;
    // Set by exportCheck: a weighted part of the check's discount, with the last group taking
    // whatever is left.
    Money share;
};

/// Invoice numbers and time of a master record.
struct Invoices {
    QString first;
    QString last;
    QString time; // "HHMM00"
};

/// A sale's non-voided invoices, in invoice number order.
struct SaleInvoices {
    Invoices inv; ///< time of the last one
    Money amount;
};

/// A "PT" payment item group of a sale.
struct PtPayment {
    QString itemCode;
    Money amount;
};

/// A check with invoices voided on the day.
struct VoidedInvoices {
    Invoices inv;
    Money amount;
};

/// The check row of a voided invoice.
struct VoidedCheck {
    QVariant opDate;
    QString delMark;
};

// Turns a timestamp into "HHmm" plus "00", dropping the seconds; if the value cannot be parsed it
// returns an empty string, which exportCheck then treats as a missing invoice time.
QString hhmm00(const QVariant& stamp)
{
    bool ok = false;
    const QDateTime t = parseDateValue(stamp, &ok);
    return ok ? t.toString(QStringLiteral("HHmm")) + QStringLiteral("00") : QString();
}

// One export of one day: run() is the only public step, and it needs readSaleDetails to finish
// before any exportCheck call, because exportCheck only reads the hashes below.
class UnvRun : public ExportRun {
public:
    UnvRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    // The clean-up hook of ExportRun: logs the separator and closes the output file.
    void cleanUp() override
    {
        WriteLog(kDashes);
        m_file.close();
    }
    bool record(FixedRecord& r);
    FixedRecord start(char kind, const QString& txn) const;
    bool master(const QString& txn, const QString& status, int lines, Money sale, Money invAmt, const Invoices& inv);
    bool detail(const QString& txn, const QString& status, int lineNo, Money qty, Money price, Money amount,
                Money after, const QString& rate);
    bool payment(const QString& txn, const QString& media, bool padMedia, const QString& cardCode,
                 const QString& cardNo, Money amount);
    bool payTypeLine(const QString& txn, const QString& checkNo, const QString& payType, Money amount);
    /// Reads what the day's checks need from other rows: a few statements for the whole day, whatever the
    /// number of checks.
    bool readSaleDetails(const QString& ofDay);
    /// The same for the checks whose invoices were voided on the day.
    bool readVoidDetails(const QString& ofVoids);
    bool exportCheck(const Recordset& check);
    bool exportVoids();

    QDate m_day;
    QString m_dayText; // the day as the operator sees it
    QString m_d8;
    QString m_store;
    QString m_posId;
    QString m_cashCode;
    QString m_path;
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    int m_lines = 0;
    int m_transactions = 0;
    int m_voids = 0;
    Money m_total;
    QString m_lastTime; // invoice time of the sale before, for a sale without invoice and bill time
    PayMediaTable m_payMedia;
    CardMediaTable m_cardMedia;
    // Keyed by the trimmed check number.
    QSet<QString> m_sales; ///< checks with an order that is no cash in/out entry
    QHash<QString, SaleInvoices> m_invoices;
    QHash<QString, QVector<PtPayment>> m_ptPayments; ///< in item code order
    QHash<QString, QVector<ItemGroup>> m_groups;     ///< in item name and price order
    QHash<QString, Money> m_negatives;               ///< discount items (negative price)
    QHash<QString, VoidedInvoices> m_voided;
    QHash<QString, QString> m_firstInvoiceTimes; ///< time of the first invoice by number, voided or not
    QHash<QString, VoidedCheck> m_voidedChecks;
};

bool UnvRun::record(FixedRecord& r)
{
    // Every record, the header and trailer included, ends in a '*' byte before the CR LF.
    r.raw(QByteArrayLiteral("*"));
    if (!m_file.writeBytesLine(r.bytes()))
        return fail(QStringLiteral("無法寫入檔案: ") + m_path + QStringLiteral(" ") + m_file.errorString());
    // m_lines counts each record written so far, the header included; the trailer adds 1 to it so
    // that it counts itself.
    ++m_lines;
    return true;
}

FixedRecord UnvRun::start(char kind, const QString& txn) const
{
    FixedRecord r;
    // Shared prefix of M, D and P records: kind byte, store in 10, POS id in 6, transaction number
    // in 6, then the day as 8 digits.
    r.raw(QByteArray(1, kind)).left(m_store, 10).left(m_posId, 6).left(txn, 6).raw(m_d8.toLatin1());
    return r;
}

bool UnvRun::master(const QString& txn, const QString& status, int lines, Money sale, Money invAmt,
                    const Invoices& inv)
{
    FixedRecord r = start('M', txn);
    // The record's line count is right-aligned in 3 and counts the detail records that follow, not
    // the payments.
    r.left(inv.time, 6).left(status, 2).right(lines, 3);
    r.raw(amountField(sale)).raw(amountField(sale)).raw(amountField(Money())).raw(amountField(Money())).raw(amountField(invAmt));
    r.left(QString(), 30).left(status, 2).left(QString(), 16);
    // The first invoice number is split after its first two characters; only the part after the
    // first two characters of the last invoice is written.
    r.raw(toBig5(inv.first.left(2))).raw(toBig5(inv.first.mid(2))).raw(toBig5(inv.last.mid(2)));
    r.raw(QByteArrayLiteral("000000000000"));
    return record(r);
}

bool UnvRun::detail(const QString& txn, const QString& status, int lineNo, Money qty, Money price, Money amount,
                    Money after, const QString& rate)
{
    FixedRecord r = start('D', txn);
    // The POS id is written again here, followed by a fixed "1" and the quantity right-aligned in
    // 6.
    r.left(status, 2).right(lineNo, 3).left(m_posId, 6).raw(QByteArrayLiteral("1")).right(qty, 6);
    r.raw(amountField(price)).raw(amountField(price)).raw(amountField(amount)).raw(amountField(after));
    r.right(rate, 6).raw(QByteArrayLiteral("0")).left(QString(), 13).raw(amountField(Money()));
    return record(r);
}

bool UnvRun::payment(const QString& txn, const QString& media, bool padMedia, const QString& cardCode,
                     const QString& cardNo, Money amount)
{
    FixedRecord r = start('P', txn);
    // Pay-type and PT codes go into a 2-wide field; the cash code is written as raw Big5 bytes at
    // whatever length it has.
    if (padMedia)
        r.left(media, 2);
    else
        r.raw(toBig5(media));
    r.left(cardCode, 1).left(cardNo, 20).raw(amountField(amount)).left(QString(), 15);
    return record(r);
}

bool UnvRun::payTypeLine(const QString& txn, const QString& checkNo, const QString& payType, Money amount)
{
    QString description;
    QString media;
    // An unknown pay type is sent as media "X", and its description stays empty, so no card lookup
    // follows.
    if (!m_payMedia.lookup(payType, description, media))
        media = QStringLiteral("X");
    QString cardCode;
    QString cardNo;
    // Card code and number are only filled for a credit-card description whose card lookup
    // succeeds; otherwise both fields stay blank.
    if (description.contains(QStringLiteral("信用卡"))) {
        QString code;
        QString number;
        if (m_cardMedia.lookup(m_ctx, checkNo, description, code, number)) {
            cardCode = code;
            cardNo = number;
        }
    }
    return payment(txn, media, true, cardCode, cardNo, amount);
}

// ofDay is a bracketed subquery placed after "in", so each statement covers all of the day's
// checks at once; any failed statement ends the run.
bool UnvRun::readSaleDetails(const QString& ofDay)
{
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    if (!m_cardMedia.load(m_ctx, QStringLiteral(" checkno in ") + ofDay))
        return fail(m_conn->lastError());

    // One recordset pointer is reused across all of the statements below.
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select distinct checkno from orderh ") + QStringLiteral(" where checkno in ") + ofDay +
                   QStringLiteral("   and left(tblname ,2) <> '收支' "),
               rs))
        return false;
    // A check with only 收支 orders never enters m_sales, and exportCheck then skips it.
    while (rs->next())
        m_sales.insert(rs->text(QStringLiteral("checkno")).trimmed());

    // Equal invoice numbers keep the order of their rows.
    if (!query(QStringLiteral("select checkno , invno ,InvAmt , fileDate from invoice ") +
                   QStringLiteral(" where checkno in ") + ofDay + QStringLiteral("   and delmark <> 'X' ") +
                   QStringLiteral(" order by checkno , invno , RNo "),
               rs))
        return false;
    // Rows arrive by check and invoice number, so the first row of a check sets the first invoice
    // and each later row overwrites the last one and the time. Example: AB001 for 100 and AB002
    // for 50 give first AB001, last AB002, amount 150, and the time of AB002.
    while (rs->next()) {
        const QString key = rs->text(QStringLiteral("checkno")).trimmed();
        const QString invNo = rs->text(QStringLiteral("invno"));
        auto it = m_invoices.find(key);
        if (it == m_invoices.end()) {
            it = m_invoices.insert(key, SaleInvoices());
            it->inv.first = invNo;
        }
        it->inv.last = invNo;
        it->amount += rs->money(QStringLiteral("InvAmt"));
        it->inv.time = hhmm00(rs->value(QStringLiteral("fileDate")));
    }

    if (!query(QStringLiteral("select refcheckno , itemCode , sum(amt) as sumAmt from orderi") +
                   QStringLiteral(" Where refcheckno in ") + ofDay +
                   QStringLiteral("   and left(itemcode , 2) = 'PT' ") +
                   QStringLiteral("   group by refcheckno , ItemCode ") +
                   QStringLiteral(" order by refcheckno , ItemCode "),
               rs))
        return false;
    // Each PT item code gets its summed amount; exportCheck takes these off the sale and sends
    // them as payments.
    while (rs->next()) {
        m_ptPayments[rs->text(QStringLiteral("refcheckno")).trimmed()].append(
            {rs->text(QStringLiteral("itemCode")), rs->money(QStringLiteral("sumAmt"))});
    }

    if (!query(QStringLiteral("Select refcheckno , itemname , price , sum(qty) as sumQty , sum(amt) as sumAmt") +
                   QStringLiteral(" from orderi ") + QStringLiteral(" Where refcheckno in ") + ofDay +
                   QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") +
                   QStringLiteral("   and price >= 0  ") + QStringLiteral(" group by refcheckno , itemname , price ") +
                   QStringLiteral(" order by refcheckno , itemname , price "), // the same order on every database
               rs))
        return false;
    // Groups hold only non-PT rows with a price of zero or more; negative prices go into
    // m_negatives.
    while (rs->next()) {
        ItemGroup g;
        g.qty = rs->money(QStringLiteral("sumQty"));
        g.price = rs->money(QStringLiteral("price"));
        g.amount = rs->money(QStringLiteral("sumAmt"));
        m_groups[rs->text(QStringLiteral("refcheckno")).trimmed()].append(g);
    }

    if (!query(QStringLiteral("Select refcheckno , sum(amt) as sumAmt from orderi ") +
                   QStringLiteral(" Where refcheckno in ") + ofDay +
                   QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") +
                   QStringLiteral("   and price < 0  ") + QStringLiteral(" group by refcheckno "),
               rs))
        return false;
    // The sum is negative or zero; exportCheck negates it and adds it to the check's Discount
    // field.
    while (rs->next())
        m_negatives[rs->text(QStringLiteral("refcheckno")).trimmed()] += rs->money(QStringLiteral("sumAmt"));
    return true;
}

bool UnvRun::readVoidDetails(const QString& ofVoids)
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select checkno , min(invno) as InvNoB , max(invno) as InvNoE , sum(invamt) as SumAmt ") +
                   QStringLiteral(" from invoice ") + QStringLiteral(" where checkno in ") + ofVoids +
                   QStringLiteral("   and delmark = 'X' ") + QStringLiteral(" group by checkno "),
               rs))
        return false;
    while (rs->next()) {
        const QString key = rs->text(QStringLiteral("checkno")).trimmed();
        // Keys are trimmed, so when two raw check numbers trim to the same key only the first
        // grouped row is kept.
        if (m_voided.contains(key))
            continue;
        VoidedInvoices& v = m_voided[key];
        v.inv.first = rs->text(QStringLiteral("InvNoB"));
        v.inv.last = rs->text(QStringLiteral("InvNoE"));
        v.amount = rs->money(QStringLiteral("SumAmt"));
    }

    // The first invoice of each check by number, voided or not, tells the time.
    if (!query(QStringLiteral("select checkno , filedate from invoice ") + QStringLiteral(" where checkno in ") +
                   ofVoids + QStringLiteral(" order by checkno , invno , RNo "),
               rs))
        return false;
    // Rows come in invoice number order, so only the first row of each check is stored.
    while (rs->next()) {
        const QString key = rs->text(QStringLiteral("checkno")).trimmed();
        if (!m_firstInvoiceTimes.contains(key))
            m_firstInvoiceTimes.insert(key, hhmm00(rs->value(QStringLiteral("filedate"))));
    }

    if (!query(QStringLiteral("select CheckNo , OPDate , DelMark from ocheck ") + QStringLiteral(" where checkno in ") +
                   ofVoids + QStringLiteral(" order by CheckNo , RNo "),
               rs))
        return false;
    // Keeps the first ocheck row by RNo for each check.
    while (rs->next()) {
        const QString key = rs->text(QStringLiteral("CheckNo")).trimmed();
        if (!m_voidedChecks.contains(key))
            m_voidedChecks.insert(key, {rs->value(QStringLiteral("OPDate")), rs->text(QStringLiteral("DelMark"))});
    }
    return true;
}

bool UnvRun::run()
{
    // The display form of the day is used in the orderh test, while the OCheck statements use a
    // dialect date literal.
    m_dayText = DBDateDisp(m_day);
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    WriteLog(QStringLiteral("開始轉檔案作業，交易日:") + m_dayText);
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));

    const Settings& s = settings();
    m_store = s.storeNo;
    m_posId = s.posId.trimmed();
    // An empty CashPayType setting falls back to the code "10".
    m_cashCode = s.cashPayType.isEmpty() ? QStringLiteral("10") : s.cashPayType;
    // The store number becomes part of the file name, so a value with path characters stops the
    // run before anything is written.
    if (!isSafeFileNamePart(m_store)) {
        const QString text = QStringLiteral("店號不可含路徑字元(StoreNo):") + m_store;
        WriteFGLog(QStringLiteral("參數設定"), text);
        return fail(text);
    }
    const QString backup = m_ctx.folders.backup.trimmed();
    if (backup.isEmpty())
        return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));

    if (!connected())
        return false;

    const QString dayLiteral = QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect());
    const QString dayChecks =
        QStringLiteral(" Where OPDate = ") + dayLiteral + QStringLiteral("   and delmark <> 'X' ");
    // A day with no orders or no checks counts as a successful run: it is logged, and no file is
    // created or removed.
    auto noData = [] {
        const QString text = QStringLiteral("指定日期無交易資料");
        WriteFGLog(kTransfer, text);
        WriteLog(text);
        return true;
    };
    bool hasOrders = false;
    {
        // Only whether the day has an order counts: the first row is enough.
        auto orders = m_conn->queryStreamed(QStringLiteral("Select * from orderh ") +
                                            QStringLiteral(" Where opdate = ") + SqlStr(m_dayText) +
                                            QStringLiteral("   and left(TblName,2) <> '收支' "));
        // A null result means the query did not start. After that, a false next() may mean either
        // no rows or a read error, and error() tells the two apart.
        if (!orders)
            return fail(m_conn->lastError());
        hasOrders = orders->next();
        if (!hasOrders && !orders->error().isEmpty())
            return fail(orders->error());
    }
    if (!hasOrders)
        return noData();

    // The subquery picks the same checks as the stream below, so every hash lookup in exportCheck
    // covers the whole day.
    if (!readSaleDetails(QStringLiteral(" ( Select CheckNo from OCheck") + dayChecks + QStringLiteral(" ) ")))
        return false;
    auto checks = m_conn->queryStreamed(QStringLiteral("Select * from OCheck") + dayChecks +
                                        QStringLiteral(" Order by CheckNo "));
    if (!checks)
        return fail(m_conn->lastError());
    // This next() takes the first row, so the do-while below must run the body before it calls
    // next() again.
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        return noData();
    }

    // Example: store S01 on 2024-01-31 gives BS0120240131.txt in BackupDir; an old file of that
    // name is deleted, and the run fails if that cannot be done.
    m_path = QDir(backup).filePath(QStringLiteral("B") + m_store + m_d8 + QStringLiteral(".txt"));
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        return fail(QStringLiteral("無法刪除檔案: ") + m_path);
    WriteLog(QStringLiteral("SendDataByUNV: ") + m_d8);
    if (!m_file.open(m_path, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + m_path + QStringLiteral(" ") + m_file.errorString());
    FixedRecord header;
    header.raw(QByteArrayLiteral("H")).left(m_store, 10);
    if (!record(header))
        return false;

    do {
        if (!exportCheck(*checks))
            return false;
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());
    // Releases the streamed cursor before exportVoids starts issuing its own statements on the
    // same connection.
    checks.reset();
    if (!exportVoids())
        return false;

    FixedRecord trailer;
    // The trailer holds the transaction count, the line count including itself, the total twice,
    // and two zero amounts of width 11.
    trailer.raw(QByteArrayLiteral("T")).right(m_transactions, 6).right(m_lines + 1, 6);
    trailer.raw(amountField(m_total)).raw(amountField(m_total)).raw(amountField(Money(), 11)).raw(amountField(Money(), 11));
    if (!record(trailer))
        return false;
    // The close result is checked, because a write failure may only show up when the file is
    // closed.
    if (!m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + m_path + QStringLiteral(" ") + m_file.errorString());
    WriteLog(QStringLiteral("轉出帳單筆數:") + QString::number(m_transactions));
    WriteLog(QStringLiteral("轉出作廢帳單筆數:") + QString::number(m_voids));
    WriteLog(QStringLiteral("轉出檔案行數:") + QString::number(m_lines));
    WriteLog(QStringLiteral("檔案轉出完成"));

    // The pattern matches every B file of the store in BackupDir, so files of earlier days that
    // are still waiting are sent along with this one.
    uploadAndMove(m_ctx, backup, waitingFiles(backup, QStringLiteral("B") + m_store + QStringLiteral("*.txt")));
    WriteLog(QStringLiteral("轉檔作業完成"));
    WriteLog(kDashes);
    return true;
}

bool UnvRun::exportCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString key = checkNo.trimmed();
    // A check is never written when it has only cash in/out orders.
    if (!m_sales.contains(key))
        return true; // a cash in/out entry, no sale

    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));
    const Money cash = check.money(QStringLiteral("CashAmt"));
    // paid[0] is the cash amount and paid[1..4] are PayAmt1..4. Whatever is left goes under the
    // check's PayType: a check of 500 with 200 cash and PayAmt1 of 100 leaves 200.
    Money paid[5] = {cash};
    Money remainder = checkAmt - cash;
    for (int i = 1; i <= 4; ++i) {
        paid[i] = check.money(QStringLiteral("PayAmt") + QString::number(i));
        remainder -= paid[i];
    }
    const QString txn = unvTransactionNumber(m_day, unvSequence(checkNo));
    const QString status = QStringLiteral("01");

    const auto invoices = m_invoices.constFind(key);
    const bool hasInvoice = invoices != m_invoices.constEnd();
    Invoices inv;
    Money invAmt;
    if (hasInvoice) {
        inv = invoices->inv;
        invAmt = invoices->amount;
    }
    // A zero check is only written when it has an invoice.
    if (checkAmt == 0 && !hasInvoice)
        return true;
    if (inv.time.isEmpty()) {
        // No invoice time of its own: the check's bill time tells when the sale happened.
        const QString bill = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));
        // Example: BillTime "13:45:10" becomes "134510" and then "134500". A bill time shorter
        // than 4 characters takes the previous sale's time, which is empty for the first sale.
        inv.time = bill.size() >= 4 ? bill.left(4) + QStringLiteral("00") : m_lastTime;
    }
    m_lastTime = inv.time;

    ++m_transactions;
    m_total += checkAmt;
    // PT items are taken off the sale amount in the master record and come back later as negative
    // payments.
    const QVector<PtPayment> ptPayments = m_ptPayments.value(key);
    Money ptSum;
    for (const PtPayment& pt : ptPayments)
        ptSum += pt.amount;
    const Money sale = checkAmt - ptSum;

    QVector<ItemGroup> groups = m_groups.value(key);
    Money itemsTotal;
    for (const ItemGroup& g : groups)
        itemsTotal += g.amount;

    // Example: discount items summing to -30 and a Discount field of 20 give a discount of 50.
    const Money discount = -m_negatives.value(key) + check.money(QStringLiteral("Discount"));
    Money rest = discount;
    // Example: a discount of 50 over groups of 100, 60 and 40 (total 200) gives shares of 25 and
    // 15, and the last group takes the remaining 10, so the shares always add up to the discount.
    for (int i = 0; i < groups.size(); ++i) {
        ItemGroup& g = groups[i];
        if (i == groups.size() - 1)
            g.share = rest;
        else if (rest == 0 || itemsTotal == 0)
            g.share = Money(); // nothing to weigh the rows by: the last row takes the whole discount
        else
            g.share = Money::ratio(discount, g.amount, itemsTotal, Money::Rounding::HalfUpward);
        rest -= g.share;
    }

    const Money tax = check.money(QStringLiteral("Tax"));
    const Money service = check.money(QStringLiteral("Service"));
    // One detail record per item group, plus one for tax and one for service when each is
    // positive.
    const int lines = static_cast<int>(groups.size()) + (tax > 0 ? 1 : 0) + (service > 0 ? 1 : 0);
    if (!master(txn, status, lines, sale, invAmt, inv))
        return false;
    int lineNo = 0;
    for (const ItemGroup& g : groups) {
        const Money after = g.amount - g.share;
        // Rate in tenths of a percent: Int(after × 1000 ÷ amount + 0.5), written as a fraction of 1 ("0.90").
        qint64 tenths = 1000;
        // Example: an amount of 100 with a share of 25 leaves 75, which gives 750 tenths and a
        // rate of "0.75". A zero amount keeps 1000 and gives "1.00".
        if (g.amount != 0)
            tenths = Money::ratio(after, Money::whole(1000), g.amount, Money::Rounding::HalfUpward).truncated();
        if (!detail(txn, status, ++lineNo, g.qty, g.price, g.amount, after,
                    Money::fromUnits(tenths * Money::kScale / 1000).fixed(2)))
            return false;
    }
    // Tax and service each go out as a single-unit line whose price, amount and amount after
    // discount are all the same, with rate 1.00.
    for (Money extra : {tax, service}) {
        if (extra > 0 && !detail(txn, status, ++lineNo, Money::whole(1), extra, extra, extra, QStringLiteral("1.00")))
            return false;
    }

    if (cash != 0 && !payment(txn, m_cashCode, false, QString(), QString(), cash))
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (paid[i] != 0 && !payTypeLine(txn, checkNo, QString::number(i), paid[i]))
            return false;
    }
    // Only a positive remainder is sent; a check paid beyond its amount writes no payment for the
    // excess.
    if (remainder > 0 && !payTypeLine(txn, checkNo, check.text(QStringLiteral("PayType")), remainder))
        return false;
    // A zero check still gets a zero cash payment record.
    if (checkAmt == 0 && !payment(txn, m_cashCode, false, QString(), QString(), Money()))
        return false;

    for (const PtPayment& pt : ptPayments) {
        // The PT sum is negated and added to the run total; the media code is the two characters
        // after the "PT" prefix.
        const Money amount = -pt.amount;
        if (amount == 0)
            continue;
        m_total += amount;
        if (!payment(txn, pt.itemCode.mid(2, 2), true, QString(), QString(), amount))
            return false;
    }

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + checkAmt.plain());
    // Lets pending events run between checks.
    clock().processEvents();
    return true;
}

bool UnvRun::exportVoids()
{
    const QString dayLiteral = QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect());
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("Select max(checkNo) as MaxCheckNo from ocheck ") + QStringLiteral(" where opdate = ") +
                   dayLiteral,
               rs))
        return false;
    qint64 highest = 0;
    if (rs->next()) {
        const QString maxNo = rs->text(QStringLiteral("MaxCheckNo"));
        // Reads the sequence the same way unvSequence does, but removes a leading '-' only, not
        // just any non-digit.
        QString part = maxNo.mid(maxNo.contains(QLatin1Char('P')) ? 8 : 6);
        if (part.startsWith(QLatin1Char('-')))
            part.remove(0, 1);
        highest = leadingNumber(part);
    }

    // Invoices whose upddate falls on the day, from midnight up to the next midnight, and that
    // carry the X mark.
    const QString voidedToday = QStringLiteral(" where upddate >= ") + dayLiteral +
                                QStringLiteral("   and upddate < ") +
                                QuotDate(QDateTime(m_day.addDays(1), QTime(0, 0)), Dialect()) +
                                QStringLiteral("   and delmark = 'X' ");
    if (!readVoidDetails(QStringLiteral(" ( select checkno from invoice ") + voidedToday + QStringLiteral(" ) ")))
        return false;
    std::unique_ptr<Recordset> voided;
    if (!query(QStringLiteral("select distinct checkno from invoice ") + voidedToday +
                   QStringLiteral(" order by checkno "),
               voided))
        return false;
    while (voided->next()) {
        const QString checkNo = voided->text(QStringLiteral("checkno"));
        const QString key = checkNo.trimmed();
        const VoidedInvoices invoices = m_voided.value(key);
        Invoices inv = invoices.inv;
        // A check without grouped void data is skipped and not counted.
        if (inv.first.isEmpty())
            continue;
        // The time comes from the check's first invoice by number, whether or not that invoice is
        // voided.
        inv.time = m_firstInvoiceTimes.value(key);
        ++m_voids;
        const Money amount = invoices.amount;
        const auto check = m_voidedChecks.constFind(key);
        // A voided invoice whose check row cannot be found stops the whole run.
        if (check == m_voidedChecks.constEnd())
            return fail(QStringLiteral("找不到帳單: ") + checkNo);
        bool ok = false;
        const QDate checkDay = parseDateValue(check->opDate, &ok).date();
        const bool ofThisDay = ok && checkDay == m_day;
        const bool checkVoided = isVoided(check->delMark);

        // A check that is not voided and belongs to this day was already written under its own
        // sequence, so its void takes the next number after the day's highest check sequence.
        qint64 sequence = unvSequence(checkNo);
        if (!checkVoided && ofThisDay)
            sequence = ++highest; // the sale itself went out under its own number
        QString txn = unvTransactionNumber(m_day, sequence);
        QString status;
        // Void records for a check of this day are not added to the trailer's transaction count or
        // total.
        if (ofThisDay) {
            // Issued and voided today: the mall sees the sale first, then its void.
            const QString sale = QStringLiteral("01");
            if (!master(txn, sale, 1, amount, amount, inv) ||
                !detail(txn, sale, 1, Money::whole(1), amount, amount, amount, QStringLiteral("1.00")) ||
                !payment(txn, m_cashCode, false, QString(), QString(), amount))
                return false;
            // Example: transaction 310012 becomes "U10012" for the void.
            txn = QStringLiteral("U") + txn.right(5);
            status = QStringLiteral("03");
        } else {
            // A check from another day appears only as a 02 reversal, which counts as a
            // transaction and is taken off the total.
            status = QStringLiteral("02");
            ++m_transactions;
            m_total -= amount;
        }
        // Every void is written as one negative master, detail and cash payment for the voided
        // invoices' summed amount.
        if (!master(txn, status, 1, -amount, -amount, inv) ||
            !detail(txn, QStringLiteral("03"), 1, Money::whole(-1), amount, -amount, -amount, QStringLiteral("1.00")) ||
            !payment(txn, m_cashCode, false, QString(), QString(), -amount))
            return false;

        const QString text = QStringLiteral("轉出作廢發票: ") + inv.first + QStringLiteral(" 金額:") + amount.plain();
        WriteFGLog(kConnect, text);
        WriteAPLog(*m_conn, QStringLiteral("Orlune"), m_dayText, text);
        WriteLog(text);
    }
    return true;
}

} // namespace

// Skips 8 characters when the check number contains 'P' and 6 otherwise, drops one non-digit
// character if one follows, and reads the leading number of what is left.
qint64 unvSequence(const QString& checkNo)
{
    QString rest = checkNo.mid(checkNo.contains(QLatin1Char('P')) ? 8 : 6);
    if (!rest.isEmpty() && !rest.at(0).isDigit())
        rest.remove(0, 1);
    return leadingNumber(rest);
}

QString unvTransactionNumber(const QDate& day, qint64 sequence)
{
    // Example: day 31 with sequence 12 gives 310012; day 5 with sequence 7 gives 50007, which is
    // zero-padded to "050007".
    const qint64 value = day.day() * 10000LL + sequence;
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

// The run goes through guardDayRun, which reports failures as alerts; the bool from UnvRun::run is
// turned into the result by deliveredIf.
ExportResult SendDataByUNV(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(UnvRun(ctx, d).run()); });
}

} // namespace orl
