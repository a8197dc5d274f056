/*
 * Writes one business day's THY export for the ERP system as four tab-separated files. The run
 * removes and reopens the P, T, D and V files. readDetails then loads the pay and card media, the
 * first order and guest count of each check, the kept order lines, and the kitchen and menu codes
 * into hash tables. The day's checks are then streamed in check number order, and each check adds
 * a T line, its D lines and its P lines using those tables. Invoices follow in the V file. The
 * operator is told, the files are closed, and the copies go to the ERP folder.
 */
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
#include <QHash>
#include <QSet>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByTHY");

// Turns a database value into text in the given format, or into an empty text when parseDateValue
// cannot read it.
QString stamp(const QVariant& value, const QString& format)
{
    bool ok = false;
    const QDateTime t = parseDateValue(value, &ok);
    return ok ? t.toString(format) : QString();
}

QString stamp(const QDateTime& t, bool ok, const QString& format)
{
    return ok ? t.toString(format) : QString();
}

/// A check's first order (by row number) and its guests.
struct ThyOrder {
    bool found = false;
    QString tblName;
    QString userId;
    QString time; ///< "HHmmss" of its FileDate
    // The sum of custtotal over all the check's order rows, not only the first row.
    Money customers;
};

/// An order line that makes a D line.
struct ThyItem {
    QString name;
    QString code;
    QString kitchenType; ///< RefKPType
    Money price;
    Money qty;
    Money amount;
    QDateTime made;
    bool madeOk = false;
};

