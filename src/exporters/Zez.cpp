/*
 * Exports one business day's checks as fixed-width Big5 files with CR LF line ends in BackupDir:
 * PAY (payments), ORD (item groups), INV (invoices) and CHK (check records), each appended to the
 * day's earlier content, plus POS (per-terminal totals), rewritten on each run. ZezRun first reads
 * every check of the day, then loads the day's items, invoices, menu prices, pay media and member
 * marks into hashes, and writes each check's lines from those lookups. Every file is built under a
 * ".part" name and renamed over the day file only after all writing succeeded; on any failure the
 * working files are deleted. Afterwards each waiting day file in the folder goes to uploadAndMove.
 */
#include "exporters/Zez.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/TaxSplit.h"
#include "exporters/UploadAndMove.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <filesystem>

namespace orl {

namespace {

// The run's name, passed to ExportRun and to guardDayRun.
const QString kLabel = QStringLiteral("SendDataByZEZ");
// The two captions WriteFGLog shows: the connection and check stage, and the file transfer stage.
const QString kConnect = QStringLiteral("連線");
const QString kTransfer = QStringLiteral("資料傳送");

// Wraps an amount in a QVariant, the form the pad helpers take for amounts here.
QVariant num(Money value)
{
    return QVariant::fromValue(value);
}

// Formats a date value as "yyyy/MM/dd HH:mm:ss", or gives an empty string when parseDateValue
// cannot read it.
QString stampText(const QVariant& value)
{
    bool ok = false;
    const QDateTime t = parseDateValue(value, &ok);
    return ok ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}

/// "-" and six zero-filled digits for a negative amount, else seven zero-filled digits (the item file's form).
QString signedZeros(Money value)
{
    // Both forms are seven characters wide: -35 gives "-000035" and 120 gives "0000120".
    return value < 0 ? QStringLiteral("-") + ZeroPadBytes(-value, 6) : ZeroPadBytes(value, 7);
}

// One invoice row of a check, with its change time already turned into text by stampText.
struct Invoice {
    QString invNo;
    Money amount;
    QString delMark;
    QString bno;
    QString userId;
    QString updated; // YYYY/MM/DD HH:MM:SS
    QString cardType;
    QString remark;
};

// One row of the grouped orderi statement: the summed quantity and amount of the lines sharing
// type, name, code, price type, price cap and price.
struct ItemGroup {
    QString typeNo;
    QString itemName;
    QString itemCode;
    QString priceType;
    Money price;
    Money sumQty;
    Money sumAmt;
};

/// What the day's item and invoice statements hold for one check.
struct CheckItems {
    QVector<ItemGroup> groups;                 // ORD groups, PT items excluded
    QVector<QPair<QString, Money>> ptItems;    // PT item code and its total
    Money itemTotal;                           // every item line
    Money ptNegative;                          // PT lines of a negative price
    QVector<Invoice> invoices;                 // by InvNo
};

/// The columns of an OCheck row the files use.
struct CheckRow {
    // Copies every column when it is built, so rows stay usable after the OCheck recordset is
    // released.
    explicit CheckRow(const Recordset& rs)
        : checkNo(rs.text(QStringLiteral("CheckNo")))
        , posId(rs.text(QStringLiteral("POSID")))
        , delMark(rs.text(QStringLiteral("DelMark")))
        , billTime(rs.text(QStringLiteral("BillTime")))
        , userId(rs.text(QStringLiteral("UserID")))
        , servId(rs.text(QStringLiteral("ServID")))
        , vipNo(rs.text(QStringLiteral("VIPNo")))
        , remark(rs.text(QStringLiteral("Remark")))
        , payType(rs.text(QStringLiteral("PayType")))
        , updated(rs.value(QStringLiteral("UpdDate")))
        , checkAmt(rs.money(QStringLiteral("CheckAmt")))
        , cash(rs.money(QStringLiteral("CashAmt")))
        , tax(rs.money(QStringLiteral("Tax")))
        , service(rs.money(QStringLiteral("Service")))
        , discount(rs.money(QStringLiteral("Discount")))
    {
        // PayAmt1 to PayAmt4 land in payAmt[0] to payAmt[3].
        for (int k = 0; k < 4; ++k)
            payAmt[k] = rs.money(QStringLiteral("PayAmt") + QString::number(k + 1));
    }
    QString checkNo, posId, delMark, billTime, userId, servId, vipNo, remark, payType;
    QVariant updated;
    Money checkAmt, cash, tax, service, discount;
    Money payAmt[4];
};

// A menu item's price levels 1 to 3; openPrice is set when openCode is exactly "Y", and then the
// ordered price is kept.
struct MenuPrice {
    bool openPrice = false;
    Money price[3];
};

// A pay type's description (Dscp) and the media code written to PAY (progcode).
struct PayMedia {
    QString description;
    QString code;
};

/// One of the five day files, written under a working name next to it and put in place by commit().
struct DayFile {
    QString prefix;
    // Set from run()'s layout: false only for POS, which starts empty on each run instead of from
    // a copy of the old file.
    bool append = true;
    QString finalPath;
    // Empty when there is nothing to commit or discard; commit() and discard() both clear it.
    QString workPath;
    OutputFile out{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
};

// run() must be called once per object; each read fills hashes that exportCheck() only looks up,
// and the destructor discards any working file left behind by a failure.
class ZezRun : public ExportRun {
public:
    ZezRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel)
        , m_day(day)
    {
    }
    ~ZezRun() override { discard(); }
    bool run();

private:
    // Indexes m_files; FileCount sizes the array.
    enum File { Pay, Ord, Inv, Chk, Pos, FileCount };

