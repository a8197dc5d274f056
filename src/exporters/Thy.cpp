#include "exporters/Thy.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/TaxSplit.h"
#include "exporters/RecordWriter.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByTHY");

QString stamp(const QVariant& value, const QString& format)
{
    bool ok = false;
    const QDateTime t = parseDateValue(value, &ok);
    return ok ? t.toString(format) : QString();
}

class ThyRun : public ExportRun {
public:
    ThyRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    void cleanUp() override
    {
        for (OutputFile* f : {&m_p, &m_t, &m_d, &m_v})
            f->close();
    }
    bool put(OutputFile& file, const DelimitedLine& line);
    bool exportCheck(const Recordset& check);
    bool writeItems(const Recordset& check, const QString& checkNo, const QString& billTime);
    bool writePayments(const Recordset& check, const QString& checkNo, const QString& billTime);
    bool writeInvoices();
    QString kitchenCode(const Recordset& item, bool& ok);
    QString productCode(const Recordset& item, bool& ok);
    void copyToErp();

    QDate m_day;
    QString m_d8;
    QString m_store;
    QString m_dir;
    OutputFile m_t{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_d{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_p{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_v{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
};

DelimitedLine tsv()
{
    return DelimitedLine(QLatin1Char('\t'));
}

bool ThyRun::put(OutputFile& file, const DelimitedLine& line)
{
    return file.writeLine(line.text()) ||
           fail(QStringLiteral("無法寫入檔案: ") + file.path() + QStringLiteral(" ") + file.errorString());
}

bool ThyRun::run()
{
    const Settings& s = settings();
    if (!connected())
        return false;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));

    // Without a data folder the files go where the program runs.
    m_dir = m_ctx.folders.backup.trimmed();
    if (m_dir.isEmpty())
        m_dir = m_ctx.programDir();
    const QDir folder(m_dir);
    const struct {
        OutputFile* file;
        const char* prefix;
    } files[] = {{&m_p, "P"}, {&m_t, "T"}, {&m_d, "D"}, {&m_v, "V"}};
    for (const auto& f : files) {
        const QString path = folder.filePath(QLatin1String(f.prefix) + m_d8 + QStringLiteral(".txt"));
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("無法刪除檔案: ") + path);
        if (!f.file->open(path, OutputFile::Mode::Truncate))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + f.file->errorString());
    }

    m_store = s.storeNo;
    if (m_store.isEmpty()) {
        m_store = QStringLiteral("1401");
        WriteLog(QStringLiteral("對應ERP之店代號為空值,預設為1401"));
    }

    // Only checks whose mark is the empty text: voided ones ("X") and those without a mark (NULL) stay out.
    std::unique_ptr<Recordset> checks;
    if (!query(QStringLiteral("Select * from ocheck where opdate = ") + QuotDate(m_day) +
                   QStringLiteral(" and delmark = '' ") + QStringLiteral(" order by checkno "),
               checks))
        return false;
    while (checks->next()) {
        if (!exportCheck(*checks))
            return false;
        clock().processEvents();
    }
    if (!writeInvoices())
        return false;

    m_ctx.op->confirm(QStringLiteral("轉檔完成"), QStringLiteral("訊息視窗"), {QStringLiteral("確定")});

    bool closed = true;
    for (OutputFile* f : {&m_p, &m_t, &m_d, &m_v}) {
        if (!f->close()) {
            closed = false;
            WriteErrLog(kLabel, QStringLiteral("無法寫入檔案: ") + f->path() + QStringLiteral(" ") + f->errorString());
        }
    }
    if (!closed)
        return false;
    copyToErp();
    return true;
}

