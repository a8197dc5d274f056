#include "exporters/Shhyi.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileNameSettings.h"
#include "exporters/RecordWriter.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QHash>


namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataBySHHYI");

struct Kind {
    const char16_t* remark;
    const char* english;
    const char16_t* chinese;
};

// The payment kinds the mall names; an invoice's Remark holds the kind it was issued under.
const Kind kKinds[] = {
    {u"現收", "cash", u"現金"},
    {u"信用卡", "credit card", u"信用卡"},
    {u"消費券", "consumer voucher", u"消費券"},
    {u"現金禮券", "coupon 1", u"現金禮券"},
    {u"禮券", "coupon 2", u"禮券"},
};

/// One payment kind's takings of a register.
struct KindTakings {
    QString remark;
    Money amount;
};

class ShhyiRun : public ExportRun {
public:
    ShhyiRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    // When ExportRun cleans up, this closes whichever of the two files is open.
    void cleanUp() override { m_file.close(); }
    bool put(OutputFile& file, const QString& line);
    bool writeInvoiceFile(const QString& path);
    bool writeIncomeFile(const QString& path);
    /// Reads every register's takings per kind and discounts, one statement each for the whole day.
    bool readTakings();
    bool writeRegister(const QString& posId);
    /// " Where opdate = <day>   and Delmark = '' " — the day's valid invoices.
    QString validInvoices() const;
    DelimitedLine takings(const QString& english, const QString& amount, const QString& tax,
                          const QString& chinese, const QString& posId) const;

    QDate m_day;
    // The day as yyyyMMdd, written into every line. run sets it before either file is written.
    QString m_d8;
    // The day as a date literal for the connection's dialect, used by the date filter of every
    // query.
    QString m_dayLiteral;
    QString m_store;
    // Both files share this one object in turn: each writer opens it with Truncate and closes it
    // before the next writer starts.
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    QHash<QString, QList<KindTakings>> m_takings; ///< by POSID, in remark order
    QHash<QString, Money> m_discounts;            ///< by POSID
};

// Returns true when the line was written. Otherwise it reports the file's path and error and
// returns fail's result.
bool ShhyiRun::put(OutputFile& file, const QString& line)
{
    return file.writeLine(line) ||
           fail(QStringLiteral("無法寫入檔案: ") + file.path() + QStringLiteral(" ") + file.errorString());
}

QString ShhyiRun::validInvoices() const
{
    return QStringLiteral(" Where opdate = ") + m_dayLiteral + QStringLiteral("   and Delmark = '' ");
}

DelimitedLine ShhyiRun::takings(const QString& english, const QString& amount, const QString& tax,
                                const QString& chinese, const QString& posId) const
{
    DelimitedLine line;
    // The line has ten fields: "T", day, store, English name, amount, tax, an empty field, Chinese
    // name, register number and POSID.
    line.add(QStringLiteral("T")).add(m_d8).add(m_store).add(english).add(amount).add(tax).add(QString());
    line.add(chinese).add(shhyiRegister(posId)).add(posId);
    return line;
}

bool ShhyiRun::run()
{
    const Settings& s = settings();
    const QString dir = m_ctx.folders.backup.trimmed();
    // The checks run in order: backup folder, day, a store number that fits a file name, the
    // created folder, then the connection. The first failure ends the run before any file is
    // touched.
    if (dir.isEmpty())
        return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    m_store = s.storeNo.trimmed();
    if (!settingsFitFileName({{QStringLiteral("StoreNo"), m_store}}))
        return false;
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("無法建立目錄: ") + dir);
    if (!connected())
        return false;

    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    // The literal is midnight of the day, and the queries compare OPDate against it.
    m_dayLiteral = QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect());
    const QString d6 = m_day.toString(QStringLiteral("yyMMdd"));
    const QDir folder(dir);
    const QString tail = QLatin1Char('-') + m_store + QLatin1Char('-') + d6 + QStringLiteral(".csv");
    if (!writeInvoiceFile(folder.filePath(QStringLiteral("A") + tail)))
        return false;
    if (!writeIncomeFile(folder.filePath(QStringLiteral("I") + tail)))
        return false;

    // Every waiting file goes, also those a failed upload left behind on an earlier day.
    uploadAndMove(m_ctx, dir, waitingFiles(dir, QStringLiteral("*.csv")));
    return true;
}

