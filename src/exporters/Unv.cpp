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
#include <QVector>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByUNV");
const QString kConnect = QStringLiteral("連線");
const QString kTransfer = QStringLiteral("資料傳送");
const QString kDashes = QString(20, QLatin1Char('-'));

/// An amount field: `width` bytes, then ".00".
QByteArray amountField(Money amount, int width = 10)
{
    return amountDotZero(amount, width);
}

/// One row of a sale's item groups, with its share of the check's discount.
struct ItemGroup {
    Money qty;
    Money price;
    Money amount;
    Money share;
};

/// Invoice numbers and time of a master record.
struct Invoices {
    QString first;
    QString last;
    QString time; // "HHMM00"
};

QString hhmm00(const QVariant& stamp)
{
    bool ok = false;
    const QDateTime t = parseDateValue(stamp, &ok);
    return ok ? t.toString(QStringLiteral("HHmm")) + QStringLiteral("00") : QString();
}

class UnvRun : public ExportRun {
public:
    UnvRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    void cleanUp() override
    {
        WriteLog(kDashes);
        m_file.close();
    }
    bool sum(const QString& sql, const QString& column, Money& value);
    bool record(FixedRecord& r);
    FixedRecord start(char kind, const QString& txn) const;
    bool master(const QString& txn, const QString& status, int lines, Money sale, Money invAmt, const Invoices& inv);
    bool detail(const QString& txn, const QString& status, int lineNo, Money qty, Money price, Money amount,
                Money after, const QString& rate);
    bool payment(const QString& txn, const QString& media, bool padMedia, const QString& cardCode,
                 const QString& cardNo, Money amount);
    bool payTypeLine(const QString& txn, const QString& checkNo, const QString& payType, Money amount);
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
};

bool UnvRun::sum(const QString& sql, const QString& column, Money& value)
{
    std::unique_ptr<Recordset> rs;
    if (!query(sql, rs))
        return false;
    value = rs->next() ? rs->money(column) : Money();
    return true;
}

bool UnvRun::record(FixedRecord& r)
{
    r.raw(QByteArrayLiteral("*"));
    if (!m_file.writeBytesLine(r.bytes()))
        return fail(QStringLiteral("無法寫入檔案: ") + m_path + QStringLiteral(" ") + m_file.errorString());
    ++m_lines;
    return true;
}

FixedRecord UnvRun::start(char kind, const QString& txn) const
{
    FixedRecord r;
    r.raw(QByteArray(1, kind)).left(m_store, 10).left(m_posId, 6).left(txn, 6).raw(m_d8.toLatin1());
    return r;
}

bool UnvRun::master(const QString& txn, const QString& status, int lines, Money sale, Money invAmt,
                    const Invoices& inv)
{
    FixedRecord r = start('M', txn);
    r.left(inv.time, 6).left(status, 2).right(lines, 3);
    r.raw(amountField(sale)).raw(amountField(sale)).raw(amountField(Money())).raw(amountField(Money())).raw(amountField(invAmt));
    r.left(QString(), 30).left(status, 2).left(QString(), 16);
    r.raw(toBig5(inv.first.left(2))).raw(toBig5(inv.first.mid(2))).raw(toBig5(inv.last.mid(2)));
    r.raw(QByteArrayLiteral("000000000000"));
    return record(r);
}

bool UnvRun::detail(const QString& txn, const QString& status, int lineNo, Money qty, Money price, Money amount,
                    Money after, const QString& rate)
{
    FixedRecord r = start('D', txn);
    r.left(status, 2).right(lineNo, 3).left(m_posId, 6).raw(QByteArrayLiteral("1")).right(qty, 6);
    r.raw(amountField(price)).raw(amountField(price)).raw(amountField(amount)).raw(amountField(after));
    r.right(rate, 6).raw(QByteArrayLiteral("0")).left(QString(), 13).raw(amountField(Money()));
    return record(r);
}

