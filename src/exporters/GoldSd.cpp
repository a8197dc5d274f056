/*
 * Exports one business day for mode GOLD_SD as tab-separated text files. GoldSdRun::run first
 * writes the four master files, then removes the old check and item files and reads each check's
 * order time and item lines into two hashes. It then streams the day's checks, writing one line
 * per check to 4_Check.txt and that check's stored item lines to 5_OrderI.txt. Last it writes the
 * invoices to 6_Invoice.txt. m_file is reused for every file except the item file: start opens it,
 * put writes to it and finish closes it, so only one of those files is open at a time.
 * goldSdBillId ties checks, items and invoices together through the bill ID.
 */
#include "exporters/GoldSd.h"
#include "exporters/ExporterRegistry.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace orl {

namespace {

// Label of this run, passed to ExportRun and to guardRun.
const QString kLabel = QStringLiteral("SendDataByGold_SD");
// First argument of WriteFGLog for every progress line of this run.
const QString kConnect = QStringLiteral("連線");

// Each data line is tab-separated, like the header lines that start joins with tabs.
DelimitedLine tsv()
{
    return DelimitedLine(QLatin1Char('\t'));
}

/// Column names of a header line, given separated by blanks.
QStringList columns(const char* names)
{
    return QString::fromLatin1(names).split(QLatin1Char(' '));
}

// Holds one day's run: the output folder, the store number, the pay type texts and the per-check
// details read before the checks are streamed.
class GoldSdRun : public ExportRun {
public:
    GoldSdRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    ExportResult run();

private:
    // Closes both output files when ExportRun calls this override.
    void cleanUp() override
    {
        m_file.close();
        m_items.close();
    }
    /// Deletes the file and starts it again with its header line.
    bool start(const QString& name, const QStringList& header);
    bool put(const DelimitedLine& line);
    bool finish();
    bool writeMasters();
    /// Reads the order times and items of every check `ofChecks` selects, and the pay types, before the checks
    /// themselves are streamed: a few statements for the whole day, whatever the number of checks.
    bool readCheckDetails(const QString& ofChecks);
    bool writeCheck(const Recordset& check);
    bool writeInvoices();
    QString payDescription(const QString& payType);

