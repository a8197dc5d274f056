#include "exporters/Yst.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "exporters/TaxSplit.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <vector>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByYST");
const QString kConnect = QStringLiteral("連線");
const QString kTransfer = QStringLiteral("資料傳送");

QString dateLiteral(const QDate& day)
{
    return QuotDate(QDateTime(day, QTime(0, 0)), Dialect());
}

QString slash(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

/// A line of the day files: fields padded by Big5 widths, every field keeping its own characters in UTF-8.
class YstLine : public FixedRecord {
public:
    YstLine()
        : FixedRecord(FieldEncoding::Utf8)
    {
    }
    YstLine& L(const QString& text, int n) { return field(text, n, FieldAlign::Left); }
    YstLine& R(const QString& text, int n) { return field(text, n, FieldAlign::Right); }
    YstLine& Z(Money value, int n)
    {
        plain(value, n, FieldAlign::Zeros);
        return *this;
    }
    YstLine& Z(int value, int n) { return field(QString::number(value), n, FieldAlign::Zeros); }
    /// A field taken as it is, no fixed width.
    YstLine& asIs(const QString& text)
    {
        raw(text.toUtf8());
        return *this;
    }
    YstLine& asIs(const QByteArray& bytes)
    {
        raw(bytes);
        return *this;
    }

private:
    YstLine& field(const QString& text, int n, FieldAlign align)
    {
        FixedRecord::text(text, n, align);
        return *this;
    }
};

/// One grouped row of a check's order lines: a voucher, a discount item or a sold item.
struct ItemLine {
    QString code;
    QString name;
    Money amount;
    Money qty;
    Money price;
    bool nonTaxed = false; ///< item type "NT"
};

struct InvoiceLine {
    QString invNo;
    QString bno;
    Money amount;
    bool voided = false;
};

/// The values of a check row that its records need; the rows move on before the check is written.
struct CheckHead {
    QString key; ///< CheckNo without trailing blanks, as order lines and invoices are matched to it
    QString checkNo;
    QString posId;
    QString billTime;
    QString delMark;
    QString vip; ///< cut to 20 characters
    QString userId;
    QString remark;
    QString payType;
    QString servId;
    QString custTotal;
    Money checkAmt;
    Money cash;
    Money tax;
    Money service;
    Money discount;
    Money paid[4];
    Money remainder; ///< CheckAmt minus cash and the four pay amounts
    QVariant updated;
};

/// What a check's order lines and invoices add to its records.
struct CheckDetails {
    QString key;
    std::vector<ItemLine> vouchers;
    std::vector<ItemLine> discounts;
    std::vector<ItemLine> items;
    std::vector<InvoiceLine> invoices;
    Money negatives; ///< discount items (not "PT")
    Money gross;     ///< items of price 0 or more
    QString lastCashier;  ///< UserID of the last invoice
    QVariant lastUpdated; ///< UpdDate of the last invoice (read for voided checks only)
};

/// The kinds of row of the day's stream, in the order they come within a check.
enum RowKind { HeadRow = 0, VoucherRow = 1, DiscountRow = 2, ItemRow = 3, InvoiceRow = 4 };

/// The columns of the day's stream. Every kind of row puts its values into the same few columns (the others
/// NULL), so that one statement brings a check with all its details, in check number order. Columns are shared
/// only by values of one kind (text, amount, time); the sold items' type number and price type have their own.
const char* const kStreamColumns[] = {"cno", "k",  "i1", "f1", "p1", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                      "t8",  "ct", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "d1"};

/// One branch of the stream's statement: `values` maps stream columns to expressions, the rest are NULL.
QString streamBranch(const QHash<QString, QString>& values, const QString& from)
{
    QStringList columns;
    for (const char* name : kStreamColumns) {
        const QString column = QLatin1String(name);
        columns << values.value(column, QStringLiteral("NULL")) + QStringLiteral(" as ") + column;
    }
    return QStringLiteral("select ") + columns.join(QStringLiteral(" , ")) + QStringLiteral(" ") + from;
}

/// The slots as a table of literals, " ( ... ) s" with columns slot (the index), tb, te and wrap (1 for a slot across
/// midnight, decided here as the slot's own statement would). Every slot's rows are summed per bill time first
/// and the few bill times then matched to the slots, as text, by the database.
QString slotTable(const QList<TimeSlot>& periods)
{
    QStringList rows;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const TimeSlot& s = periods.at(i);
        rows << QStringLiteral("select ") + QString::number(i) + QStringLiteral(" as slot , ") + SqlStr(s.start) +
                    QStringLiteral(" as tb , ") + SqlStr(s.end) + QStringLiteral(" as te , ") +
                    (s.start > s.end ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(" as wrap ");
    }
    return QStringLiteral(" ( ") + rows.join(QStringLiteral(" union all ")) + QStringLiteral(" ) s ");
}

/// The condition that bill time `g.BillTime` lies in slot `s`.
const QString kInSlot = QStringLiteral(" ( ( s.wrap = 1 AND ( g.BillTime >= s.tb OR g.BillTime <= s.te ) ) OR ")
                        + QStringLiteral("( s.wrap = 0 AND g.BillTime >= s.tb AND g.BillTime <= s.te ) ) ");

/// The checks' own totals of every slot (`sales` made one per slot): amount, tax, deduction, customers and
/// number of checks, in one statement.
bool slotCheckTotals(Connection* c, const QDate& day, const QList<TimeSlot>& periods, QList<TimeSales>& sales)
{
    if (!c || !c->isOpen())
        return false;
    sales = QList<TimeSales>(periods.size());
    if (periods.isEmpty())
        return true;
    auto rs = c->query(
        QStringLiteral("SELECT s.slot , Sum(g.OrderAmt) as OrderAmt , Sum(g.ServiceAmt) as ServiceAmt ") +
        QStringLiteral(" , Sum(g.DiscountAmt) as DiscountAmt , Sum(g.TaxAmt) as TaxAmt ") +
        QStringLiteral(" , Sum(g.DeductAmt) as DeductAmt , Sum(g.CheckAmt) as CheckAmt ") +
        QStringLiteral(" , Sum(g.CustTotal) as CustTotal , Sum(g.CountCheck) as CountCheck ") +
        QStringLiteral(" From ") + slotTable(periods) + QStringLiteral(" LEFT JOIN ( SELECT c.BillTime ") +
        QStringLiteral("   , Sum(c.OrderAmt) as OrderAmt , Sum(c.Service) as ServiceAmt ") +
        QStringLiteral("   , Sum(c.Discount) as DiscountAmt ") +
        QStringLiteral("   , Sum(c.Tax) as TaxAmt , Sum(c.DeductAmt) as DeductAmt , Sum(c.CheckAmt) as CheckAmt ") +
        QStringLiteral("   , Sum(c.CustTotal) as CustTotal , Count(c.CheckNo) as CountCheck ") +
        QStringLiteral("   From OCHECK c Where c.CheckDate = ") + dateLiteral(day) +
        QStringLiteral(" AND c.DelMark <> 'X' Group By c.BillTime ) g ON ") + kInSlot +
        QStringLiteral(" GROUP BY s.slot "));
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("CalcTimeSales"), c->lastError());
        return false;
    }
    while (rs->next()) {
        const int slot = rs->value(QStringLiteral("slot")).toInt();
        if (slot < 0 || slot >= sales.size())
            continue;
        TimeSales& t = sales[slot];
        t.checkAmt = rs->money(QStringLiteral("CheckAmt"));
        t.tax = rs->money(QStringLiteral("TaxAmt"));
        t.deduction = rs->money(QStringLiteral("DeductAmt"));
        t.checks = rs->money(QStringLiteral("CountCheck"));
        t.customers = rs->money(QStringLiteral("CustTotal"));
        if (t.customers == 0)
            t.customers = t.checks;
    }
    for (TimeSales& t : sales)
        t.net = t.checkAmt - t.tax + t.deduction;
    return true;
}