bool UnvRun::payment(const QString& txn, const QString& media, bool padMedia, const QString& cardCode,
                     const QString& cardNo, Money amount)
{
    FixedRecord r = start('P', txn);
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
    if (!GetPayMedia(m_ctx, payType, description, media))
        media = QStringLiteral("X");
    QString cardCode;
    QString cardNo;
    if (description.contains(QStringLiteral("信用卡"))) {
        QString code;
        QString number;
        if (GetPayMediaByCardType(m_ctx, checkNo, description, code, number)) {
            cardCode = code;
            cardNo = number;
        }
    }
    return payment(txn, media, true, cardCode, cardNo, amount);
}

bool UnvRun::run()
{
    m_dayText = DBDateDisp(m_day);
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    WriteLog(QStringLiteral("開始轉檔案作業，交易日:") + m_dayText);
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));

    const Settings& s = settings();
    m_store = s.storeNo;
    m_posId = s.posId.trimmed();
    m_cashCode = s.cashPayType.isEmpty() ? QStringLiteral("10") : s.cashPayType;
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
    std::unique_ptr<Recordset> checks;
    if (!query(QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") + dayLiteral +
                   QStringLiteral("   and delmark <> 'X' ") + QStringLiteral(" Order by CheckNo "),
               checks))
        return false;
    std::unique_ptr<Recordset> orders;
    if (!query(QStringLiteral("Select * from orderh ") + QStringLiteral(" Where opdate = ") + SqlStr(m_dayText) +
                   QStringLiteral("   and left(TblName,2) <> '收支' "),
               orders))
        return false;
    const bool hasChecks = checks->next();
    if (!hasChecks || !orders->next()) {
        const QString text = QStringLiteral("指定日期無交易資料");
        WriteFGLog(kTransfer, text);
        WriteLog(text);
        return true;
    }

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
    if (!exportVoids())
        return false;

    FixedRecord trailer;
    trailer.raw(QByteArrayLiteral("T")).right(m_transactions, 6).right(m_lines + 1, 6);
    trailer.raw(amountField(m_total)).raw(amountField(m_total)).raw(amountField(Money(), 11)).raw(amountField(Money(), 11));
    if (!record(trailer))
        return false;
    if (!m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + m_path + QStringLiteral(" ") + m_file.errorString());
    WriteLog(QStringLiteral("轉出帳單筆數:") + QString::number(m_transactions));
    WriteLog(QStringLiteral("轉出作廢帳單筆數:") + QString::number(m_voids));
    WriteLog(QStringLiteral("轉出檔案行數:") + QString::number(m_lines));
    WriteLog(QStringLiteral("檔案轉出完成"));

    uploadAndMove(m_ctx, backup, waitingFiles(backup, QStringLiteral("B") + m_store + QStringLiteral("*.txt")));
    WriteLog(QStringLiteral("轉檔作業完成"));
    WriteLog(kDashes);
    return true;
}