    // Business day being exported; run refuses an invalid one.
    QDate m_day;
    // Output folder: the backup folder, or the program folder when that setting is blank.
    QDir m_dir;
    // Store number from the settings, written as the FShopID column.
    QString m_store;
    // Descriptions of pay types 1 to 4, filled by getMainPayType, indexed by digit minus one.
    QString m_mainPay[4];
    PayMediaTable m_payTypes;
    QHash<QString, QString> m_ordered; ///< by check number: the order time, "" when the order has none
    QHash<QString, QStringList> m_itemLines; ///< by check number: its item lines after the bill ID, in row order
    // Big5 with CR LF, reused file by file through start and finish.
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    // Stays open beside m_file while the checks are written, for their item lines.
    OutputFile m_items{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
};

// An existing file that cannot be removed fails the step before any open is tried, and the header
// line is the first line written.
bool GoldSdRun::start(const QString& name, const QStringList& header)
{
    const QString path = m_dir.filePath(name);
    if (QFile::exists(path) && !QFile::remove(path))
        return fail(QStringLiteral("無法刪除檔案: ") + path);
    if (!m_file.open(path, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
    return m_file.writeLine(header.join(QLatin1Char('\t'))) ||
           fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
}

// Writes to whichever file start last opened; on failure the message names that file's path and
// error.
bool GoldSdRun::put(const DelimitedLine& line)
{
    return m_file.writeLine(line.text()) ||
           fail(QStringLiteral("無法寫入檔案: ") + m_file.path() + QStringLiteral(" ") + m_file.errorString());
}

// A failed close is reported with the same write-failure message as put.
bool GoldSdRun::finish()
{
    return m_file.close() ||
           fail(QStringLiteral("無法寫入檔案: ") + m_file.path() + QStringLiteral(" ") + m_file.errorString());
}

// Writes the four master files in order, each as start, rows, finish; the first failure stops the
// step, so the later files are not touched.
bool GoldSdRun::writeMasters()
{
    if (!start(QStringLiteral("0_store.txt"), columns("ComNo ComName")))
        return false;
    DelimitedLine store = tsv();
    // The store file has a single data row: the store number and the POS store ID as a SQL
    // literal.
    store.add(m_store).add(SqlStr(posParams().storeId));
    if (!put(store) || !finish())
        return false;

    // One result holder for the three queries; each query replaces the previous result.
    std::unique_ptr<Recordset> rs;
    if (!start(QStringLiteral("1_menutype.txt"),
               columns("KindNo KindName FShopID")) ||
        !query(QStringLiteral("select * from menutype ") + QStringLiteral(" order by typeno  "), rs))
        return false;
    while (rs->next()) {
        DelimitedLine l = tsv();
        // Type numbers are padded to five by ZeroPadBytes and written bare here, as they are in
        // the note file.
        l.add(ZeroPadBytes(rs->value(QStringLiteral("TypeNo")), 5))
            .add(SqlStr(rs->text(QStringLiteral("TypeName"))))
            .add(m_store);
        if (!put(l))
            return false;
    }
    if (!finish())
        return false;

    // Items without an item code are left out.
    if (!start(QStringLiteral("2_menuitem.txt"),
               columns("KindNo FoodID FoodNo FoodName Price1 Price2 Price3 Cost FShopID")) ||
        !query(QStringLiteral("select * from menuitem ") + QStringLiteral(" where itemcode <> '' ") +
                   QStringLiteral(" order by typeno , itemcode  "),
               rs))
        return false;
    while (rs->next()) {
        const QString code = rs->text(QStringLiteral("ItemCode"));
        DelimitedLine l = tsv();
        // Here the padded type number is also quoted, the item code is written twice (bare as
        // FoodID, quoted as FoodNo) and the cost column is always 0.
        l.add(SqlStr(ZeroPadBytes(rs->value(QStringLiteral("TypeNo")), 5)))
            .add(code)
            .add(SqlStr(code))
            .add(SqlStr(rs->text(QStringLiteral("ItemName"))))
            .add(rs->money(QStringLiteral("Price1")))
            .add(rs->money(QStringLiteral("Price2")))
            .add(rs->money(QStringLiteral("Price3")))
            .add(0)
            .add(m_store);
        if (!put(l))
            return false;
    }
    if (!finish())
        return false;

    if (!start(QStringLiteral("3_menunote.txt"),
               columns("FeelID FeelNo FeelName FShopID")) ||
        !query(QStringLiteral("select * from menunote ") + QStringLiteral(" order by typeno , listno  "), rs))
        return false;
    while (rs->next()) {
        DelimitedLine l = tsv();
        l.add(ZeroPadBytes(rs->value(QStringLiteral("TypeNo")), 5))
            .add(SqlStr(rs->text(QStringLiteral("ListNo"))))
            .add(SqlStr(rs->text(QStringLiteral("itemnote"))))
            .add(m_store);
        if (!put(l))
            return false;
    }
    return finish();
}

// Maps a pay type to its text: an empty one means cash, a single digit 1 to 4 picks m_mainPay (for
// "3", m_mainPay[2]), X means split payment, and anything else takes the description the pay media
// table gives.
QString GoldSdRun::payDescription(const QString& payType)
{
    if (payType.isEmpty())
        return QStringLiteral("現金");
    if (payType.size() == 1 && payType.at(0) >= QLatin1Char('1') && payType.at(0) <= QLatin1Char('4'))
        return m_mainPay[payType.at(0).unicode() - '1'];
    if (payType == QStringLiteral("X"))
        return QStringLiteral("複式付款");
    QString description;
    QString code;
    m_payTypes.lookup(payType, description, code);
    return description;
}

bool GoldSdRun::readCheckDetails(const QString& ofChecks)
{
    // Loaded before the checks are streamed, while the connection is still free for other
    // statements.
    if (!m_payTypes.load(m_ctx))
        return fail(m_conn->lastError());

    // An order's first row gives the order time, as a lookup by check number meets the rows: in insert order.
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select checkno , filedate from orderh ") + QStringLiteral(" where checkno in ") +
                   ofChecks + QStringLiteral(" order by checkno , RNo "),
               rs))
        return false;
    // Rows arrive ordered by check and RNo, so skipping a key already seen keeps each check's
    // first row. A date that does not parse is stored as an empty text, which writeCheck then
    // writes as the order time.
    while (rs->next()) {
        const QString key = rs->text(QStringLiteral("checkno")).trimmed();
        if (m_ordered.contains(key))
            continue;
        bool ok = false;
        const QDateTime t = parseDateValue(rs->value(QStringLiteral("filedate")), &ok);
        m_ordered.insert(key, ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString());
    }

    // Item lines are kept as their finished text (all but the bill ID): a busy day holds many of them.
    if (!query(QStringLiteral("select refcheckno , ItemCode , ItemName , Qty , Price , Amt from orderi ") +
                   QStringLiteral(" where refcheckno in ") + ofChecks + QStringLiteral(" order by refcheckno , rno"),
               rs))
        return false;
    while (rs->next()) {
        DelimitedLine i = tsv();
        i.add(rs->text(QStringLiteral("ItemCode")))
            .add(SqlStr(rs->text(QStringLiteral("ItemName"))))
            .add(rs->money(QStringLiteral("Qty")))
            .add(rs->money(QStringLiteral("Price")))
            .add(rs->money(QStringLiteral("Amt")));
        // Keyed by the trimmed check number, as writeCheck looks it up; within a check the lines
        // keep the query's rno order.
        m_itemLines[rs->text(QStringLiteral("refcheckno")).trimmed()].append(i.text());
    }
    return true;
}

// Writes the check's line to m_file and its stored item lines to m_items, all with the same bill
// ID. A check without an order row gets an empty order time, and one without items writes no item
// line.
bool GoldSdRun::writeCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const qint64 billId = goldSdBillId(checkNo);
    const QString key = checkNo.trimmed();
    const QString ordered = m_ordered.value(key);
    const QString checkDate = check.text(QStringLiteral("CheckDate"));
    DelimitedLine l = tsv();
    // The done time is the check date and the bill time joined by a blank.
    l.add(billId)
        .add(SqlStr(checkNo))
        .add(SqlStr(checkDate))
        .add(m_store)
        .add(SqlStr(ordered))
        .add(SqlStr(checkDate + QStringLiteral(" ") + check.text(QStringLiteral("BillTime"))))
        .add(check.money(QStringLiteral("CheckAmt")))
        .add(check.money(QStringLiteral("OrderAmt")))
        .add(check.money(QStringLiteral("Discount")))
        .add(check.money(QStringLiteral("Service")))
        .add(check.money(QStringLiteral("Tax")))
        .add(SqlStr(check.text(QStringLiteral("POSID"))))
        .add(SqlStr(payDescription(check.text(QStringLiteral("PayType")).trimmed())));
    if (!put(l))
        return false;