/// What the order lines add to the slots' totals in `sales`: expenses, negative items, "NI" sales and the net.
bool slotItemSums(Connection* c, const QDate& day, const QList<TimeSlot>& periods, QList<TimeSales>& sales)
{
    if (periods.isEmpty())
        return true;
    const QString expense = QStringLiteral(" left(i.ItemName, 2) = '支出' ");
    const QString negative = QStringLiteral(" i.Price < 0 AND (i.RefKPType is NULL or i.RefKPType = '' ) AND ") +
                             QStringLiteral(" left(i.ItemName, 2) <> '支出' ");
    const QString ni = QStringLiteral(" i.Price > 0 AND ( i.RefKPType = 'NI' or i.ItemType = 'NI' ) ");
    auto rs = c->query(
        QStringLiteral("SELECT s.slot , Sum(g.Expense) as Expense , Sum(g.NegativeItems) as NegativeItems ") +
        QStringLiteral(" , Sum(g.NiSales) as NiSales From ") + slotTable(periods) +
        QStringLiteral(" JOIN ( SELECT c.BillTime ") +
        QStringLiteral("   , Sum(CASE WHEN ") + expense + QStringLiteral(" THEN i.Amt END) as Expense ") +
        QStringLiteral("   , Sum(CASE WHEN ") + negative + QStringLiteral(" THEN i.Amt END) as NegativeItems ") +
        QStringLiteral("   , Sum(CASE WHEN ") + ni + QStringLiteral(" THEN i.Amt END) as NiSales ") +
        QStringLiteral("   FROM ORDERI i JOIN OCHECK c ON i.RefCheckNo = c.CheckNo ") +
        QStringLiteral("   Where c.CheckDate = ") + dateLiteral(day) + QStringLiteral(" AND c.DelMark <> 'X' ") +
        QStringLiteral("   AND ( ") + expense + QStringLiteral(" OR ( ") + negative + QStringLiteral(" ) OR ( ") + ni +
        QStringLiteral(" ) ) Group By c.BillTime ) g ON ") + kInSlot + QStringLiteral(" GROUP BY s.slot "));
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("CalcTimeSales"), c->lastError());
        return false;
    }
    while (rs->next()) {
        const int slot = rs->value(QStringLiteral("slot")).toInt();
        if (slot < 0 || slot >= sales.size())
            continue;
        TimeSales& t = sales[slot];
        t.expense = -rs->money(QStringLiteral("Expense"));
        t.negativeItems = -rs->money(QStringLiteral("NegativeItems"));
        t.niSales = rs->money(QStringLiteral("NiSales"));
    }
    for (TimeSales& t : sales)
        t.net = t.checkAmt - t.niSales - t.tax + t.expense + t.negativeItems + t.deduction;
    return true;
}