bool ThyRun::exportCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString billTime = thyBillTime(check.text(QStringLiteral("BillTime")));
    const Money service = check.money(QStringLiteral("Service"));
    const Money tax = check.money(QStringLiteral("Tax"));
    const Money amount = check.money(QStringLiteral("CheckAmt"));

    std::unique_ptr<Recordset> order;
    if (!query(QStringLiteral("select * from orderh ") + QStringLiteral(" where checkno = ") + SqlStr(checkNo) +
                   QStringLiteral(" order by RNo "),
               order))
        return false;
    const bool hasOrder = order->next();
    std::unique_ptr<Recordset> guests;
    if (!query(QStringLiteral("select sum(custtotal) as totalCust from orderh ") +
                   QStringLiteral(" where checkno = ") + SqlStr(checkNo),
               guests))
        return false;
    const Money customers = guests->next() ? guests->money(QStringLiteral("totalCust")) : Money();

    const QString orderTime =
        hasOrder ? stamp(order->value(QStringLiteral("FileDate")), QStringLiteral("HHmmss")) : QStringLiteral("000000");
    DelimitedLine t = tsv();
    t.add(checkNo)
        .add(m_store)
        .add(hasOrder ? order->text(QStringLiteral("TblName")) : QStringLiteral("空桌"))
        .add(customers)
        .add(hasOrder ? order->text(QStringLiteral("UserID")).left(6) : QString())
        .add(QStringLiteral("O"))
        .add(check.text(QStringLiteral("UserID")).left(6))
        .add(QStringLiteral("%1").arg(leadingNumber(check.text(QStringLiteral("ShiftID"))), 2, 10, QLatin1Char('0')))
        .add(m_d8)
        .add(orderTime)
        .add(billTime)
        .add(amount - service - tax)
        .add(service)
        .add(QStringLiteral("0"))
        .add(tax)
        .add(0)
        .add(0)
        .add(check.money(QStringLiteral("Discount")))
        .add(amount)
        .add(check.text(QStringLiteral("VIPNo")))
        .add(QStringLiteral("1"));
    return put(m_t, t) && writeItems(check, checkNo, billTime) && writePayments(check, checkNo, billTime);
}

QString ThyRun::kitchenCode(const Recordset& item, bool& ok)
{
    ok = true;
    QString code = item.text(QStringLiteral("RefKPType"));
    const Money price = item.money(QStringLiteral("Price"));
    if (!code.isEmpty() && price < 0)
        return QStringLiteral("203");
    if (price < 0)
        return code;
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select * from xxcode where upper(codetype) = 'KPTYPE' ") +
                   QStringLiteral(" and code = ") + SqlStr(code),
               rs)) {
        ok = false;
        return code;
    }
    if (!rs->next()) {
        if (code.isEmpty())
            WriteLog(QStringLiteral("送廚別是空值:") + item.text(QStringLiteral("ItemName")));
        else
            WriteLog(QStringLiteral("在代碼檔內找不到對應的送廚別:") + code);
        return code;
    }
    const QString prog = rs->text(QStringLiteral("ProgCode"));
    if (prog.isEmpty())
        WriteLog(QStringLiteral("在代碼檔內送廚別對應的程式用碼為空值:") + code);
    return prog;
}

QString ThyRun::productCode(const Recordset& item, bool& ok)
{
    ok = true;
    const QString name = item.text(QStringLiteral("ItemName"));
    QString code = item.text(QStringLiteral("ItemCode"));
    if (code.size() < 2)
        code.clear();
    if (code.isEmpty()) {
        std::unique_ptr<Recordset> rs;
        if (!query(QStringLiteral("select itemcode  from menuitem where itemname = ") + SqlStr(name), rs)) {
            ok = false;
            return code;
        }
        if (!rs->next()) {
            WriteLog(QStringLiteral("找不到菜式:") + name);
            return QStringLiteral("0000");
        }
        code = rs->text(QStringLiteral("itemcode"));
    }
    if (code.isEmpty()) {
        WriteLog(QStringLiteral("未設定菜式的產品編號:") + name);
        code = QStringLiteral("0000");
    }
    return code;
}

bool ThyRun::writeItems(const Recordset& check, const QString& checkNo, const QString& billTime)
{
    std::unique_ptr<Recordset> items;
    if (!query(QStringLiteral("select * from orderi where refcheckno = ") + SqlStr(checkNo) +
                   QStringLiteral(" order by rno "),
               items))
        return false;
    int lineNo = 0;
    auto dLine = [&](const QString& date, const QString& time, const QString& product, const QString& name,
                     const QString& kitchen, Money qty, Money price, Money amount) {
        DelimitedLine d = tsv();
        d.add(checkNo)
            .add(m_store)
            .add(lineNo)
            .add(date)
            .add(time)
            .add(product)
            .add(QString())
            .add(name)
            .add(QString())
            .add(QStringLiteral("0001"))
            .add(QString())
            .add(kitchen)
            .add(QString())
            .add(qty)
            .add(price)
            .add(0)
            .add(amount)
            .add(0);
        return put(m_d, d);
    };
    while (items->next()) {
        const QString name = items->text(QStringLiteral("ItemName"));
        const Money price = items->money(QStringLiteral("Price"));
        if (name == QStringLiteral("------") ||
            (price == 0 && items->text(QStringLiteral("RefKPType")) == QStringLiteral("DO")))
            continue;
        ++lineNo;
        bool ok = true;
        const QString kitchen = kitchenCode(*items, ok);
        if (!ok)
            return false;
        const QString product = productCode(*items, ok);
        if (!ok)
            return false;
        const QVariant made = items->value(QStringLiteral("FileDate"));
        if (!dLine(stamp(made, QStringLiteral("yyyyMMdd")), stamp(made, QStringLiteral("HHmmss")), product, name,
                   kitchen, items->money(QStringLiteral("Qty")), price, items->money(QStringLiteral("Amt"))))
            return false;
    }
    const Money discount = check.money(QStringLiteral("Discount"));
    if (discount != 0) {
        ++lineNo;
        if (!dLine(m_d8, billTime, QStringLiteral("Y01FA"), QStringLiteral("總價折扣"), QStringLiteral("203"),
                   Money::whole(1), -discount, -discount))
            return false;
    }
    return true;
}