    // The bill ID is formatted through a DelimitedLine, so item lines carry it exactly as the
    // check line does, followed by a tab.
    DelimitedLine id = tsv();
    id.add(billId);
    const QString lead = id.text() + QLatin1Char('\t');
    for (const QString& item : m_itemLines.value(key)) {
        if (!m_items.writeLine(lead + item))
            return fail(QStringLiteral("無法寫入檔案: ") + m_items.path() + QStringLiteral(" ") + m_items.errorString());
    }
    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") +
                             check.money(QStringLiteral("CheckAmt")).plain());
    // Called after each check, as writeInvoices does after each invoice, so a long day does not
    // hold the loop for its whole length.
    clock().processEvents();
    return true;
}

bool GoldSdRun::writeInvoices()
{
    // Streamed; a check's invoices in the order they were made.
    auto rs = m_conn->queryStreamed(QStringLiteral("select CheckNo , InvNo , FileDate , InvAmt , POSID , Remark ") +
                                    QStringLiteral(" from invoice") + QStringLiteral(" Where OPDate = ") +
                                    QuotDate(m_day, Dialect()) + QStringLiteral(" Order by CheckNo , RNo "));
    if (!rs)
        return fail(m_conn->lastError());
    // The first row is read before the earlier file goes: a statement that fails leaves that file as it was.
    bool more = rs->next();
    if (!more && !rs->error().isEmpty())
        return fail(rs->error());
    if (!start(QStringLiteral("6_Invoice.txt"),
               columns("BillID InvNo InvDate InvAmt FShopID POSID Remark")))
        return false;
    // The loop starts on the row already read; a read error also ends it, so the error is checked
    // after the loop.
    for (; more; more = rs->next()) {
        const QString invNo = rs->text(QStringLiteral("InvNo"));
        const Money amount = rs->money(QStringLiteral("InvAmt"));
        DelimitedLine l = tsv();
        // The bill ID comes from the invoice's check number, which links each invoice to its line
        // in 4_Check.txt.
        l.add(goldSdBillId(rs->text(QStringLiteral("CheckNo"))))
            .add(SqlStr(invNo))
            .add(SqlStr(rs->text(QStringLiteral("FileDate"))))
            .add(amount)
            .add(m_store)
            .add(SqlStr(rs->text(QStringLiteral("POSID"))))
            .add(SqlStr(rs->text(QStringLiteral("Remark"))));
        if (!put(l))
            return false;
        WriteFGLog(kConnect, QStringLiteral("轉出發票: ") + invNo + QStringLiteral(" 金額:") + amount.plain());
        clock().processEvents();
    }
    if (!rs->error().isEmpty())
        return fail(rs->error());
    return finish();
}