class YstRun : public ExportRun {
public:
    YstRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    void cleanUp() override { closeAll(); }
    enum File { Pay, Dnc, Inv, Chk, Ord, Tim, Pcr, FileCount };

    void closeAll();
    bool open(File f);
    bool line(File f, const YstLine& record);
    bool punchCards();
    /// The pay media and the codes and marks the checks' remarks and members name: small tables, read before
    /// the day's rows stream.
    bool readLookups(const QString& day);
    /// Streams the day's checks with their order lines and invoices in check number order, one statement
    /// whatever the number of checks, and writes each check as soon as its rows are in. False after a
    /// failure was reported; `any` tells whether the day had a check.
    bool streamChecks(const QString& day, bool& any);
    void readHead(const Recordset& rs);
    /// The details of the pending checks under `key`; nullptr when no pending check has that number.
    CheckDetails* detailsFor(const QString& key);
    /// Writes the pending checks, in the order their rows came.
    bool flushChecks();
    bool exportCheck(const CheckHead& check, const CheckDetails& d);
    bool timeSlots();

    QDate m_day;
    QString m_d8;
    QString m_dir;
    QString m_store;
    QByteArray m_storeField; ///< L12 store code
    QByteArray m_dayField;   ///< the business day as "YYYY/MM/DD"
    PayMediaTable m_payMedia;
    QHash<QString, QString> m_discountCodes; ///< ProgCode by check remark, first code row of each
    QHash<QString, QString> m_custMarks;     ///< CustMark by member number, first member row of each
    /// Column positions of the stream.
    int m_col[std::size(kStreamColumns)] = {};
    /// The checks whose rows came so far and are not written yet: one, unless check numbers repeat or match
    /// each other as the database compares them.
    std::vector<CheckHead> m_heads;
    std::vector<CheckDetails> m_pending;
    bool m_detailsCame = false;
    OutputFile m_files[FileCount] = {
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf},
    };
};

const char* const kPrefix[] = {"PAY", "DNC", "INV", "CHK", "ORD", "TIM", "PCR"};

enum Column { Cno, K, I1, F1, P1, T1, T2, T3, T4, T5, T6, T7, T8, Ct, N1, N2, N3, N4, N5, N6, N7, N8, N9, D1 };