bool UnvRun::exportCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString quoted = SqlStr(checkNo);
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select tblname from orderh ") + QStringLiteral(" where checkno = ") + quoted +
                   QStringLiteral("   and left(tblname ,2) <> '收支' "),
               rs))
        return false;
    if (!rs->next())
        return true; // a cash in/out entry, no sale

    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));
    const Money cash = check.money(QStringLiteral("CashAmt"));
    Money paid[5] = {cash};
    Money remainder = checkAmt - cash;
    for (int i = 1; i <= 4; ++i) {
        paid[i] = check.money(QStringLiteral("PayAmt") + QString::number(i));
        remainder -= paid[i];
    }
    const QString txn = unvTransactionNumber(m_day, unvSequence(checkNo));
    const QString status = QStringLiteral("01");

    if (!query(QStringLiteral("select invno ,InvAmt , fileDate from invoice ") + QStringLiteral(" where checkno = ") +
                   quoted + QStringLiteral("   and delmark <> 'X' ") + QStringLiteral(" order by invno "),
               rs))
        return false;
    Invoices inv;
    Money invAmt;
    bool hasInvoice = false;
    while (rs->next()) {
        if (!hasInvoice)
            inv.first = rs->text(QStringLiteral("invno"));
        hasInvoice = true;
        inv.last = rs->text(QStringLiteral("invno"));
        invAmt += rs->money(QStringLiteral("InvAmt"));
        inv.time = hhmm00(rs->value(QStringLiteral("fileDate")));
    }
    if (checkAmt == 0 && !hasInvoice)
        return true;
    if (inv.time.isEmpty()) {
        // No invoice time of its own: the check's bill time tells when the sale happened.
        const QString bill = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));
        inv.time = bill.size() >= 4 ? bill.left(4) + QStringLiteral("00") : m_lastTime;
    }
    m_lastTime = inv.time;

    ++m_transactions;
    m_total += checkAmt;
    Money ptSum;
    if (!sum(QStringLiteral("select sum(amt) as SumAmt from orderI ") + QStringLiteral(" where refcheckno = ") +
                 quoted + QStringLiteral("   and left(itemcode ,2) = 'PT' "),
             QStringLiteral("SumAmt"), ptSum))
        return false;
    const Money sale = checkAmt - ptSum;

    if (!query(QStringLiteral("Select itemname , price , sum(qty) as sumQty , sum(amt) as sumAmt from orderi ") +
                   QStringLiteral(" Where refcheckno =  ") + quoted + QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") +
                   QStringLiteral("   and price >= 0  ") + QStringLiteral(" group by  itemname , price ") +
                   QStringLiteral(" order by  itemname , price "), // the same order on every database
               rs))
        return false;
    QVector<ItemGroup> groups;
    Money itemsTotal;
    while (rs->next()) {
        ItemGroup g;
        g.qty = rs->money(QStringLiteral("sumQty"));
        g.price = rs->money(QStringLiteral("price"));
        g.amount = rs->money(QStringLiteral("sumAmt"));
        itemsTotal += g.amount;
        groups << g;
    }

    Money negatives;
    if (!sum(QStringLiteral("Select sum(amt) as sumAmt from orderi ") + QStringLiteral(" Where refcheckno =  ") + quoted +
                 QStringLiteral("   and left(itemcode ,2 ) <> 'PT' ") + QStringLiteral("   and price < 0  "),
             QStringLiteral("sumAmt"), negatives))
        return false;
    const Money discount = -negatives + check.money(QStringLiteral("Discount"));
    Money rest = discount;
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
    const int lines = static_cast<int>(groups.size()) + (tax > 0 ? 1 : 0) + (service > 0 ? 1 : 0);
    if (!master(txn, status, lines, sale, invAmt, inv))
        return false;
    int lineNo = 0;
    for (const ItemGroup& g : groups) {
        const Money after = g.amount - g.share;
        // Rate in tenths of a percent: Int(after × 1000 ÷ amount + 0.5), written as a fraction of 1 ("0.90").
        qint64 tenths = 1000;
        if (g.amount != 0)
            tenths = Money::ratio(after, Money::whole(1000), g.amount, Money::Rounding::HalfUpward).truncated();
        if (!detail(txn, status, ++lineNo, g.qty, g.price, g.amount, after,
                    Money::fromUnits(tenths * Money::kScale / 1000).fixed(2)))
            return false;
    }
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
    if (remainder > 0 && !payTypeLine(txn, checkNo, check.text(QStringLiteral("PayType")), remainder))
        return false;
    if (checkAmt == 0 && !payment(txn, m_cashCode, false, QString(), QString(), Money()))
        return false;

    if (!query(QStringLiteral("select itemCode , sum(amt) as sumAmt from orderi") +
                   QStringLiteral(" Where refcheckno =  ") + quoted + QStringLiteral("   and left(itemcode , 2) = 'PT' ") +
                   QStringLiteral("   group by ItemCode ") + QStringLiteral(" order by ItemCode "),
               rs))
        return false;
    while (rs->next()) {
        const Money amount = -rs->money(QStringLiteral("sumAmt"));
        if (amount == 0)
            continue;
        m_total += amount;
        if (!payment(txn, rs->text(QStringLiteral("itemCode")).mid(2, 2), true, QString(), QString(), amount))
            return false;
    }

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + checkAmt.plain());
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
        QString part = maxNo.mid(maxNo.contains(QLatin1Char('P')) ? 8 : 6);
        if (part.startsWith(QLatin1Char('-')))
            part.remove(0, 1);
        highest = leadingNumber(part);
    }

    std::unique_ptr<Recordset> voided;
    if (!query(QStringLiteral("select distinct checkno from invoice ") + QStringLiteral(" where upddate >= ") +
                   dayLiteral + QStringLiteral("   and upddate < ") +
                   QuotDate(QDateTime(m_day.addDays(1), QTime(0, 0)), Dialect()) +
                   QStringLiteral("   and delmark = 'X' ") + QStringLiteral(" order by checkno "),
               voided))
        return false;
    while (voided->next()) {
        const QString checkNo = voided->text(QStringLiteral("checkno"));
        const QString quoted = SqlStr(checkNo);
        const QString cond = QStringLiteral(" where checkno = ") + quoted + QStringLiteral("   and delmark = 'X' ");
        Invoices inv;
        if (!query(QStringLiteral("select min(invno) as InvNoB from invoice ") + cond, rs))
            return false;
        if (rs->next())
            inv.first = rs->text(QStringLiteral("InvNoB"));
        if (inv.first.isEmpty())
            continue;
        if (!query(QStringLiteral("select max(invno) as InvNoE from invoice ") + cond, rs))
            return false;
        if (rs->next())
            inv.last = rs->text(QStringLiteral("InvNoE"));
        if (!query(QStringLiteral("select filedate from invoice ") + QStringLiteral(" where checkno = ") + quoted +
                       QStringLiteral(" order by invno "),
                   rs))
            return false;
        if (rs->next())
            inv.time = hhmm00(rs->value(QStringLiteral("filedate")));
        ++m_voids;
        Money amount;
        if (!sum(QStringLiteral("select sum(invamt) as SumAmt from invoice ") + cond, QStringLiteral("SumAmt"), amount))
            return false;
        if (!query(QStringLiteral("select * from ocheck ") + QStringLiteral(" where checkno = ") + quoted, rs))
            return false;
        if (!rs->next())
            return fail(QStringLiteral("找不到帳單: ") + checkNo);
        bool ok = false;
        const QDate checkDay = parseDateValue(rs->value(QStringLiteral("OPDate")), &ok).date();
        const bool ofThisDay = ok && checkDay == m_day;
        const bool checkVoided = isVoided(rs->text(QStringLiteral("DelMark")));

        qint64 sequence = unvSequence(checkNo);
        if (!checkVoided && ofThisDay)
            sequence = ++highest; // the sale itself went out under its own number
        QString txn = unvTransactionNumber(m_day, sequence);
        QString status;
        if (ofThisDay) {
            // Issued and voided today: the mall sees the sale first, then its void.
            const QString sale = QStringLiteral("01");
            if (!master(txn, sale, 1, amount, amount, inv) ||
                !detail(txn, sale, 1, Money::whole(1), amount, amount, amount, QStringLiteral("1.00")) ||
                !payment(txn, m_cashCode, false, QString(), QString(), amount))
                return false;
            txn = QStringLiteral("U") + txn.right(5);
            status = QStringLiteral("03");
        } else {
            status = QStringLiteral("02");
            ++m_transactions;
            m_total -= amount;
        }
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

qint64 unvSequence(const QString& checkNo)
{
    QString rest = checkNo.mid(checkNo.contains(QLatin1Char('P')) ? 8 : 6);
    if (!rest.isEmpty() && !rest.at(0).isDigit())
        rest.remove(0, 1);
    return leadingNumber(rest);
}

QString unvTransactionNumber(const QDate& day, qint64 sequence)
{
    const qint64 value = day.day() * 10000LL + sequence;
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

ExportResult SendDataByUNV(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(UnvRun(ctx, d).run()); });
}

} // namespace orl