// Order of work: connection and day checks, folder and pay types, master files, removal of the two
// day files, detail reading, the streamed checks into both files, then the invoices.
ExportResult GoldSdRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    if (!connected())
        return ExportResult::Failed;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    // Without a data folder the files go where the program runs.
    QString dir = m_ctx.folders.backup.trimmed();
    if (dir.isEmpty())
        dir = m_ctx.programDir();
    m_dir = QDir(dir);
    m_store = s.storeNo;
    // Fills m_mainPay with the descriptions of pay types 1 to 4 for payDescription.
    if (!getMainPayType(m_ctx, m_mainPay[0], m_mainPay[1], m_mainPay[2], &m_mainPay[3]))
        return fail(QStringLiteral("無法讀取付款別"));

    if (!writeMasters())
        return ExportResult::Failed;

    const QString checkPath = m_dir.filePath(QStringLiteral("4_Check.txt"));
    const QString itemPath = m_dir.filePath(QStringLiteral("5_OrderI.txt"));
    // Both day files are removed up front, so a day without checks leaves neither behind rather
    // than an earlier day's.
    for (const QString& path : {checkPath, itemPath}) {
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("無法刪除檔案: ") + path);
    }

    // Day literals in the SQL Server form, whatever the POS database is.
    const QString filter = QStringLiteral(" Where OPDate = ") + QuotDate(m_day, Dialect());
    const QString sql = QStringLiteral("Select * from OCheck") + filter + QStringLiteral(" Order by CheckNo ");
    // The sub-select uses the same day filter as sql, so the details cover exactly the checks
    // streamed below.
    if (!readCheckDetails(QStringLiteral(" ( Select CheckNo from OCheck") + filter + QStringLiteral(" ) ")))
        return ExportResult::Failed;
    // Streamed: nothing else may run on the connection until the last check was read.
    auto checks = m_conn->queryStreamed(sql);
    if (!checks)
        return fail(m_conn->lastError());
    // The first check is read before any day file is opened, so an empty day or a failed statement
    // opens neither file; such a day still has its master files written.
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        WriteLog(QStringLiteral("日結時查不資料") + sql);
        return ExportResult::EmptyDay;
    }

    if (!start(QStringLiteral("4_Check.txt"),
               columns("BillID BillNo ShopDay FShopID ActionTime DoneTime BillAmt OrderAmt DiscAmt ServAmt TipAmt")))
        return ExportResult::Failed;
    if (!m_items.open(itemPath, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + itemPath + QStringLiteral(" ") + m_items.errorString());
    const QStringList itemHeader = columns("BillID FoodID FoodName Qty Amt TotalAmt FNote Note");
    if (!m_items.writeLine(itemHeader.join(QLatin1Char('\t'))))
        return fail(QStringLiteral("無法寫入檔案: ") + itemPath + QStringLiteral(" ") + m_items.errorString());
    // A do-while, because the first check was already read above.
    do {
        if (!writeCheck(*checks))
            return ExportResult::Failed;
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());
    // Releases the streamed result before writeInvoices runs its own statement on the connection.
    checks.reset();
    if (!finish())
        return ExportResult::Failed;
    if (!m_items.close())
        return fail(QStringLiteral("無法寫入檔案: ") + itemPath + QStringLiteral(" ") + m_items.errorString());

    // The run's result follows whether the invoice file was written.
    return deliveredIf(writeInvoices());
}

} // namespace

// Skips eight characters when the check number holds a P anywhere, otherwise six, then one leading
// non-digit of the rest, and leadingNumber reads what remains: for "ABCDEFX42", mid(6) is "X42",
// and "42" goes to leadingNumber.
qint64 goldSdBillId(const QString& checkNo)
{
    QString rest = checkNo.contains(QLatin1Char('P')) ? checkNo.mid(8) : checkNo.mid(6);
    if (!rest.isEmpty() && !rest.at(0).isDigit())
        rest.remove(0, 1);
    return leadingNumber(rest);
}

// Runs the day's export inside guardRun, with this mode's label and FailureReport::Alert.
ExportResult SendDataByGold_SD(const RunContext& ctx, const QDate& day)
{
    return guardRun(kLabel, FailureReport::Alert, [&] { return GoldSdRun(ctx, day).run(); });
}

} // namespace orl