void YstRun::closeAll()
{
    for (OutputFile& f : m_files) {
        if (f.isOpen())
            f.close();
    }
}

bool YstRun::open(File f)
{
    const QString path = QDir(m_dir).filePath(QLatin1String(kPrefix[f]) + m_d8 + QStringLiteral(".txt"));
    // Every file of the run is the whole day: an older file of the same name is replaced, never overlaid.
    if (!m_files[f].open(path, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_files[f].errorString());
    return true;
}

bool YstRun::line(File f, const YstLine& record)
{
    if (m_files[f].writeBytesLine(record.bytes()))
        return true;
    return fail(QStringLiteral("無法寫入檔案: ") + m_files[f].path() + QStringLiteral(" ") + m_files[f].errorString());
}

bool YstRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    m_store = s.storeNo.isEmpty() ? posParams().storeId : s.storeNo;
    m_storeField = fixedField(m_store, 12, FieldAlign::Left, FieldEncoding::Utf8);
    m_dayField = slash(m_day).toUtf8();
    m_dir = m_ctx.folders.backup.trimmed();
    if (m_dir.isEmpty())
        return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));
    if (!connected())
        return false;

    for (File f : {Pay, Ord, Inv, Chk, Dnc, Pcr}) {
        if (!open(f))
            return false;
    }
    if (!punchCards())
        return false;

    const QString day = dateLiteral(m_day);
    if (!readLookups(day))
        return false;
    bool any = false;
    if (!streamChecks(day, any))
        return false;
    if (!any) {
        closeAll();
        return true;
    }

    if (!open(Tim) || !timeSlots())
        return false;
    for (OutputFile& f : m_files) {
        if (f.isOpen() && !f.close())
            return fail(QStringLiteral("無法寫入檔案: ") + f.path() + QStringLiteral(" ") + f.errorString());
    }

    uploadAndMove(m_ctx, m_dir, waitingFiles(m_dir, QStringLiteral("*") + m_d8 + QStringLiteral(".txt")));
    const QString done = QStringLiteral("轉檔作業完成");
    WriteLog(done);
    WriteFGLog(kTransfer, done);
    return true;
}

bool YstRun::punchCards()
{
    const QDate before = m_day.addDays(-1);
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("SELECT ") + SqlStr(posParams().storeId) + QStringLiteral(" as StoreID, ") +
                   QStringLiteral(" OPDate  , GrpID , ") + QStringLiteral(" UserID , UserName , ") +
                   QStringLiteral(" CardTime1 , CardTime2 , CardTime3 ,  CardTime4, ") +
                   QStringLiteral(" WorkHour , Remark ") + QStringLiteral(" From PunchCard") +
                   QStringLiteral(" Where OPDate = ") + dateLiteral(before) + QStringLiteral(" ORDER BY GrpID, UserID "),
               rs))
        return false;
    while (rs->next()) {
        YstLine l;
        l.asIs(m_storeField).asIs(slash(before)).L(rs->text(QStringLiteral("GrpID")), 10);
        l.L(rs->text(QStringLiteral("UserID")), 20).L(rs->text(QStringLiteral("UserName")), 20);
        for (int i = 1; i <= 4; ++i)
            l.L(rs->text(QStringLiteral("CardTime") + QString::number(i)), 10);
        l.R(rs->text(QStringLiteral("WorkHour")), 10).L(rs->text(QStringLiteral("Remark")), 20);
        if (!line(Pcr, l))
            return false;
    }
    // Closed with the day's other files: a run that fails later must not leave this one behind.
    return true;
}

