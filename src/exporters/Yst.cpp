#include "exporters/Yst.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/TaxSplit.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include <deque>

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

// The lines are UTF-8: every field keeps its own characters (never passed through Big5).
QString field(const QVariant& v, int n, FieldAlign align)
{
    return QString::fromUtf8(fixedField(v, n, align, FieldEncoding::Utf8));
}
QString L(const QVariant& v, int n)
{
    return field(v, n, FieldAlign::Left);
}
QString R(const QVariant& v, int n)
{
    return field(v, n, FieldAlign::Right);
}
QString Z(const QVariant& v, int n)
{
    return field(v, n, FieldAlign::Zeros);
}

/// Number fields take the plain decimal text.
QVariant num(Money value)
{
    return QVariant::fromValue(value);
}

/// One grouped row of a check's order lines (vouchers, discount items or sold items). Code and name are indexes
/// into the run's table of texts: a day's many lines repeat a few of them.
struct ItemLine {
    Money amount;
    Money qty;
    Money price;
    int code = 0;
    int name = 0;
    int next = -1;         ///< the check's next line of the same kind; -1 after the last
    bool nonTaxed = false; ///< item type "NT"
};

struct InvoiceLine {
    QString invNo;
    QString bno;
    Money amount;
    int next = -1;
    bool voided = false;
};

/// A check's rows of one kind, linked in the order they were read, in one of the run's row stores.
struct Chain {
    int first = -1;
    int last = -1;
};

template <class Row>
void append(std::deque<Row>& store, Chain& chain, Row row)
{
    const int index = static_cast<int>(store.size());
    store.push_back(std::move(row));
    if (chain.last >= 0)
        store[chain.last].next = index;
    else
        chain.first = index;
    chain.last = index;
}

/// The rows of a chain, for range-for.
template <class Row>
class ChainRows {
public:
    ChainRows(const std::deque<Row>& store, Chain chain)
        : m_store(store), m_first(chain.first)
    {
    }
    struct Iterator {
        const std::deque<Row>* store;
        int index;
        const Row& operator*() const { return (*store)[index]; }
        Iterator& operator++()
        {
            index = (*store)[index].next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index != other.index; }
    };
    Iterator begin() const { return {&m_store, m_first}; }
    Iterator end() const { return {&m_store, -1}; }

private:
    const std::deque<Row>& m_store;
    int m_first;
};

/// What a check's order lines and invoices add to its records.
struct CheckDetails {
    Money negatives; ///< discount items (not "PT"), as summed
    Money gross;     ///< items of price 0 or more
    Chain vouchers;
    Chain discounts;
    Chain items;
    Chain invoices;
    QString lastCashier;   ///< UserID of the last invoice
    QDateTime lastUpdated; ///< UpdDate of the last invoice
    bool lastUpdatedOk = false;
};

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
    bool line(File f, const QString& text);
    bool punchCards();
    /// Reads what the day's checks need from other rows, a few statements for the whole day whatever the number
    /// of checks; `day` is the date literal of the business day.
    bool readDetails(const QString& day);
    /// The index of `text` in the run's table of texts.
    int textIndex(const QString& text);
    ChainRows<ItemLine> lines(Chain chain) const { return {m_lines, chain}; }
    bool exportCheck(const Recordset& check);
    bool timeSlots();

    QDate m_day;
    QString m_d8;
    QString m_dir;
    QString m_store;
    PayMediaTable m_payMedia;
    QHash<QString, CheckDetails> m_details;   ///< by check number
    QHash<QString, QString> m_discountCodes; ///< ProgCode by check remark, first code row of each
    QHash<QString, QString> m_custMarks;     ///< CustMark by member number, first member row of each
    std::deque<ItemLine> m_lines;          ///< order lines of every check
    std::deque<InvoiceLine> m_invoiceLines; ///< invoices of every check
    QStringList m_texts;                    ///< item codes and names
    QHash<QString, int> m_textIndex;        ///< index of each text in m_texts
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

bool YstRun::line(File f, const QString& text)
{
    if (m_files[f].writeLine(text))
        return true;
    return fail(QStringLiteral("無法寫入檔案: ") + m_files[f].path() + QStringLiteral(" ") + m_files[f].errorString());
}