bool ShhyiRun::writeInvoiceFile(const QString& path)
{
    // An old file of the same name is removed first, and one that cannot be removed stops the run.
    if (QFile::exists(path) && !QFile::remove(path))
        return fail(QStringLiteral("無法刪除檔案: ") + path);
    if (!m_file.open(path, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_file.errorString());

    std::unique_ptr<Recordset> rs;
    // The query is grouped and ordered by POSID, so the file gets one line per register in POSID
    // order: store, day, register number, POSID, then the smallest and largest invoice number.
    if (!query(QStringLiteral("SELECT POSID, Count(InvNo) as CountInv ") + QStringLiteral(" , Min(InvNo) as MinNO") +
                   QStringLiteral(" , Max(InvNo) as MaxNo") + QStringLiteral(" , Sum(InvAmt) as SumInvAmt") +
                   QStringLiteral(" From INVOICE ") + QStringLiteral(" Where OPDate  = ") + m_dayLiteral +
                   QStringLiteral(" GROUP BY POSID ") + QStringLiteral(" Order BY POSID "),
               rs))
        return false;
    while (rs->next()) {
        const QString posId = rs->text(QStringLiteral("POSID"));
        DelimitedLine line;
        line.add(m_store).add(m_d8).add(shhyiRegister(posId)).add(posId);
        line.add(rs->text(QStringLiteral("MinNo"))).add(rs->text(QStringLiteral("MaxNo")));
        if (!put(m_file, line.text()))
            return false;
    }

    // Voided invoices; a "00" branch number marks the POS's own void copies, which the mall does not take.
    if (!query(QStringLiteral("SELECT * ") + QStringLiteral(" From INVOICE ") + QStringLiteral(" Where OPDate  = ") +
                   m_dayLiteral + QStringLiteral("   AND DelMark <> '' ") +
                   QStringLiteral("   AND (BNo <> '00' or BNo is null) ") +
                   QStringLiteral(" Order by POSID, InvNo"), // the same order on every database
               rs))
        return false;
    while (rs->next()) {
        const QString posId = rs->text(QStringLiteral("POSID"));
        DelimitedLine line;
        line.add(m_store).add(m_d8).add(shhyiRegister(posId)).add(posId).add(rs->text(QStringLiteral("InvNo")));
        // Each void line ends with the fixed value "2" after its amount.
        line.add(rs->money(QStringLiteral("InvAmt"))).add(QStringLiteral("2"));
        if (!put(m_file, line.text()))
            return false;
    }
    if (!m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
    return true;
}

bool ShhyiRun::writeIncomeFile(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        return fail(QStringLiteral("無法刪除檔案: ") + path);
    if (!m_file.open(path, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_file.errorString());

    // The takings are read before the first register line, because writeRegister works only from
    // these tables.
    if (!readTakings())
        return false;
    std::unique_ptr<Recordset> registers;
    if (!query(QStringLiteral(" Select distinct POSID  from invoice ") + validInvoices() +
                   QStringLiteral(" Order by POSID "),
               registers))
        return false;
    // Registers come from the day's valid invoices and may have no takings row; such a register
    // gets only its summary lines. clock().processEvents() runs between registers.
    while (registers->next()) {
        if (!writeRegister(registers->text(QStringLiteral("POSID"))))
            return false;
        clock().processEvents();
    }
    // An empty line separates the register block from the item block.
    if (!put(m_file, QString()))
        return false;

    std::unique_ptr<Recordset> items;
    // Sums every item line of the checks that have at least one valid invoice that day, grouped by
    // item name and code.
    if (!query(QStringLiteral("select  itemName , itemcode , sum(Amt) as sumAmt , sum(Qty) as SumQty ") +
                   QStringLiteral("from orderi ") + QStringLiteral(" where refcheckno in ( ") + QStringLiteral(" Select distinct checkno from invoice ") +
                   validInvoices() + QStringLiteral(" )") + QStringLiteral(" group by  itemName , ItemCode ") +
                   QStringLiteral(" order by  itemcode , itemname "),
               items))
        return false;
    while (items->next()) {
        const Money amount = items->money(QStringLiteral("sumAmt"));
        DelimitedLine line;
        line.add(QStringLiteral("D")).add(m_d8).add(m_store).add(items->text(QStringLiteral("ItemCode")));
        // The item tax is 5% of the amount, truncated, unlike the 100/105 split of the register
        // lines: for 1050 this gives 52, where the register lines give 50.
        line.add(amount).add(shhyiItemTax(amount)).add(items->money(QStringLiteral("SumQty")));
        line.add(items->text(QStringLiteral("ItemName")));
        if (!put(m_file, line.text()))
            return false;
    }
    if (!m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
    return true;
}

bool ShhyiRun::readTakings()
{
    // A register is looked up by its text, as " POSID = " + its quoted text would find it: rows without a POSID
    // belong to none.
    std::unique_ptr<Recordset> rs;
    // HAVING drops kinds whose day total is zero, and one remark value is left out entirely. Rows
    // come ordered by POSID and remark, so each register's list keeps remark order.
    if (!query(QStringLiteral(" Select POSID , remark , sum(invAmt) as sumAmt from invoice ") + validInvoices() +
                   QStringLiteral("   and POSID is not null ") + QStringLiteral("   and remark <> '過次頁'") +
                   QStringLiteral(" group by POSID , remark ") + QStringLiteral(" having sum(invamt) <> 0 ") +
                   QStringLiteral(" order by POSID , remark "),
               rs))
        return false;
    while (rs->next()) {
        m_takings[rs->text(QStringLiteral("POSID"))].append(
            {rs->text(QStringLiteral("remark")), rs->money(QStringLiteral("sumAmt"))});
    }
    // Each check counts once in every register that invoiced it.
    if (!query(QStringLiteral("select p.POSID , sum(c.discount) as sumAmt from ocheck c , ") +
                   QStringLiteral(" ( Select distinct POSID , checkno from invoice ") + validInvoices() +
                   QStringLiteral("   and POSID is not null ) p ") + QStringLiteral(" where c.checkno = p.checkno ") +
                   QStringLiteral(" group by p.POSID "),
               rs))
        return false;
    // A POSID not yet in the hash starts from a default Money before the sum is added.
    while (rs->next())
        m_discounts[rs->text(QStringLiteral("POSID"))] += rs->money(QStringLiteral("sumAmt"));
    return true;
}

bool ShhyiRun::writeRegister(const QString& posId)
{
    Money gross;
    Money taxTotal;
    auto number = [](Money v) { return DelimitedLine().add(v).text(); };
    // A register without takings gets an empty list, so only its summary lines follow, with zero
    // gross and tax.
    for (const KindTakings& kind : m_takings.value(posId)) {
        const QString& remark = kind.remark;
        const Money amount = kind.amount;
        const Money tax = shhyiTax(amount);
        QString english;
        QString chinese = remark;
        for (const Kind& k : kKinds) {
            // A remark not in kKinds keeps an empty English name and is written with its own text
            // as the Chinese name.
            if (remark == QString::fromUtf16(k.remark)) {
                english = QLatin1String(k.english);
                chinese = QString::fromUtf16(k.chinese);
            }
        }
        // Every kind is invoiced and taxed, so its amount counts in the gross as its tax counts in the tax
        // total; the net amount stays gross minus tax whatever the kinds are called.
        gross += amount;
        taxTotal += tax;
        // Example: cash 1050 gives tax 1050 - 1000 = 50. Adding credit card 210 (tax 210 - 200 =
        // 10) brings the register's gross to 1260 and its tax to 60.
        if (!put(m_file, takings(english, number(amount), number(tax), chinese, posId).text()))
            return false;
    }

    const Money discountSum = m_discounts.value(posId);

    // The six summary lines come in a fixed order. Refund and duty free always carry an empty
    // amount, and none of the six carries a tax. With the figures above, net amount is 1260 - 60 =
    // 1200.
    const struct {
        const char* english;
        QString amount;
        const char16_t* chinese;
    } summary[] = {
        {"discount", number(discountSum), u"折扣"},
        {"refund", QString(), u"退貨"},
        {"invoice amount gross", number(gross), u"發票應稅"},
        {"duty free", QString(), u"發票免稅"},
        {"tax amount", number(taxTotal), u"發票稅額"},
        {"net amount", number(gross - taxTotal), u"稅後淨額"},
    };
    for (const auto& line : summary) {
        if (!put(m_file, takings(QLatin1String(line.english), line.amount, QString(), QString::fromUtf16(line.chinese),
                                 posId)
                             .text()))
            return false;
    }
    return true;
}

} // namespace

qint64 shhyiRegister(const QString& posId)
{
    int i = 0;
    // Leading non-digits are skipped before leadingNumber reads the rest. "POS03" passes "03" on,
    // and a POSID without digits passes an empty string.
    while (i < posId.size() && !posId.at(i).isDigit())
        ++i;
    return leadingNumber(posId.mid(i));
}

Money shhyiTax(Money amount)
{
    // Gives the tax inside a tax-inclusive amount: the amount minus its truncated 100/105 share.
    // Example: 100 keeps 95, so the tax is 5; 1050 keeps 1000, so the tax is 50.
    return amount - amount.mulDivTruncate(100, 105);
}

Money shhyiItemTax(Money amount)
{
    // Gives five percent of the amount, truncated; for example, 1050 gives 52.
    return amount.mulDivTruncate(5, 100);
}

ExportResult SendDataBySHHYI(const RunContext& ctx, const QDate& day)
{
    // guardRun runs the export under kLabel with alert reporting, and deliveredIf turns run()'s
    // bool into the result.
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(ShhyiRun(ctx, day).run()); });
}

} // namespace orl