bool YstRun::readLookups(const QString& day)
{
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    // Codes of the checks' discount remarks and marks of their members, matched by the database as a lookup per
    // check would be; the first code or member row of a value counts.
    if (!streamRows(QStringLiteral("select distinct coalesce(c.Remark, '') as Remark , x.ProgCode , x.RNo ") +
                        QStringLiteral(" from OCheck c , xxcode x where c.OPDate = ") + day +
                        QStringLiteral(" and c.Discount <> 0 and x.dscp = coalesce(c.Remark, '') and") +
                        codeTypeIs(*m_conn, QStringLiteral("Discount")) + QStringLiteral(" order by x.RNo "),
            [&](const Recordset& rs) {
                const QString remark = rs.text(QStringLiteral("Remark"));
                if (!m_discountCodes.contains(remark))
                    m_discountCodes.insert(remark, rs.text(QStringLiteral("ProgCode")));
            }))
        return false;
    return streamRows(
        QStringLiteral("select distinct left(c.VIPNo, 20) as VIPNo , u.CustMark , u.RNo from OCheck c , Cust u ") +
            QStringLiteral(" where c.OPDate = ") + day + QStringLiteral(" and u.CustNo = left(c.VIPNo, 20) ") +
            QStringLiteral(" order by u.RNo "),
        [&](const Recordset& rs) {
            const QString vip = rs.text(QStringLiteral("VIPNo"));
            if (!m_custMarks.contains(vip))
                m_custMarks.insert(vip, rs.text(QStringLiteral("CustMark")));
        });
}