bool YstRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    m_store = s.storeNo.isEmpty() ? posParams().storeId : s.storeNo;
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

    if (!readDetails(dateLiteral(m_day)))
        return false;
    // Streamed last: no other statement may run while it is open.
    auto checks = m_conn->queryStreamed(QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") +
                                        dateLiteral(m_day) + QStringLiteral(" Order by CheckNo "));
    if (!checks)
        return fail(m_conn->lastError());
    clock().processEvents();
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        closeAll();
        return true;
    }
    do {
        if (!exportCheck(*checks))
            return false;
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());
    checks.reset();
    m_details.clear();
    m_lines.clear();
    m_invoiceLines.clear();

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
        QString text = L(m_store, 12) + slash(before) + L(rs->text(QStringLiteral("GrpID")), 10) +
                       L(rs->text(QStringLiteral("UserID")), 20) + L(rs->text(QStringLiteral("UserName")), 20);
        for (int i = 1; i <= 4; ++i)
            text += L(rs->text(QStringLiteral("CardTime") + QString::number(i)), 10);
        text += R(rs->text(QStringLiteral("WorkHour")), 10) + L(rs->text(QStringLiteral("Remark")), 20);
        if (!line(Pcr, text))
            return false;
    }
    // Closed with the day's other files: a run that fails later must not leave this one behind.
    return true;
}

int YstRun::textIndex(const QString& text)
{
    const auto it = m_textIndex.constFind(text);
    if (it != m_textIndex.constEnd())
        return *it;
    m_texts.append(text);
    m_textIndex.insert(text, static_cast<int>(m_texts.size() - 1));
    return static_cast<int>(m_texts.size() - 1);
}