    void cleanUp() override { discard(); }
    void discard();
    bool open(File f);
    bool commit();
    bool line(File f, const QString& text);

    bool readItems(const QString& dayChecks);
    bool readInvoices(const QString& dayChecks);
    bool readMenu(const QString& dayChecks);
    bool readPayMedia();
    bool readMembers(const QStringList& members);
    bool exportCheck(const CheckRow& check);
    bool writeSummary();

    QString mediaOf(const QString& payType, QString* description = nullptr) const;
    QString cardNumber(const QString& checkNo, const QString& description, const CheckItems& items) const;

    QDate m_day;
    QString m_dayText; // YYYY/MM/DD
    QString m_dir;
    QString m_store;
    DayFile m_files[FileCount];
    // Keyed by the trimmed check number; a check without items or invoices gets an empty
    // CheckItems from value().
    QHash<QString, CheckItems> m_items;
    QHash<QString, MenuPrice> m_menu;
    QHash<QString, PayMedia> m_media;
    QHash<QString, QString> m_marks; // CustNo -> CustMark
};

// The 0x1f separator keeps pairs such as ("A", "BC") and ("AB", "C") from forming the same key.
QString menuKey(const QString& typeNo, const QString& itemName)
{
    return typeNo.trimmed() + QChar(0x1f) + itemName.trimmed();
}

// Closes and deletes every working file that commit() has not renamed yet; the final day files
// stay as they were.
void ZezRun::discard()
{
    for (DayFile& f : m_files) {
        if (f.out.isOpen())
            f.out.close();
        if (!f.workPath.isEmpty())
            QFile::remove(f.workPath);
        f.workPath.clear();
    }
}

// Names the file prefix + yyyyMMdd + ".txt" in the backup folder and opens its ".part" twin for
// appending.
bool ZezRun::open(File f)
{
    DayFile& file = m_files[f];
    const QString name = file.prefix + m_day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    file.finalPath = QDir(m_dir).filePath(name);
    file.workPath = file.finalPath + QStringLiteral(".part");
    // A working file left by an earlier run would otherwise have this run's lines appended to it.
    QFile::remove(file.workPath);
    // Appending works on a copy: the day file keeps its old content until this run has written all of its own.
    if (file.append && QFileInfo(file.finalPath).isFile() && !copyReplacing(file.finalPath, file.workPath))
        return fail(QStringLiteral("無法開啟檔案: ") + file.finalPath);
    // For POS, or for a day file that does not exist yet, this opens a working file with no
    // content.
    if (!file.out.open(file.workPath, OutputFile::Mode::Append))
        return fail(QStringLiteral("無法開啟檔案: ") + file.workPath + QStringLiteral(" ") + file.out.errorString());
    return true;
}

// Closes every file before renaming any, so a close failure leaves all day files untouched. If one
// rename fails, files renamed before it already hold the new content, and the remaining working
// files are removed by discard().
bool ZezRun::commit()
{
    for (DayFile& f : m_files) {
        if (f.out.isOpen() && !f.out.close())
            return fail(QStringLiteral("無法寫入檔案: ") + f.workPath + QStringLiteral(" ") + f.out.errorString());
    }
    // std::filesystem::rename replaces an existing day file with its working copy.
    for (DayFile& f : m_files) {
        if (f.workPath.isEmpty())
            continue;
        std::error_code ec;
        std::filesystem::rename(f.workPath.toStdWString(), f.finalPath.toStdWString(), ec);
        if (ec)
            return fail(QStringLiteral("無法寫入檔案: ") + f.finalPath + QStringLiteral(" ") +
                        QString::fromLocal8Bit(ec.message().c_str()));
        f.workPath.clear();
    }
    return true;
}

// Returns false, through checkWrite, when the write to that file fails.
bool ZezRun::line(File f, const QString& text)
{
    return checkWrite(m_files[f].out.writeLine(text), m_files[f].out);
}

// Order: settings and folder, file layout, connection, the four check files, the day's checks, the
// bulk reads, one exportCheck per check, POS, commit, then the upload. Any false return ends the
// run before commit(), so no day file changes.
bool ZezRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    // The store number from the settings wins; the POS parameters' store id is used only when it
    // is empty.
    m_store = s.storeNo.isEmpty() ? posParams().storeId : s.storeNo;
    m_dayText = m_day.toString(QStringLiteral("yyyy/MM/dd"));
    m_dir = m_ctx.folders.backup.trimmed();
    if (m_dir.isEmpty())
        return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));
    // Sets the prefix and append mode of each of the five files before any of them is opened.
    const struct {
        File file;
        const char* prefix;
        bool append;
    } layout[] = {{Pay, "PAY", true}, {Ord, "ORD", true}, {Inv, "INV", true}, {Chk, "CHK", true}, {Pos, "POS", false}};
    for (const auto& l : layout) {
        m_files[l.file].prefix = QLatin1String(l.prefix);
        m_files[l.file].append = l.append;
    }
    if (!connected())
        return false;
    // POS is opened only after the checks are written, so a day without checks leaves it
    // unwritten.
    for (File f : {Pay, Ord, Inv, Chk}) {
        if (!open(f))
            return false;
    }

    // Every date literal of the run takes the SQL Server form, which both databases read.
    const QString dayLiteral = QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect());
    std::unique_ptr<Recordset> checks;
    if (!query(QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") + dayLiteral +
                   QStringLiteral(" Order by CheckNo "),
               checks))
        return false;
    clock().processEvents();
    // Does not reach the upload step either.
    if (!checks->next())
        return commit(); // nothing sold: the four files stay empty, no summary, nothing sent

    // The member numbers are collected once each, in the order of first appearance, for
    // readMembers().
    QVector<CheckRow> rows;
    QStringList members;
    QSet<QString> seen;
    do {
        rows << CheckRow(*checks);
        // Only the first 20 characters are used, the same width CHK writes.
        const QString member = rows.last().vipNo.left(20).trimmed();
        if (!member.isEmpty() && !seen.contains(member)) {
            seen.insert(member);
            members << member;
        }
    } while (checks->next());
    checks.reset(); // read to its end before the next statement: some drivers hold one open result only

    // The day's items, invoices, menu prices, pay media and members, read at once and looked up per check.
    const QString dayChecks =
        QStringLiteral(" (select CheckNo from OCheck where OPDate = ") + dayLiteral + QStringLiteral(") ");
    // All lookups are loaded before the first line of any check is written; each one fails the run
    // on its own.
    if (!readItems(dayChecks) || !readInvoices(dayChecks) || !readMenu(dayChecks) || !readPayMedia() ||
        !readMembers(members))
        return false;
    for (const CheckRow& row : rows) {
        if (!exportCheck(row))
            return false;
    }

    // POS totals are written only after every check, and commit() runs only when both succeeded.
    if (!open(Pos) || !writeSummary() || !commit())
        return false;

    WriteFGLog(kTransfer, QStringLiteral("開始傳送檔案..."));
    QStringList waiting;
    // Only the five ZEZ prefixes are sent; other .txt files in the folder stay where they are.
    for (const QString& name : waitingFiles(m_dir, QStringLiteral("*.txt"))) {
        if (isZezDayFile(name))
            waiting << name;
    }
    uploadAndMove(m_ctx, m_dir, waiting, [](const QString& name, const QString&) {
        WriteFGLog(kTransfer, QStringLiteral("傳送檔案，檔名:") + name);
    });
    const QString done = QStringLiteral("轉檔作業完成");
    WriteLog(done);
    WriteFGLog(kTransfer, done);
    return true;
}