// Keeps every output file and lookup table for a single run. cleanUp closes all four files,
// whichever of them were opened.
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
    // Returns the write result. When a write does not succeed, the path and the reason are
    // reported through fail, and exportCheck's && chain stops there.
    bool put(OutputFile& file, const DelimitedLine& line);
    /// Reads the orders, order lines, kitchen and menu codes and pay types the checks need, a few statements for
    /// the whole day whatever the number of checks; `dayChecks` is the condition that selects them in ocheck.
    bool readDetails(const QString& dayChecks);
    /// The same text object for equal texts: the day's many order lines repeat a few names.
    QString shared(const QString& text);
    bool exportCheck(const Recordset& check);
    bool writeItems(const Recordset& check, const QString& checkNo, const QString& billTime);
    bool writePayments(const Recordset& check, const QString& checkNo, const QString& billTime);
    bool writeInvoices();
    QString kitchenCode(const ThyItem& item) const;
    QString productCode(const ThyItem& item) const;
    void copyToErp();

    QDate m_day;
    QString m_d8;
    QString m_store;
    QString m_dir;
    OutputFile m_t{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_d{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_p{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_v{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    PayMediaTable m_payMedia;
    CardMediaTable m_cardMedia;
    QHash<QString, ThyOrder> m_orders;        ///< by check number
    QHash<QString, QList<ThyItem>> m_items;   ///< by check number, in row order
    QHash<QString, QString> m_kitchenCodes;   ///< ProgCode by kitchen type, first code row of each
    QHash<QString, QString> m_productCodes;   ///< ItemCode by menu item name, first menu row of each
    // A pool for shared, filled only while readDetails runs and then emptied.
    QSet<QString> m_texts;
};

// Every THY line is tab-separated.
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
    // An invalid day is rejected before any file is touched.
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    // The day as YYYYMMDD is used in the file names and in the T, D and P lines.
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
    // Files are handled in the order P, T, D, V. An old file is deleted first, so a failed delete
    // stops the run before that file is opened.
    for (const auto& f : files) {
        const QString path = folder.filePath(QLatin1String(f.prefix) + m_d8 + QStringLiteral(".txt"));
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("無法刪除檔案: ") + path);
        if (!f.file->open(path, OutputFile::Mode::Truncate))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + f.file->errorString());
    }

    // The store number from the settings goes into every T, D, P and V line.
    m_store = s.storeNo;
    if (m_store.isEmpty()) {
        m_store = QStringLiteral("1401");
        WriteLog(QStringLiteral("對應ERP之店代號為空值,預設為1401"));
    }

    // Only checks whose mark is the empty text: voided ones ("X") and those without a mark (NULL) stay out.
    const QString dayChecks =
        QStringLiteral(" where opdate = ") + QuotDate(m_day) + QStringLiteral(" and delmark = '' ");
    // Every detail must be in the tables before the check stream opens, because the stream allows
    // no other statement.
    if (!readDetails(dayChecks))
        return false;
    // Streamed after everything else was read: no other statement may run while it is open.
    auto checks = m_conn->queryStreamed(QStringLiteral("Select * from ocheck") + dayChecks +
                                        QStringLiteral(" order by checkno "));
    if (!checks)
        return fail(m_conn->lastError());
    while (checks->next()) {
        if (!exportCheck(*checks))
            return false;
        // Lets pending events run between checks on a long day.
        clock().processEvents();
    }
    if (!checks->error().isEmpty())
        return fail(checks->error());
    // The check stream must be closed before writeInvoices opens its own stream. The order and
    // item tables are no longer needed for invoices, so they are emptied.
    checks.reset();
    m_orders.clear();
    m_items.clear();
    if (!writeInvoices())
        return false;

    // The operator is told before the files are closed. If a close then fails, the run returns
    // false and nothing is copied.
    m_ctx.op->confirm(QStringLiteral("轉檔完成"), QStringLiteral("訊息視窗"), {QStringLiteral("確定")});

    // Every file is closed even after one close fails, so none of them is left open. Each failure
    // is logged with its path.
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

// Returns the stored copy of an equal text, so many order lines named "A" share one QString's data
// through implicit sharing.
QString ThyRun::shared(const QString& text)
{
    const auto it = m_texts.constFind(text);
    if (it != m_texts.constEnd())
        return *it;
    m_texts.insert(text);
    return text;
}

bool ThyRun::readDetails(const QString& dayChecks)
{
    // This subquery selects exactly the checks that run will stream, so every detail query covers
    // the same set of checks.
    const QString ofDay = QStringLiteral(" ( Select checkno from ocheck") + dayChecks + QStringLiteral(" ) ");
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    if (!m_cardMedia.load(m_ctx, QStringLiteral(" checkno in ") + ofDay))
        return fail(m_conn->lastError());

    if (!streamRows(QStringLiteral("select checkno , TblName , UserID , FileDate from orderh ") +
                        QStringLiteral(" where checkno in ") + ofDay + QStringLiteral(" order by checkno , RNo "),
            [&](const Recordset& rs) {
                // Rows come ordered by checkno, then RNo. The first row seen is the lowest RNo,
                // and found makes the later rows of that check be skipped.
                ThyOrder& o = m_orders[rs.text(QStringLiteral("checkno")).trimmed()];
                if (o.found)
                    return;
                o.found = true;
                o.tblName = rs.text(QStringLiteral("TblName"));
                o.userId = rs.text(QStringLiteral("UserID"));
                o.time = stamp(rs.value(QStringLiteral("FileDate")), QStringLiteral("HHmmss"));
            }))
        return false;
    if (!streamRows(QStringLiteral("select checkno , sum(custtotal) as totalCust from orderh ") +
                        QStringLiteral(" where checkno in ") + ofDay + QStringLiteral(" group by checkno "),
            [&](const Recordset& rs) {
                // operator[] may create the entry here, or add to the one made by the query above.
                m_orders[rs.text(QStringLiteral("checkno")).trimmed()].customers +=
                    rs.money(QStringLiteral("totalCust"));
            }))
        return false;

    if (!streamRows(
            QStringLiteral("select refcheckno , ItemName , ItemCode , RefKPType , Price , Qty , Amt , FileDate ") +
                QStringLiteral(" from orderi where refcheckno in ") + ofDay +
                QStringLiteral(" order by refcheckno , rno "),
            [&](const Recordset& rs) {
                ThyItem item;
                item.name = rs.text(QStringLiteral("ItemName"));
                item.price = rs.money(QStringLiteral("Price"));
                item.kitchenType = rs.text(QStringLiteral("RefKPType"));
                // Separators and free kitchen notes make no line.
                if (item.name == QStringLiteral("------") ||
                    (item.price == 0 && item.kitchenType == QStringLiteral("DO")))
                    return;
                item.name = shared(item.name);
                item.kitchenType = shared(item.kitchenType);
                item.code = shared(rs.text(QStringLiteral("ItemCode")));
                item.qty = rs.money(QStringLiteral("Qty"));
                item.amount = rs.money(QStringLiteral("Amt"));
                item.made = parseDateValue(rs.value(QStringLiteral("FileDate")), &item.madeOk);
                // The key is trimmed, as exportCheck and writeItems trim the check number when
                // they look it up.
                m_items[rs.text(QStringLiteral("refcheckno")).trimmed()].append(item);
            }))
        return false;

    // Kitchen and menu codes of the day's order lines, matched by the database as a lookup per line would be;
    // the first code or menu row of a value counts.
    if (!streamRows(QStringLiteral("select distinct coalesce(i.RefKPType, '') as Code , x.ProgCode , x.RNo ") +
                        QStringLiteral(" from orderi i , xxcode x where i.refcheckno in ") + ofDay +
                        QStringLiteral(" and upper(x.codetype) = 'KPTYPE' and x.code = coalesce(i.RefKPType, '') ") +
                        QStringLiteral(" order by x.RNo "),
            [&](const Recordset& rs) {
                const QString code = rs.text(QStringLiteral("Code"));
                if (!m_kitchenCodes.contains(code))
                    m_kitchenCodes.insert(code, rs.text(QStringLiteral("ProgCode")));
            }))
        return false;
    if (!streamRows(QStringLiteral("select distinct coalesce(i.ItemName, '') as ItemName , m.itemcode , m.RNo ") +
                        QStringLiteral(" from orderi i , menuitem m where i.refcheckno in ") + ofDay +
                        QStringLiteral(" and m.itemname = coalesce(i.ItemName, '') ") +
                        QStringLiteral(" order by m.RNo "),
            [&](const Recordset& rs) {
                const QString name = rs.text(QStringLiteral("ItemName"));
                if (!m_productCodes.contains(name))
                    m_productCodes.insert(name, rs.text(QStringLiteral("itemcode")));
            }))
        return false;
    // The pool is no longer needed; the stored items keep their texts through sharing.
    m_texts.clear();
    return true;
}

// Writes the check's T line, then its D lines, then its P lines, and stops at the first write that
// fails.
bool ThyRun::exportCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString billTime = thyBillTime(check.text(QStringLiteral("BillTime")));
    const Money service = check.money(QStringLiteral("Service"));
    const Money tax = check.money(QStringLiteral("Tax"));
    const Money amount = check.money(QStringLiteral("CheckAmt"));

    // A check without order rows gets the default entry. Its table becomes "空桌", its order user is
    // empty, its order time is "000000" and it has zero guests.
    const ThyOrder order = m_orders.value(checkNo.trimmed());
    const bool hasOrder = order.found;
    const Money customers = order.customers;
    const QString orderTime = hasOrder ? order.time : QStringLiteral("000000");
    DelimitedLine t = tsv();
    // The untaxed field is CheckAmt − Service − Tax: 1100 − 100 − 50 gives 950. The shift is the
    // number leadingNumber takes from ShiftID, padded to two digits (3 gives "03").
    t.add(checkNo)
        .add(m_store)
        .add(hasOrder ? order.tblName : QStringLiteral("空桌"))
        .add(customers)
        .add(hasOrder ? order.userId.left(6) : QString())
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

// A negative-priced line with a kitchen type gets "203". A negative-priced line without one gets
// its empty type. Any other line gets the ProgCode of its type. When the type is missing from the
// table, the type itself is returned and logged; when the mapped ProgCode is empty, the empty code
// is returned and logged.
QString ThyRun::kitchenCode(const ThyItem& item) const
{
    const QString& code = item.kitchenType;
    if (!code.isEmpty() && item.price < 0)
        return QStringLiteral("203");
    if (item.price < 0)
        return code;
    const auto it = m_kitchenCodes.constFind(code);
    if (it == m_kitchenCodes.constEnd()) {
        if (code.isEmpty())
            WriteLog(QStringLiteral("送廚別是空值:") + item.name);
        else
            WriteLog(QStringLiteral("在代碼檔內找不到對應的送廚別:") + code);
        return code;
    }
    if (it->isEmpty())
        WriteLog(QStringLiteral("在代碼檔內送廚別對應的程式用碼為空值:") + code);
    return *it;
}

// An item code shorter than two characters counts as missing, and the menu code for the item's
// name is used instead. When the name has no menu row, or its menu code is empty, "0000" is
// returned and the case is logged.
QString ThyRun::productCode(const ThyItem& item) const
{
    QString code = item.code;
    if (code.size() < 2)
        code.clear();
    if (code.isEmpty()) {
        const auto it = m_productCodes.constFind(item.name);
        if (it == m_productCodes.constEnd()) {
            WriteLog(QStringLiteral("找不到菜式:") + item.name);
            return QStringLiteral("0000");
        }
        code = *it;
    }
    if (code.isEmpty()) {
        WriteLog(QStringLiteral("未設定菜式的產品編號:") + item.name);
        code = QStringLiteral("0000");
    }
    return code;
}

bool ThyRun::writeItems(const Recordset& check, const QString& checkNo, const QString& billTime)
{
    // Item lines and the discount line share one counter, so with three items the discount line is
    // numbered 4.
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
    // Lines come in order row order; a check without kept lines writes only a possible discount
    // line.
    for (const ThyItem& item : m_items.value(checkNo.trimmed())) {
        ++lineNo;
        const QString kitchen = kitchenCode(item);
        const QString product = productCode(item);
        if (!dLine(stamp(item.made, item.madeOk, QStringLiteral("yyyyMMdd")),
                   stamp(item.made, item.madeOk, QStringLiteral("HHmmss")), product, item.name, kitchen, item.qty,
                   item.price, item.amount))
            return false;
    }
    // A check discount of 50 becomes one more line with quantity 1, price -50 and amount -50,
    // using kitchen code "203" like other negative-priced lines.
    const Money discount = check.money(QStringLiteral("Discount"));
    if (discount != 0) {
        ++lineNo;
        if (!dLine(m_d8, billTime, QStringLiteral("Y01FA"), QStringLiteral("總價折扣"), QStringLiteral("203"),
                   Money::whole(1), -discount, -discount))
            return false;
    }
    return true;
}

// Cash comes first, under the configured cash pay type, followed by PayAmt1 to PayAmt4. Only
// non-zero amounts make a line, and the line number counts written lines only.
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
        // A pay column missing from the pay media table is written as "00". The card lookup goes
        // by check number, not by column, so every card-paid column of a check receives the same
        // card code and card text when one is found. When none is found, the card text is emptied.
        if (!m_payMedia.lookup(QString::number(k), description, code)) {
            code = QStringLiteral("00");
        } else {
            QString cardCode;
            if (m_cardMedia.lookup(m_ctx, checkNo, description, cardCode, card))
                code = cardCode;
            else
                card.clear();
        }
        if (!pLine(code, amount, card))
            return false;
    }
    return true;
}