bool YstRun::readDetails(const QString& day)
{
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    const QString ofDay = QStringLiteral(" ( Select CheckNo from OCheck Where OPDate = ") + day + QStringLiteral(" ) ");
    auto details = [this](const Recordset& rs) -> CheckDetails& {
        return m_details[rs.text(QStringLiteral("refcheckno")).trimmed()];
    };

    if (!streamRows(
            QStringLiteral("select refcheckno ") +
                QStringLiteral(" , sum(case when price < 0 and left(itemcode,2) <> 'PT' then amt end) as tamt ") +
                QStringLiteral(" , sum(case when price >= 0 then amt end) as sumAmt ") +
                QStringLiteral(" from orderi where refcheckno in ") + ofDay + QStringLiteral(" group by refcheckno "),
            [&](const Recordset& rs) {
                CheckDetails& d = details(rs);
                d.negatives += rs.money(QStringLiteral("tamt"));
                d.gross += rs.money(QStringLiteral("sumAmt"));
            }))
        return false;

    if (!streamRows(
            QStringLiteral("select refcheckno , itemcode ,sum(amt) as SumAmt from orderI ") +
                QStringLiteral(" where refcheckno in ") + ofDay + QStringLiteral("   and left(itemcode ,2) = 'PT' ") +
                QStringLiteral(" group by refcheckno , itemcode ") + QStringLiteral(" order by refcheckno , itemcode "),
            [&](const Recordset& rs) {
                ItemLine l;
                l.code = textIndex(rs.text(QStringLiteral("itemcode")));
                l.amount = rs.money(QStringLiteral("SumAmt"));
                append(m_lines, details(rs).vouchers, l);
            }))
        return false;

    if (!streamRows(
            QStringLiteral(
                "select refcheckno , itemcode , itemname ,sum(amt) as SumAmt , sum(qty) as sumQty from orderI ") +
                QStringLiteral(" where refcheckno in ") + ofDay + QStringLiteral("   and left(itemcode ,2)  <> 'PT' ") +
                QStringLiteral("   and price < 0 ") + QStringLiteral(" group by refcheckno , itemcode ,itemname") +
                QStringLiteral(" order by refcheckno , itemcode ,itemname"),
            [&](const Recordset& rs) {
                ItemLine l;
                l.code = textIndex(rs.text(QStringLiteral("itemcode")));
                l.name = textIndex(rs.text(QStringLiteral("itemname")));
                l.amount = rs.money(QStringLiteral("SumAmt"));
                l.qty = rs.money(QStringLiteral("sumQty"));
                append(m_lines, details(rs).discounts, l);
            }))
        return false;

    if (!streamRows(
            QStringLiteral("select refcheckno , typeno ,itemName , itemcode , pricetype , price , itemtype , "
                           "sum(Qty) as sumQty , sum(amt) as sumAmt from orderi ") +
                QStringLiteral(" where refcheckno in ") + ofDay + QStringLiteral(" and itemname <> '------' ") +
                QStringLiteral(" and price >= 0 ") +
                QStringLiteral(" group by refcheckno , typeno , itemName , itemcode , pricetype , price , itemtype ") +
                QStringLiteral(" having sum(qty) > 0 ") +
                QStringLiteral(" order by refcheckno , typeno , itemcode , itemName , pricetype , price , itemtype "),
            [&](const Recordset& rs) {
                ItemLine l;
                l.code = textIndex(rs.text(QStringLiteral("itemcode")));
                l.name = textIndex(rs.text(QStringLiteral("itemName")));
                l.amount = rs.money(QStringLiteral("sumAmt"));
                l.qty = rs.money(QStringLiteral("sumQty"));
                l.price = rs.money(QStringLiteral("price"));
                l.nonTaxed = rs.text(QStringLiteral("itemtype")) == QStringLiteral("NT");
                append(m_lines, details(rs).items, l);
            }))
        return false;

    if (!streamRows(
            QStringLiteral("Select CheckNo , InvNo , InvAmt ,DelMark , BNO, UserID, ReMark, UpdDate  from invoice ") +
                QStringLiteral(" Where CheckNo in ") + ofDay + QStringLiteral(" Order by CheckNo , InvNo "),
            [&](const Recordset& rs) {
                CheckDetails& d = m_details[rs.text(QStringLiteral("CheckNo")).trimmed()];
                InvoiceLine inv;
                inv.invNo = rs.text(QStringLiteral("InvNo"));
                inv.bno = rs.text(QStringLiteral("BNO"));
                inv.amount = rs.money(QStringLiteral("InvAmt"));
                inv.voided = isVoided(rs.text(QStringLiteral("DelMark")));
                append(m_invoiceLines, d.invoices, inv);
                // The last invoice names the cashier and the time of a void.
                d.lastCashier = rs.text(QStringLiteral("UserID"));
                d.lastUpdated = parseDateValue(rs.value(QStringLiteral("UpdDate")), &d.lastUpdatedOk);
            }))
        return false;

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
    if (!streamRows(
            QStringLiteral("select distinct left(c.VIPNo, 20) as VIPNo , u.CustMark , u.RNo from OCheck c , Cust u ") +
                QStringLiteral(" where c.OPDate = ") + day + QStringLiteral(" and u.CustNo = left(c.VIPNo, 20) ") +
                QStringLiteral(" order by u.RNo "),
            [&](const Recordset& rs) {
                const QString vip = rs.text(QStringLiteral("VIPNo"));
                if (!m_custMarks.contains(vip))
                    m_custMarks.insert(vip, rs.text(QStringLiteral("CustMark")));
            }))
        return false;
    return true;
}