// Runs three statements over the day's order lines: item groups without PT codes, each check's
// totals, and PT items by code.
bool ZezRun::readItems(const QString& dayChecks)
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select refcheckno , typeno , itemName , itemcode , pricetype , pricecap , price , "
                              "sum(Qty) as sumQty , sum(amt) as sumAmt from orderi ") +
                   QStringLiteral(" where refcheckno in ") + dayChecks +
                   QStringLiteral(" and left(itemcode ,2 ) <> 'PT' ") +
                   QStringLiteral(" group by refcheckno , typeno , itemName , itemcode , pricetype , pricecap , ") +
                   QStringLiteral(" price") +
                   QStringLiteral(" order by refcheckno , typeno , itemcode , itemName , pricetype , pricecap , price"),
               rs))
        return false;
    while (rs->next()) {
        ItemGroup g;
        g.typeNo = rs->text(QStringLiteral("typeno"));
        g.itemName = rs->text(QStringLiteral("itemName"));
        g.itemCode = rs->text(QStringLiteral("itemcode"));
        g.priceType = rs->text(QStringLiteral("pricetype"));
        g.price = rs->money(QStringLiteral("price"));
        g.sumQty = rs->money(QStringLiteral("sumQty"));
        g.sumAmt = rs->money(QStringLiteral("sumAmt"));
        m_items[rs->text(QStringLiteral("refcheckno")).trimmed()].groups << g;
    }

    // Gives each check with items its total of all lines, PT lines included, and the sum of its
    // negative-price PT lines.
    if (!query(QStringLiteral("select refcheckno , sum(amt) as sumAmt , ") +
                   QStringLiteral(" sum(case when price < 0 and left(itemcode ,2 ) = 'PT' then amt else 0 end) ") +
                   QStringLiteral(" as ptNeg ") +
                   QStringLiteral(" from orderi where refcheckno in ") + dayChecks +
                   QStringLiteral(" group by refcheckno "),
               rs))
        return false;
    while (rs->next()) {
        CheckItems& c = m_items[rs->text(QStringLiteral("refcheckno")).trimmed()];
        c.itemTotal = rs->money(QStringLiteral("sumAmt"));
        c.ptNegative = rs->money(QStringLiteral("ptNeg"));
    }

    // PT items by code per check; exportCheck writes them as PAY lines of open checks.
    if (!query(QStringLiteral("select refcheckno , itemcode ,sum(amt) as SumAmt from orderI ") +
                   QStringLiteral(" where refcheckno in ") + dayChecks +
                   QStringLiteral("   and left(itemcode ,2) = 'PT' ") +
                   QStringLiteral(" group by refcheckno , itemcode ") +
                   QStringLiteral(" order by refcheckno , itemcode "),
               rs))
        return false;
    while (rs->next()) {
        m_items[rs->text(QStringLiteral("refcheckno")).trimmed()].ptItems
            << qMakePair(rs->text(QStringLiteral("itemcode")), rs->money(QStringLiteral("SumAmt")));
    }
    return true;
}