// Writes every invoice of the day in RNo order, voided ones included with mark "D". The untaxed
// part uses the half-up rule, and the tax is the rest: 100 gives 95 and 5. A remark starting with
// "C/N:" gives its text after that prefix.
bool ThyRun::writeInvoices()
{
    auto invoices = m_conn->queryStreamed(QStringLiteral("select * from invoice where opdate = ") + QuotDate(m_day) +
                                          QStringLiteral(" order by RNo "));
    if (!invoices)
        return fail(m_conn->lastError());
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
    // A stream error found after the last row still fails the run.
    return invoices->error().isEmpty() || fail(invoices->error());
}

// Copies the written files to SecondDir, or to "X:\" when SecondDir is empty. A missing ERP
// folder, a missing source file or a failed copy is only logged, so the run still counts as done.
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

// "12:34" becomes "1234" and then "123400"; "12:34:56:7" becomes "1234567" and is cut to "123456".
QString thyBillTime(const QString& billTime)
{
    QString t = billTime;
    t.remove(QLatin1Char(':'));
    // Six characters at most: a longer value is cut rather than failing the whole day.
    return t.leftJustified(6, QLatin1Char('0'), true);
}

ExportResult SendDataByTHY(const RunContext& ctx, const QDate& day)
{
    // deliveredIf turns the run's bool into an ExportResult. guardRun reports failures with an
    // alert.
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(ThyRun(ctx, day).run()); });
}

} // namespace orl