bool YstRun::exportCheck(const Recordset& check)
{
    const Settings& s = settings();
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const CheckDetails d = m_details.value(checkNo.trimmed());
    const QString head = L(m_store, 12) + slash(m_day) + L(check.text(QStringLiteral("POSID")), 4) + L(checkNo, 12);
    const QString delMark = check.text(QStringLiteral("DelMark")).trimmed();
    const bool open = delMark.isEmpty();
    const bool voided = isVoided(delMark);
    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));
    const Money cash = check.money(QStringLiteral("CashAmt"));
    const Money tax = check.money(QStringLiteral("Tax"));
    const Money discount = check.money(QStringLiteral("Discount"));
    const QString vip = check.text(QStringLiteral("VIPNo")).left(20);

    const Money discountTotal = discount - d.negatives;
    Money remainder = checkAmt - cash;
    Money paid[5] = {cash};
    for (int i = 1; i <= 4; ++i) {
        paid[i] = check.money(QStringLiteral("PayAmt") + QString::number(i));
        remainder -= paid[i];
    }

    int seq = 0;
    auto pay = [&](const QString& code, Money amount) {
        return line(Pay, head + Z(++seq, 3) + L(code, 4) + Z(num(amount), 7));
    };
    auto media = [this](const QString& payType, const QString& fallback) {
        QString description;
        QString code;
        return m_payMedia.lookup(payType, description, code) ? code : fallback;
    };
    if (cash != 0 && !pay(s.cashPayType.isEmpty() ? QStringLiteral("10") : s.cashPayType, cash))
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (paid[i] != 0 && !pay(media(QString::number(i), QStringLiteral("1") + QString::number(i)), paid[i]))
            return false;
    }
    if (remainder != 0 && !pay(media(check.text(QStringLiteral("PayType")), QStringLiteral("00")), remainder))
        return false;

    Money vouchers;
    if (open) {
        for (const ItemLine& v : lines(d.vouchers)) {
            const Money amount = -v.amount;
            vouchers += amount;
            if (!pay(m_texts.at(v.code).mid(2), amount))
                return false;
        }
        for (const ItemLine& item : lines(d.discounts)) {
            const QString& code = m_texts.at(item.code);
            if (!line(Dnc, head + L(m_texts.at(item.name), 30) +
                               L(code.isEmpty() ? QStringLiteral("0000") : code, 20) + Z(num(item.qty), 4) +
                               Z(num(-item.amount), 7)))
                return false;
        }
        if (discount != 0) {
            const QString remark = check.text(QStringLiteral("Remark"));
            QString code = m_discountCodes.value(remark);
            if (code.trimmed().isEmpty())
                code = QStringLiteral("D000");
            if (!line(Dnc, head + L(remark, 30) + L(code, 20) + Z(1, 4) + Z(num(discount), 7)))
                return false;
        }
    }
    if (voided && !pay(QStringLiteral("X"), checkAmt))
        return false;
    const Money amount = checkAmt + vouchers;

    for (const InvoiceLine& inv : ChainRows<InvoiceLine>(m_invoiceLines, d.invoices)) {
        if (!line(Inv, head + inv.invNo + QStringLiteral("1") + L(inv.bno, 8) + Z(num(inv.amount), 7) +
                           Z(num(invoiceTaxPart(inv.amount)), 7) +
                           (inv.voided ? QStringLiteral("D") : QStringLiteral("1"))))
            return false;
    }
    const QString cashier =
        d.invoices.first < 0 ? L(check.text(QStringLiteral("UserID")), 8).trimmed() : d.lastCashier;
    const Money gross = voided ? checkAmt - tax : d.gross;
    const QString mark = vip.isEmpty() ? QString() : m_custMarks.value(vip);
    QString voidData = QString(40, QLatin1Char(' '));
    if (voided) {
        bool ok = d.lastUpdatedOk;
        QDateTime t = d.lastUpdated;
        if (d.invoices.first < 0)
            t = parseDateValue(check.value(QStringLiteral("UpdDate")), &ok);
        voidData = L(check.text(QStringLiteral("ServID")), 20) +
                   L(ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString(), 20);
    }
    if (!line(Chk, head + check.text(QStringLiteral("BillTime")) + L(cashier, 20) +
                       (voided ? QStringLiteral("01") : QStringLiteral("00")) + Z(num(gross), 7) +
                       Z(num(check.money(QStringLiteral("Service"))), 7) + Z(num(discountTotal), 7) + Z(num(tax), 7) +
                       Z(num(amount), 7) + L(vip, 20) + L(mark, 2) + voidData +
                       R(check.text(QStringLiteral("CustTotal")), 7)))
        return false;

    int lineNo = 0;
    for (const ItemLine& item : lines(d.items)) {
        const QString& code = m_texts.at(item.code);
        const QString amountText =
            item.amount < 0 ? QStringLiteral("-") + Z(num(-item.amount), 6) : Z(num(item.amount), 7);
        if (!line(Ord, head + Z(++lineNo, 3) + L(code.isEmpty() ? QStringLiteral("999999") : code, 20) +
                           L(m_texts.at(item.name), 30) + Z(num(item.price), 7) + Z(num(item.qty), 4) + amountText +
                           (item.nonTaxed ? QStringLiteral("2") : QStringLiteral("1"))))
            return false;
    }

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + amount.plain());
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
    while (rs->next()) {
        const QString from = rs->text(QStringLiteral("TimeB"));
        const QString to = rs->text(QStringLiteral("TimeE"));
        TimeSales t;
        if (!CalcTimeSales(m_conn, m_day, from, to, t))
            return fail(QStringLiteral("CalcTimeSales: ") + from + QStringLiteral("-") + to);
        if (!line(Tim, L(m_store, 12) + slash(m_day) + L(from, 5) + L(to, 5) + Z(num(t.customers), 7) +
                           Z(num(t.checks), 7) + Z(num(t.checkAmt), 7)))
            return false;
    }
    return true;
}

} // namespace