// The order by CheckNo and InvNo leaves each check's invoices in InvNo order, so the last one is
// the highest number.
bool ZezRun::readInvoices(const QString& dayChecks)
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("Select CheckNo , InvNo , InvAmt ,DelMark , BNO, UserID, ReMark, UpdDate , CardType ") +
                   QStringLiteral(" from invoice ") +
                   QStringLiteral(" Where CheckNo in ") + dayChecks + QStringLiteral(" Order by CheckNo , InvNo "),
               rs))
        return false;
    while (rs->next()) {
        Invoice inv;
        inv.invNo = rs->text(QStringLiteral("InvNo"));
        inv.amount = rs->money(QStringLiteral("InvAmt"));
        inv.delMark = rs->text(QStringLiteral("DelMark"));
        inv.bno = rs->text(QStringLiteral("BNO"));
        inv.userId = rs->text(QStringLiteral("UserID"));
        inv.updated = stampText(rs->value(QStringLiteral("UpdDate")));
        inv.cardType = rs->text(QStringLiteral("CardType"));
        inv.remark = rs->text(QStringLiteral("ReMark"));
        m_items[rs->text(QStringLiteral("CheckNo")).trimmed()].invoices << inv;
    }
    return true;
}

// Only menu rows whose item name occurs on the day's orders are read; with the RNo order, the
// lowest RNo of each type and name is kept.
bool ZezRun::readMenu(const QString& dayChecks)
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("Select typeno , itemname , openCode , price1 , price2 , price3 from menuitem ") +
                   QStringLiteral(" where itemname in (select itemName from orderi where refcheckno in ") + dayChecks +
                   QStringLiteral(") order by RNo "),
               rs))
        return false;
    while (rs->next()) {
        const QString key = menuKey(rs->text(QStringLiteral("typeno")), rs->text(QStringLiteral("itemname")));
        if (m_menu.contains(key))
            continue; // the first row counts, as a lookup of one row would find it
        MenuPrice m;
        m.openPrice = rs->text(QStringLiteral("openCode")) == QStringLiteral("Y");
        m.price[0] = rs->money(QStringLiteral("price1"));
        m.price[1] = rs->money(QStringLiteral("price2"));
        m.price[2] = rs->money(QStringLiteral("price3"));
        m_menu.insert(key, m);
    }
    return true;
}