bool YstRun::streamChecks(const QString& day, bool& any)
{
    const QString ofDay = QStringLiteral(" ( Select CheckNo from OCheck Where OPDate = ") + day + QStringLiteral(" ) ");
    auto kind = [](RowKind k) { return QString::number(int(k)); };
    const QString checks = streamBranch(
        {{QStringLiteral("cno"), QStringLiteral("c.CheckNo")},
         {QStringLiteral("k"), kind(HeadRow)},
         {QStringLiteral("t1"), QStringLiteral("c.POSID")},
         {QStringLiteral("t2"), QStringLiteral("c.BillTime")},
         {QStringLiteral("t3"), QStringLiteral("c.DelMark")},
         {QStringLiteral("t4"), QStringLiteral("c.VIPNo")},
         {QStringLiteral("t5"), QStringLiteral("c.UserID")},
         {QStringLiteral("t6"), QStringLiteral("c.Remark")},
         {QStringLiteral("t7"), QStringLiteral("c.PayType")},
         {QStringLiteral("t8"), QStringLiteral("c.ServID")},
         {QStringLiteral("ct"), QStringLiteral("c.CustTotal")},
         {QStringLiteral("n1"), QStringLiteral("c.CheckAmt")},
         {QStringLiteral("n2"), QStringLiteral("c.CashAmt")},
         {QStringLiteral("n3"), QStringLiteral("c.Tax")},
         {QStringLiteral("n4"), QStringLiteral("c.Service")},
         {QStringLiteral("n5"), QStringLiteral("c.Discount")},
         {QStringLiteral("n6"), QStringLiteral("c.PayAmt1")},
         {QStringLiteral("n7"), QStringLiteral("c.PayAmt2")},
         {QStringLiteral("n8"), QStringLiteral("c.PayAmt3")},
         {QStringLiteral("n9"), QStringLiteral("c.PayAmt4")},
         {QStringLiteral("d1"), QStringLiteral("c.UpdDate")}},
        QStringLiteral(" from OCheck c Where c.OPDate = ") + day);
    const QString vouchers = streamBranch(
        {{QStringLiteral("cno"), QStringLiteral("refcheckno")},
         {QStringLiteral("k"), kind(VoucherRow)},
         {QStringLiteral("t1"), QStringLiteral("itemcode")},
         {QStringLiteral("n1"), QStringLiteral("sum(amt)")}},
        QStringLiteral(" from orderI where refcheckno in ") + ofDay +
            QStringLiteral("   and left(itemcode ,2) = 'PT' group by refcheckno , itemcode "));
    const QString discounts = streamBranch(
        {{QStringLiteral("cno"), QStringLiteral("refcheckno")},
         {QStringLiteral("k"), kind(DiscountRow)},
         {QStringLiteral("t1"), QStringLiteral("itemcode")},
         {QStringLiteral("t2"), QStringLiteral("itemname")},
         {QStringLiteral("n1"), QStringLiteral("sum(amt)")},
         {QStringLiteral("n2"), QStringLiteral("sum(qty)")}},
        QStringLiteral(" from orderI where refcheckno in ") + ofDay +
            QStringLiteral("   and left(itemcode ,2)  <> 'PT'   and price < 0 ") +
            QStringLiteral(" group by refcheckno , itemcode ,itemname"));
    // Every group of items of price 0 or more comes, for the check's gross; f1 marks those that are ORD lines.
    const QString items = streamBranch(
        {{QStringLiteral("cno"), QStringLiteral("refcheckno")},
         {QStringLiteral("k"), kind(ItemRow)},
         {QStringLiteral("i1"), QStringLiteral("typeno")},
         {QStringLiteral("f1"), QStringLiteral("case when itemName <> '------' and sum(Qty) > 0 then 1 else 0 end")},
         {QStringLiteral("t1"), QStringLiteral("itemcode")},
         {QStringLiteral("t2"), QStringLiteral("itemName")},
         {QStringLiteral("p1"), QStringLiteral("pricetype")},
         {QStringLiteral("t4"), QStringLiteral("itemtype")},
         {QStringLiteral("n1"), QStringLiteral("sum(amt)")},
         {QStringLiteral("n2"), QStringLiteral("sum(Qty)")},
         {QStringLiteral("n3"), QStringLiteral("price")}},
        QStringLiteral(" from orderi where refcheckno in ") + ofDay +
            QStringLiteral(" and price >= 0 ") +
            QStringLiteral(" group by refcheckno , typeno , itemName , itemcode , pricetype , price , itemtype "));
    const QString invoices = streamBranch(
        {{QStringLiteral("cno"), QStringLiteral("CheckNo")},
         {QStringLiteral("k"), kind(InvoiceRow)},
         {QStringLiteral("t1"), QStringLiteral("InvNo")},
         {QStringLiteral("t2"), QStringLiteral("BNO")},
         {QStringLiteral("t3"), QStringLiteral("DelMark")},
         {QStringLiteral("t4"), QStringLiteral("UserID")},
         {QStringLiteral("n1"), QStringLiteral("InvAmt")},
         {QStringLiteral("d1"), QStringLiteral("UpdDate")}},
        QStringLiteral(" from invoice Where CheckNo in ") + ofDay);
    // Within a check: the check row, then vouchers by code, discount items by code and name, sold items by
    // type, code, name, price type, price and item type, invoices by number. In the statement the sold items
    // come first and the check rows second: between them they give every column a value of its type, which a
    // column of NULLs in the first rows would not.
    const QString union_ = QStringLiteral(" union all ");
    auto rs = m_conn->queryStreamed(items + union_ + checks + union_ + vouchers + union_ + discounts + union_ +
                                    invoices + QStringLiteral(" order by cno , k , i1 , t1 , t2 , p1 , n3 , t4 "));
    if (!rs)
        return fail(m_conn->lastError());
    clock().processEvents();
    for (std::size_t i = 0; i < std::size(kStreamColumns); ++i)
        m_col[i] = rs->columnIndex(QLatin1String(kStreamColumns[i]));

    while (rs->next()) {
        const int kind = rs->value(m_col[K]).toInt();
        if (kind == HeadRow) {
            // A check row after details: the checks before it have all their rows.
            if (m_detailsCame && !flushChecks())
                return false;
            readHead(*rs);
            any = true;
            continue;
        }
        m_detailsCame = true;
        CheckDetails* d = detailsFor(rs->text(m_col[Cno]).trimmed());
        if (!d)
            continue;
        auto money = [&](Column c) { return rs->money(m_col[c]); };
        switch (kind) {
        case VoucherRow:
            d->vouchers.push_back({rs->text(m_col[T1]), {}, money(N1), {}, {}, false});
            break;
        case DiscountRow:
            d->discounts.push_back({rs->text(m_col[T1]), rs->text(m_col[T2]), money(N1), money(N2), {}, false});
            d->negatives += d->discounts.back().amount;
            break;
        case ItemRow: {
            const Money amount = money(N1);
            d->gross += amount;
            if (rs->value(m_col[F1]).toInt() == 1)
                d->items.push_back({rs->text(m_col[T1]), rs->text(m_col[T2]), amount, money(N2), money(N3),
                                    rs->text(m_col[T4]) == QStringLiteral("NT")});
            break;
        }
        case InvoiceRow: {
            d->invoices.push_back({rs->text(m_col[T1]), rs->text(m_col[T2]), money(N1), isVoided(rs->text(m_col[T3]))});
            // The last invoice names the cashier and, for a voided check, the time of the void.
            d->lastCashier = rs->text(m_col[T4]);
            const bool forVoid = std::any_of(m_heads.begin(), m_heads.end(), [&](const CheckHead& h) {
                return h.key == d->key && isVoided(h.delMark);
            });
            if (forVoid)
                d->lastUpdated = rs->value(m_col[D1]);
            break;
        }
        default:
            break;
        }
    }
    if (!rs->error().isEmpty())
        return fail(rs->error());
    rs.reset();
    return flushChecks();
}