bool CalcTimeSales(Connection* c, const QDate& day, const QString& start, const QString& end, TimeSales& out)
{
    if (!c || !c->isOpen())
        return false;
    QString cond = QStringLiteral(" Where c.CheckDate = ") + dateLiteral(day) + QStringLiteral(" AND c.DelMark <> 'X' ");
    if (start > end)
        cond += QStringLiteral(" AND ( c.BillTIme >= ") + SqlStr(start) + QStringLiteral("  OR c.BillTime <= ") +
                SqlStr(end) + QStringLiteral(")");
    else
        cond += QStringLiteral(" AND c.BillTIme >= ") + SqlStr(start) + QStringLiteral(" AND c.BillTime <= ") + SqlStr(end);

    auto totals = c->query(QStringLiteral("SELECT Sum(OrderAmt) as OrderAmt") + QStringLiteral("   , Sum(Service) as ServiceAmt") +
                           QStringLiteral("   , Sum(Discount) as DiscountAmt") + QStringLiteral("   , Sum(Tax) as TaxAmt") +
                           QStringLiteral("   , Sum(DeductAmt) as DeductAmt") + QStringLiteral("   , Sum(CheckAmt) as CheckAmt") +
                           QStringLiteral("   , Sum(CustTotal) as CustTotal") +
                           QStringLiteral("   , Count(CheckNo) as CountCheck ") + QStringLiteral(" From OCHECK c") + cond);
    if (!totals) {
        WriteErrLogSilent(QStringLiteral("CalcTimeSales"), c->lastError());
        return false;
    }
    if (!totals->next())
        return false;
    TimeSales t;
    t.checkAmt = totals->money(QStringLiteral("CheckAmt"));
    t.tax = totals->money(QStringLiteral("TaxAmt"));
    t.deduction = totals->money(QStringLiteral("DeductAmt"));
    t.checks = totals->money(QStringLiteral("CountCheck"));
    t.customers = totals->money(QStringLiteral("CustTotal"));
    if (t.customers == 0)
        t.customers = t.checks;

    const QString join = QStringLiteral("  FROM ORDERI i LEFT JOIN OCHECK c ") + QStringLiteral("    ON i.RefCheckNo = c.CheckNo ");
    auto itemSum = [&](const QString& sql, Money& value) {
        auto rs = c->query(sql);
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("CalcTimeSales"), c->lastError());
            return false;
        }
        value = rs->next() ? rs->money(QStringLiteral("SumAmt")) : Money();
        return true;
    };
    if (!itemSum(QStringLiteral("SELECT Sum(i.Amt) as SumAmt ") + join + cond + QStringLiteral("  AND left(i.ItemName, 2) = '支出' "),
                 t.expense) ||
        !itemSum(QStringLiteral("SELECT Sum(i.Amt) as SumAmt") + join + cond + QStringLiteral("   AND i.Price < 0 ") +
                     QStringLiteral("   AND (i.RefKPType is NULL or i.RefKPType = '' ) ") +
                     QStringLiteral("   AND left(i.ItemName, 2) <> '支出' "),
                 t.negativeItems) ||
        !itemSum(QStringLiteral("SELECT Sum(i.Amt) as SumAmt") + join + cond + QStringLiteral("   AND i.Price > 0 ") +
                     QStringLiteral("   AND ( i.RefKPType = 'NI' or i.ItemType = 'NI' ) "),
                 t.niSales))
        return false;
    t.expense = -t.expense;
    t.negativeItems = -t.negativeItems;
    t.net = t.checkAmt - t.niSales - t.tax + t.expense + t.negativeItems + t.deduction;
    out = t;
    return true;
}

ExportResult SendDataByYST(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(YstRun(ctx, d).run()); });
}

} // namespace orl