// The first row by RNo wins for each trimmed pay type code.
bool ZezRun::readPayMedia()
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("Select Code , Dscp , progcode From xxCode ") +
                   QStringLiteral(" Where UPPER( CodeType ) = 'PAYTYPE' ") + QStringLiteral(" Order by RNo "),
               rs))
        return false;
    while (rs->next()) {
        const QString code = rs->text(QStringLiteral("Code")).trimmed();
        if (!m_media.contains(code))
            m_media.insert(code, {rs->text(QStringLiteral("Dscp")), rs->text(QStringLiteral("progcode"))});
    }
    return true;
}

// Member marks per CustNo, read in statements of at most 200 bound values; the first row by RNo is
// kept per number.
bool ZezRun::readMembers(const QStringList& members)
{
    // Member numbers come from the checks: they travel as bound values, a few hundred per statement.
    constexpr int kChunk = 200;
    // For example 450 members run three statements of 200, 200 and 50; no members run none.
    for (int from = 0; from < members.size(); from += kChunk) {
        const QStringList part = members.mid(from, kChunk);
        QStringList marks;
        SqlParams params;
        for (const QString& m : part) {
            marks << QStringLiteral("?");
            params << m;
        }
        auto rs = m_conn->queryBound(QStringLiteral("Select CustNo , CustMark From Cust Where CustNo in ( ") +
                                         marks.join(QStringLiteral(", ")) + QStringLiteral(" ) Order by RNo "),
                                     params);
        if (!rs)
            return fail(m_conn->lastError());
        while (rs->next()) {
            const QString no = rs->text(QStringLiteral("CustNo")).trimmed();
            if (!m_marks.contains(no))
                m_marks.insert(no, rs->text(QStringLiteral("CustMark")));
        }
    }
    return true;
}

