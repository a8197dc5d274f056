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
    bool sum(const QString& sql, const QString& column, Money& value);
    bool punchCards();
    bool exportCheck(const Recordset& check);
    bool timeSlots();

    QDate m_day;
    QString m_d8;
    QString m_dir;
    QString m_store;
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

bool YstRun::sum(const QString& sql, const QString& column, Money& value)
{
    std::unique_ptr<Recordset> rs;
    if (!query(sql, rs))
        return false;
    value = rs->next() ? rs->money(column) : Money();
    return true;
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

    std::unique_ptr<Recordset> checks;
    if (!query(QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") + dateLiteral(m_day) +
                   QStringLiteral(" Order by CheckNo "),
               checks))
        return false;
    clock().processEvents();
    if (!checks->next()) {
        closeAll();
        return true;
    }
    do {
        if (!exportCheck(*checks))
            return false;
    } while (checks->next());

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

bool YstRun::exportCheck(const Recordset& check)
{
    const Settings& s = settings();
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString quoted = SqlStr(checkNo);
    const QString head = L(m_store, 12) + slash(m_day) + L(check.text(QStringLiteral("POSID")), 4) + L(checkNo, 12);
    const QString delMark = check.text(QStringLiteral("DelMark")).trimmed();
    const bool open = delMark.isEmpty();
    const bool voided = isVoided(delMark);
    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));
    const Money cash = check.money(QStringLiteral("CashAmt"));
    const Money tax = check.money(QStringLiteral("Tax"));
    const Money discount = check.money(QStringLiteral("Discount"));
    const QString vip = check.text(QStringLiteral("VIPNo")).left(20);

    Money negatives;
    if (!sum(QStringLiteral("select sum(amt) as tamt from orderi ") + QStringLiteral(" where refcheckno =  ") + quoted +
                 QStringLiteral(" and price < 0 ") + QStringLiteral(" and left(itemcode,2) <> 'PT' "),
             QStringLiteral("tamt"), negatives))
        return false;
    const Money discountTotal = discount - negatives;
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
        return GetPayMedia(m_ctx, payType, description, code) ? code : fallback;
    };
    if (cash != 0 && !pay(s.cashPayType.isEmpty() ? QStringLiteral("10") : s.cashPayType, cash))
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (paid[i] != 0 && !pay(media(QString::number(i), QStringLiteral("1") + QString::number(i)), paid[i]))
            return false;
    }
    if (remainder != 0 && !pay(media(check.text(QStringLiteral("PayType")), QStringLiteral("00")), remainder))
        return false;

    std::unique_ptr<Recordset> rs;
    Money vouchers;
    if (open) {
        if (!query(QStringLiteral("select itemcode ,sum(amt) as SumAmt from orderI ") + QStringLiteral(" where refcheckno = ") +
                       quoted + QStringLiteral("   and left(itemcode ,2) = 'PT' ") + QStringLiteral(" group by itemcode ") +
                       QStringLiteral(" order by itemcode "),
                   rs))
            return false;
        while (rs->next()) {
            const Money amount = -rs->money(QStringLiteral("SumAmt"));
            vouchers += amount;
            if (!pay(rs->text(QStringLiteral("itemcode")).mid(2), amount))
                return false;
        }

        if (!query(QStringLiteral("select itemcode , itemname ,sum(amt) as SumAmt , sum(qty) as sumQty from orderI ") +
                       QStringLiteral(" where refcheckno = ") + quoted + QStringLiteral("   and left(itemcode ,2)  <> 'PT' ") +
                       QStringLiteral("   and price < 0 ") + QStringLiteral(" group by itemcode ,itemname") +
                       QStringLiteral(" order by itemcode ,itemname"),
                   rs))
            return false;
        while (rs->next()) {
            const QString code = rs->text(QStringLiteral("itemcode"));
            if (!line(Dnc, head + L(rs->text(QStringLiteral("itemname")), 30) +
                               L(code.isEmpty() ? QStringLiteral("0000") : code, 20) +
                               Z(num(rs->money(QStringLiteral("sumQty"))), 4) +
                               Z(num(-rs->money(QStringLiteral("SumAmt"))), 7)))
                return false;
        }
        if (discount != 0) {
            const QString remark = check.text(QStringLiteral("Remark"));
            if (!query(QStringLiteral("select * from xxcode where") + codeTypeIs(*m_conn, QStringLiteral("Discount")) +
                           QStringLiteral("and dscp = ") + SqlStr(remark), rs))
                return false;
            QString code = rs->next() ? rs->text(QStringLiteral("ProgCode")) : QString();
            if (code.trimmed().isEmpty())
                code = QStringLiteral("D000");
            if (!line(Dnc, head + L(remark, 30) + L(code, 20) + Z(1, 4) + Z(num(discount), 7)))
                return false;
        }
    }
    if (voided && !pay(QStringLiteral("X"), checkAmt))
        return false;
    const Money amount = checkAmt + vouchers;

    if (!query(QStringLiteral("Select InvNo , InvAmt ,DelMark , BNO, UserID, ReMark, UpdDate  from invoice ") +
                   QStringLiteral(" Where CheckNo = ") + quoted + QStringLiteral(" Order by InvNo "),
               rs))
        return false;
    QString cashier = L(check.text(QStringLiteral("UserID")), 8).trimmed();
    QVariant updated = check.value(QStringLiteral("UpdDate"));
    while (rs->next()) {
        const Money invAmt = rs->money(QStringLiteral("InvAmt"));
        const bool invVoided = isVoided(rs->text(QStringLiteral("DelMark")));
        cashier = rs->text(QStringLiteral("UserID"));
        updated = rs->value(QStringLiteral("UpdDate"));
        if (!line(Inv, head + rs->text(QStringLiteral("InvNo")) + QStringLiteral("1") + L(rs->text(QStringLiteral("BNO")), 8) +
                           Z(num(invAmt), 7) + Z(num(invoiceTaxPart(invAmt)), 7) +
                           (invVoided ? QStringLiteral("D") : QStringLiteral("1"))))
            return false;
    }

    Money gross;
    if (voided) {
        gross = checkAmt - tax;
    } else if (!sum(QStringLiteral("select sum(amt) as sumAmt from orderi ") + QStringLiteral(" where refcheckno = ") +
                        quoted + QStringLiteral(" and price >= 0 "),
                    QStringLiteral("sumAmt"), gross)) {
        return false;
    }
    QString mark;
    if (!vip.isEmpty()) {
        if (!query(QStringLiteral("Select * From Cust Where CustNo = ") + SqlStr(vip), rs))
            return false;
        if (rs->next())
            mark = rs->text(QStringLiteral("CustMark"));
    }
    QString voidData = QString(40, QLatin1Char(' '));
    if (voided) {
        bool ok = false;
        const QDateTime t = parseDateValue(updated, &ok);
        voidData = L(check.text(QStringLiteral("ServID")), 20) +
                   L(ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString(), 20);
    }
    if (!line(Chk, head + check.text(QStringLiteral("BillTime")) + L(cashier, 20) +
                       (voided ? QStringLiteral("01") : QStringLiteral("00")) + Z(num(gross), 7) +
                       Z(num(check.money(QStringLiteral("Service"))), 7) + Z(num(discountTotal), 7) + Z(num(tax), 7) +
                       Z(num(amount), 7) + L(vip, 20) + L(mark, 2) + voidData +
                       R(check.text(QStringLiteral("CustTotal")), 7)))
        return false;

    if (!query(QStringLiteral("select  typeno ,itemName , itemcode , pricetype , price , itemtype , sum(Qty) as sumQty , sum(amt) as sumAmt from orderi ") +
                   QStringLiteral(" where refcheckno = ") + quoted + QStringLiteral(" and itemname <> '------' ") +
                   QStringLiteral(" and price >= 0 ") +
                   QStringLiteral(" group by typeno , itemName , itemcode , pricetype , price , itemtype ") +
                   QStringLiteral(" having sum(qty) > 0 ") +
                   QStringLiteral(" order by typeno , itemcode , itemName , pricetype , price , itemtype "),
               rs))
        return false;
    int lineNo = 0;
    while (rs->next()) {
        const QString code = rs->text(QStringLiteral("itemcode"));
        const Money itemAmt = rs->money(QStringLiteral("sumAmt"));
        const QString amountText =
            itemAmt < 0 ? QStringLiteral("-") + Z(num(-itemAmt), 6) : Z(num(itemAmt), 7);
        if (!line(Ord, head + Z(++lineNo, 3) + L(code.isEmpty() ? QStringLiteral("999999") : code, 20) +
                           L(rs->text(QStringLiteral("itemName")), 30) + Z(num(rs->money(QStringLiteral("price"))), 7) +
                           Z(num(rs->money(QStringLiteral("sumQty"))), 4) + amountText +
                           (rs->text(QStringLiteral("itemtype")) == QStringLiteral("NT") ? QStringLiteral("2")
                                                                                       : QStringLiteral("1"))))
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