void YstRun::readHead(const Recordset& rs)
{
    CheckHead h;
    h.checkNo = rs.text(m_col[Cno]);
    h.key = h.checkNo.trimmed();
    auto money = [&](Column c) { return rs.money(m_col[c]); };
    h.checkAmt = money(N1);
    h.cash = money(N2);
    h.tax = money(N3);
    h.service = money(N4);
    h.discount = money(N5);
    h.remainder = h.checkAmt - h.cash;
    for (int i = 0; i < 4; ++i) {
        h.paid[i] = money(Column(N6 + i));
        h.remainder -= h.paid[i];
    }
    h.posId = rs.text(m_col[T1]);
    h.billTime = rs.text(m_col[T2]);
    h.delMark = rs.text(m_col[T3]).trimmed();
    h.vip = rs.text(m_col[T4]).left(20);
    h.userId = rs.text(m_col[T5]);
    h.custTotal = rs.text(m_col[Ct]);
    // The values only some checks' records carry are read for those alone.
    if (h.discount != 0)
        h.remark = rs.text(m_col[T6]);
    if (h.remainder != 0)
        h.payType = rs.text(m_col[T7]);
    if (isVoided(h.delMark)) {
        h.servId = rs.text(m_col[T8]);
        h.updated = rs.value(m_col[D1]);
    }
    if (!detailsFor(h.key)) {
        m_pending.emplace_back();
        m_pending.back().key = h.key;
    }
    m_heads.push_back(std::move(h));
}

CheckDetails* YstRun::detailsFor(const QString& key)
{
    for (CheckDetails& d : m_pending) {
        if (d.key == key)
            return &d;
    }
    return nullptr;
}

bool YstRun::flushChecks()
{
    for (const CheckHead& h : m_heads) {
        if (!exportCheck(h, *detailsFor(h.key)))
            return false;
    }
    m_heads.clear();
    m_pending.clear();
    m_detailsCame = false;
    return true;
}