// Returns "X" for a pay type missing from xxCode, leaving description untouched; otherwise fills
// description and returns the media code.
QString ZezRun::mediaOf(const QString& payType, QString* description) const
{
    const auto it = m_media.constFind(payType.trimmed());
    if (it == m_media.constEnd())
        return QStringLiteral("X");
    if (description)
        *description = it->description;
    return it->code;
}

// Gives a card number only for a pay type whose description contains "信用卡" on a check with
// invoices.
QString ZezRun::cardNumber(const QString& checkNo, const QString& description, const CheckItems& items) const
{
    if (checkNo.isEmpty() || !description.contains(QStringLiteral("信用卡")) || items.invoices.isEmpty())
        return QString();
    // The card is read from a valid invoice first (voided ones carry "X").
    const Invoice* first = nullptr;
    // Picks the invoice with the smallest DelMark text; among equal marks the earliest in InvNo
    // order stays, as the comparison is strict.
    for (const Invoice& inv : items.invoices) {
        if (!first || inv.delMark < first->delMark)
            first = &inv;
    }
    // The remark's first four characters are skipped before the rest goes to maskCardNumber.
    const QString cardNo = maskCardNumber(first->remark.mid(4));
    if (first->cardType.isEmpty() && cardNo.isEmpty())
        WriteLog(QStringLiteral("未取得卡別:") + checkNo);
    return cardNo;
}