bool ThyRun::writePayments(const Recordset& check, const QString& checkNo, const QString& billTime)
{
    int lineNo = 0;
    const QString vip = check.text(QStringLiteral("VIPNo"));
    auto pLine = [&](const QString& code, Money amount, const QString& card) {
        ++lineNo;
        DelimitedLine p = tsv();
        p.add(checkNo).add(m_store).add(lineNo).add(m_d8).add(billTime).add(code).add(amount).add(0).add(vip);
        p.add(QString()).add(card);
        return put(m_p, p);
    };
    const Money cash = check.money(QStringLiteral("CashAmt"));
    if (cash != 0 && !pLine(settings().cashPayType, cash, QString()))
        return false;
    for (int k = 1; k <= 4; ++k) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(k));
        if (amount == 0)
            continue;
        QString description;
        QString code;
        QString card;
        if (!GetPayMedia(m_ctx, QString::number(k), description, code)) {
            code = QStringLiteral("00");
        } else {
            QString cardCode;
            if (GetPayMediaByCardType(m_ctx, checkNo, description, cardCode, card))
                code = cardCode;
            else
                card.clear();
        }
        if (!pLine(code, amount, card))
            return false;
    }
    return true;
}

bool ThyRun::writeInvoices()
{
    std::unique_ptr<Recordset> invoices;
    if (!query(QStringLiteral("select * from invoice where opdate = ") + QuotDate(m_day) +
                   QStringLiteral(" order by RNo "),
               invoices))
        return false;
    while (invoices->next()) {
        const Money amount = invoices->money(QStringLiteral("InvAmt"));
        const Money net = netOfTaxHalfUp(amount);
        const QString remark = invoices->text(QStringLiteral("Remark"));
        const bool voided = isVoided(invoices->text(QStringLiteral("DelMark")));
        DelimitedLine v = tsv();
        v.add(stamp(invoices->value(QStringLiteral("InvDate")), QStringLiteral("yyyy/MM/dd")))
            .add(m_store)
            .add(invoices->text(QStringLiteral("InvNo")))
            .add(invoices->text(QStringLiteral("BNo")))
            .add(net)
            .add(amount - net)
            .add(0)
            .add(voided ? QStringLiteral("D") : QStringLiteral("N"))
            .add(QStringLiteral("T"))
            .add(remark.startsWith(QStringLiteral("C/N:")) ? remark.mid(4) : QString())
            .add(invoices->text(QStringLiteral("CardType")))
            .add(QStringLiteral("2"))
            .add(QStringLiteral("0.05"))
            .add(QString())
            .add(invoices->text(QStringLiteral("CheckNo")))
            .add(QStringLiteral("Y"));
        if (!put(m_v, v))
            return false;
    }
    return true;
}

void ThyRun::copyToErp()
{
    QString erp = m_ctx.folders.second.trimmed();
    if (erp.isEmpty())
        erp = QStringLiteral("X:\\");
    if (!DirExists(erp)) {
        WriteLog(QStringLiteral("找不到ERP目錄-") + erp);
        return;
    }
    const QDir source(m_dir);
    const QDir target(erp);
    for (const QString& prefix : thyFilePrefixes()) {
        const QString name = prefix + m_d8 + QStringLiteral(".txt");
        const QString from = source.filePath(name);
        if (!FileExists(from))
            continue;
        const QString to = target.filePath(name);
        // The day's files stay in BackupDir; a copy that did not arrive is only noted (and never left half).
        if (!copyReplacing(from, to))
            WriteLog(QStringLiteral("無法複製檔案:") + from + QStringLiteral("->") + to);
    }
}

} // namespace

QString thyBillTime(const QString& billTime)
{
    QString t = billTime;
    t.remove(QLatin1Char(':'));
    // Six characters at most: a longer value is cut rather than failing the whole day.
    return t.leftJustified(6, QLatin1Char('0'), true);
}

ExportResult SendDataByTHY(const RunContext& ctx, const QDate& day)
{
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(ThyRun(ctx, day).run()); });
}

} // namespace orl