bool YstRun::exportCheck(const CheckHead& check, const CheckDetails& d)
{
    const Settings& s = settings();
    YstLine head;
    head.asIs(m_storeField).asIs(m_dayField).L(check.posId, 4).L(check.checkNo, 12);
    const bool open = check.delMark.isEmpty();
    const bool voided = isVoided(check.delMark);
    const Money discountTotal = check.discount - d.negatives;

    int seq = 0;
    auto pay = [&](const QString& code, Money amount) {
        YstLine l = head;
        return line(Pay, l.Z(++seq, 3).L(code, 4).Z(amount, 7));
    };
    auto media = [this](const QString& payType, const QString& fallback) {
        QString description;
        QString code;
        return m_payMedia.lookup(payType, description, code) ? code : fallback;
    };
    if (check.cash != 0 && !pay(s.cashPayType.isEmpty() ? QStringLiteral("10") : s.cashPayType, check.cash))
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (check.paid[i - 1] != 0 &&
            !pay(media(QString::number(i), QStringLiteral("1") + QString::number(i)), check.paid[i - 1]))
            return false;
    }
    if (check.remainder != 0 && !pay(media(check.payType, QStringLiteral("00")), check.remainder))
        return false;

    Money vouchers;
    if (open) {
        for (const ItemLine& v : d.vouchers) {
            const Money amount = -v.amount;
            vouchers += amount;
            if (!pay(v.code.mid(2), amount))
                return false;
        }
        for (const ItemLine& item : d.discounts) {
            YstLine l = head;
            l.L(item.name, 30).L(item.code.isEmpty() ? QStringLiteral("0000") : item.code, 20).Z(item.qty, 4);
            if (!line(Dnc, l.Z(-item.amount, 7)))
                return false;
        }
        if (check.discount != 0) {
            QString code = m_discountCodes.value(check.remark);
            if (code.trimmed().isEmpty())
                code = QStringLiteral("D000");
            YstLine l = head;
            if (!line(Dnc, l.L(check.remark, 30).L(code, 20).Z(1, 4).Z(check.discount, 7)))
                return false;
        }
    }
    if (voided && !pay(QStringLiteral("X"), check.checkAmt))
        return false;
    const Money amount = check.checkAmt + vouchers;

    for (const InvoiceLine& inv : d.invoices) {
        YstLine l = head;
        l.asIs(inv.invNo).asIs(QByteArrayLiteral("1")).L(inv.bno, 8).Z(inv.amount, 7);
        l.Z(invoiceTaxPart(inv.amount), 7).asIs(inv.voided ? QByteArrayLiteral("D") : QByteArrayLiteral("1"));
        if (!line(Inv, l))
            return false;
    }
    // Without invoices, the check's own user cut to 8 bytes.
    const QString cashier = d.invoices.empty()
                                ? QString::fromUtf8(fixedText(check.userId, 8, FieldAlign::Left, FieldEncoding::Utf8))
                                      .trimmed()
                                : d.lastCashier;
    const Money gross = voided ? check.checkAmt - check.tax : d.gross;
    const QString mark = check.vip.isEmpty() ? QString() : m_custMarks.value(check.vip);
    YstLine chk = head;
    chk.asIs(check.billTime).L(cashier, 20).asIs(voided ? QByteArrayLiteral("01") : QByteArrayLiteral("00"));
    chk.Z(gross, 7).Z(check.service, 7).Z(discountTotal, 7).Z(check.tax, 7).Z(amount, 7).L(check.vip, 20).L(mark, 2);
    if (voided) {
        bool ok = false;
        const QDateTime t = parseDateValue(d.invoices.empty() ? check.updated : d.lastUpdated, &ok);
        chk.L(check.servId, 20).L(ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString(), 20);
    } else {
        chk.asIs(QByteArray(40, ' '));
    }
    if (!line(Chk, chk.R(check.custTotal, 7)))
        return false;

    int lineNo = 0;
    for (const ItemLine& item : d.items) {
        YstLine l = head;
        l.Z(++lineNo, 3).L(item.code.isEmpty() ? QStringLiteral("999999") : item.code, 20).L(item.name, 30);
        l.Z(item.price, 7).Z(item.qty, 4);
        if (item.amount < 0)
            l.asIs(QByteArrayLiteral("-")).Z(-item.amount, 6);
        else
            l.Z(item.amount, 7);
        if (!line(Ord, l.asIs(item.nonTaxed ? QByteArrayLiteral("2") : QByteArrayLiteral("1"))))
            return false;
    }

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + check.checkNo + QStringLiteral(" 金額:") + amount.plain());
    clock().processEvents();
    return true;
}

bool YstRun::timeSlots()
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("SELECT ") + QStringLiteral(" RptTimeName, TimeB, TimeE") + QStringLiteral(" , Remark ") +
                   QStringLiteral(" From RPTTIMESET") + QStringLiteral(" ORDER BY ListNo"),
               rs))
        return false;
    QList<TimeSlot> periods;
    while (rs->next())
        periods.append({rs->text(QStringLiteral("TimeB")), rs->text(QStringLiteral("TimeE"))});
    rs.reset();
    // Only the checks' own totals go into the file: the order lines' sums of the slots are not worked out.
    QList<TimeSales> sales;
    if (!slotCheckTotals(m_conn, m_day, periods, sales))
        return fail(QStringLiteral("CalcTimeSales"));
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const TimeSales& t = sales.at(i);
        YstLine l;
        l.asIs(m_storeField).asIs(m_dayField).L(periods.at(i).start, 5).L(periods.at(i).end, 5);
        if (!line(Tim, l.Z(t.customers, 7).Z(t.checks, 7).Z(t.checkAmt, 7)))
            return false;
    }
    return true;
}

} // namespace

bool CalcTimeSales(Connection* c, const QDate& day, const QString& start, const QString& end, TimeSales& out)
{
    QList<TimeSales> sales;
    if (!CalcTimeSales(c, day, {TimeSlot{start, end}}, sales))
        return false;
    out = sales.value(0);
    return true;
}

bool CalcTimeSales(Connection* c, const QDate& day, const QList<TimeSlot>& periods, QList<TimeSales>& out)
{
    QList<TimeSales> sales;
    if (!slotCheckTotals(c, day, periods, sales) || !slotItemSums(c, day, periods, sales))
        return false;
    out = sales;
    return true;
}

ExportResult SendDataByYST(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(YstRun(ctx, d).run()); });
}

} // namespace orl