// Writes one check's PAY, INV, CHK and ORD lines; the check is open when DelMark is blank, and
// voided as isVoided decides.
bool ZezRun::exportCheck(const CheckRow& check)
{
    const Settings& s = settings();
    const QString checkNo = check.checkNo;
    const CheckItems items = m_items.value(checkNo.trimmed());
    // Every line starts with store (12 bytes), day (YYYY/MM/DD), POS id (4 bytes), a four-digit
    // serial from zezSerial and the first 10 characters of the check number.
    const QString head = PadRightBytes(m_store, 12) + m_dayText + PadRightBytes(check.posId, 4) +
                         ZeroPadBytes(zezSerial(checkNo), 4) + checkNo.left(10);
    const QString delMark = check.delMark;
    const bool voided = isVoided(delMark);
    const bool open = delMark.trimmed().isEmpty();
    const Money checkAmt = check.checkAmt;
    const Money cash = check.cash;
    const Money tax = check.tax;

    // PAY: cash, pay types 1-4, the rest under the check's pay type, PT items, the void line.
    int n = 0;
    Money vouchers;
    auto pay = [&](const QString& media, const QString& card, Money amount) {
        if (media == QStringLiteral("0064") || media == QStringLiteral("0070"))
            vouchers += amount;
        return line(Pay, head + ZeroPadBytes(++n, 3) + PadRightBytes(media, 4) + PadRightBytes(card, 20) +
                             ZeroPadBytes(num(amount), 7));
    };
    if (cash != 0 && !pay(s.cashPayType, QString(), cash))
        return false;
    // Whatever cash and PayAmt1 to PayAmt4 leave over goes under the check's own pay type: a check
    // of 500 with 200 cash and 100 in PayAmt1 writes 200 there.
    Money rest = checkAmt - cash;
    for (int k = 1; k <= 4; ++k) {
        const Money amount = check.payAmt[k - 1];
        rest -= amount;
        if (amount == 0)
            continue;
        QString description;
        const QString media = mediaOf(QString::number(k), &description);
        if (!pay(media, cardNumber(checkNo, description, items), amount))
            return false;
    }
    if (rest != 0) {
        QString description;
        const QString media = mediaOf(check.payType, &description);
        if (!pay(media, cardNumber(checkNo, description, items), rest))
            return false;
    }
    Money ptTotal;
    if (open) {
        for (const auto& [code, amount] : items.ptItems) {
            ptTotal += amount;
            // PT lines are not counted as vouchers: only the pay media above are.
            if (!line(Pay, head + ZeroPadBytes(++n, 3) + PadRightBytes(code.mid(2), 4) + PadRightBytes(QString(), 20) +
                               ZeroPadBytes(num(amount), 7)))
                return false;
        }
    }
    // A voided check gets one more line under media "X", carrying PayAmt2 twice.
    if (voided) {
        const Money payAmt2 = check.payAmt[1];
        if (!line(Pay, head + ZeroPadBytes(++n, 3) + PadRightBytes(QStringLiteral("X"), 4) +
                           PadRightBytes(QString(), 20) +
                           ZeroPadBytes(num(payAmt2), 7) + ZeroPadBytes(num(payAmt2), 7)))
            return false;
    }

    // INV, and the clerk and change time the last invoice gives the check record.
    QString clerk = PadRightBytes(check.userId, 8);
    // Without invoices CHK uses the check's own clerk and change time; each invoice line replaces
    // them, so the last invoice's values are used.
    QString changed = stampText(check.updated);
    // Each invoice's status is "D" when isVoided holds for its mark, else "1".
    for (const Invoice& inv : items.invoices) {
        clerk = inv.userId;
        changed = inv.updated;
        if (!line(Inv, head + inv.invNo + QStringLiteral("1") + PadRightBytes(inv.bno, 8) +
                           ZeroPadBytes(num(inv.amount), 7) +
                           PadLeftBytes(num(invoiceTaxPart(inv.amount)), 7) +
                           (isVoided(inv.delMark) ? QStringLiteral("D") : QStringLiteral("1"))))
            return false;
    }

    // CHK. An open check's gross is its items before the vouchers paid with PT items.
    const Money gross = open ? items.itemTotal - items.ptNegative : checkAmt - tax;
    const QString member = check.vipNo.left(20);
    // No lookup is made for a blank member number; an unknown one writes an empty mark.
    const QString mark = member.trimmed().isEmpty() ? QString() : m_marks.value(member.trimmed());
    // Gross example for an open check: items of 300 plus a PT line of -50 give itemTotal 250 and
    // ptNegative -50, so gross is 300. A voided check writes its service id and change time in the
    // 40 columns that stay blank otherwise.
    if (!line(Chk, head + check.billTime + PadRightBytes(clerk, 20) +
                       (voided ? QStringLiteral("01") : QStringLiteral("00")) + ZeroPadBytes(num(gross), 7) +
                       ZeroPadBytes(num(check.service), 7) +
                       ZeroPadBytes(num(check.discount), 7) + ZeroPadBytes(num(tax), 7) +
                       ZeroPadBytes(num(checkAmt), 7) + PadRightBytes(member, 20) + PadRightBytes(mark, 2) +
                       (voided ? PadRightBytes(check.servId, 20) + PadRightBytes(changed, 20)
                               : QString(40, QLatin1Char(' '))) +
                       ZeroPadBytes(num(vouchers), 7) + PadRightBytes(check.remark, 40)))
        return false;

    // ORD: one line per item group; an open check leaves out groups whose quantities cancel out.
    int lineNo = 0;
    // Lines are numbered 001 and up per check, separately from PAY.
    for (const ItemGroup& g : items.groups) {
        if (open && g.sumQty == 0)
            continue;
        Money unitPrice = g.price;
        // For a price type starting with "D" and a menu item without open price, the unit price is
        // the menu level named by its second character: "2" or "3", anything else level 1.
        if (g.priceType.startsWith(QLatin1Char('D'))) {
            const auto it = m_menu.constFind(menuKey(g.typeNo, g.itemName));
            const MenuPrice menu = it == m_menu.constEnd() ? MenuPrice() : *it;
            if (!menu.openPrice) {
                const QChar level = g.priceType.size() > 1 ? g.priceType.at(1) : QChar();
                unitPrice = level == QLatin1Char('2')   ? menu.price[1]
                            : level == QLatin1Char('3') ? menu.price[2]
                                                        : menu.price[0];
            }
        }
        // Unit price 100, quantity 2 and amount 180 give a list amount of 200, a discount of 20
        // and a rate of "090.00".
        const Money listAmount = unitPrice * g.sumQty;
        // A missing item code becomes 14 spaces and "999999", the same 20 characters a padded code
        // takes.
        const QString code = g.itemCode.isEmpty() ? QString(14, QLatin1Char(' ')) + QStringLiteral("999999")
                                                  : PadRightBytes(g.itemCode, 20);
        if (!line(Ord, head + ZeroPadBytes(++lineNo, 3) + code + PadRightBytes(g.itemName, 30) +
                           signedZeros(unitPrice) +
                           ZeroPadBytes(num(g.sumQty), 4) + ZeroPadBytes(num(listAmount - g.sumAmt), 7) +
                           zezRate(g.sumAmt, listAmount) + signedZeros(g.sumAmt) + QStringLiteral("1")))
            return false;
    }

    // Only the log line adds PT items to an open check's amount.
    const Money shown = open ? checkAmt + ptTotal : checkAmt;
    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + shown.plain());
    clock().processEvents();
    return true;
}

// One POS line per terminal: the number and total of the day's checks with a bill time, voided
// ones included, in POSID order.
bool ZezRun::writeSummary()
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("SELECT POSID, Sum(CheckAmt) as SumAmt , count(*) as sumQty ") +
                   QStringLiteral(" FROM OCHECK") +
                   QStringLiteral(" Where OPDate = ") + QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect()) +
                   QStringLiteral("   AND BillTime <> '' ") + QStringLiteral(" GROUP BY POSID") +
                   QStringLiteral(" Order By POSID"),
               rs))
        return false;
    while (rs->next()) {
        if (!line(Pos, PadRightBytes(m_store, 12) + m_dayText + PadRightBytes(rs->text(QStringLiteral("POSID")), 4) +
                           ZeroPadBytes(num(rs->money(QStringLiteral("sumQty"))), 7) +
                           ZeroPadBytes(num(rs->money(QStringLiteral("SumAmt"))), 7)))
            return false;
    }
    return true;
}

} // namespace

// Matches the five day files of ZEZ in any letter case, such as "chk" followed by eight digits and
// ".txt".
bool isZezDayFile(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^(POS|PAY|ORD|INV|CHK)[0-9]{8}\\.txt$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(fileName).hasMatch();
}

// Without "-", the serial is the leading number after the check number's first eight characters;
// otherwise checkSerial reads it.
qint64 zezSerial(const QString& checkNo)
{
    if (!checkNo.contains(QLatin1Char('-')))
        return leadingNumber(checkNo.mid(8));
    return checkSerial(checkNo);
}

// Writes amount over list amount in percent with two decimals; a list amount of zero gives
// "000.00" rather than dividing.
QString zezRate(Money amount, Money listAmount)
{
    if (listAmount == 0)
        return QStringLiteral("000.00");
    // Int(amount × 10000 ÷ list + 0.5) hundredths of a percent.
    const Money hundredths = Money::ratio(amount, Money::whole(10000), listAmount, Money::Rounding::HalfUpward);
    // 180 over 200 gives 9000 hundredths, written "090.00"; 10000 gives "100.00", and a negative
    // result gets a leading "-", as -2500 gives "-025.00".
    const qint64 h = hundredths.truncated();
    const qint64 a = h < 0 ? -h : h;
    return (h < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("%1.%2")
                                                           .arg(a / 100, 3, 10, QLatin1Char('0'))
                                                           .arg(a % 100, 2, 10, QLatin1Char('0'));
}

// The run object lives only for this call, so its destructor deletes any working file a failed run
// left.
ExportResult SendDataByZEZ(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(ZezRun(ctx, d).run()); });
}

} // namespace orl
