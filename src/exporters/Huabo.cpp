/*
 * Writes a day's invoice file and collection file for the mall from the POS database.
 * HuaboRun::run checks the settings and picks the folder. It streams the day's invoices into the
 * IV file through writeInvoices, then releases the stream and reuses the same OutputFile for the
 * IC file, which writeCollections fills. place closes and checks each file; any failure reports
 * through fail and stops the run, and cleanUp closes a file still open. SendDatabyHUABO runs it
 * under guardRun and turns its result into an ExportResult.
 */
#include "exporters/Huabo.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "core/TextCodec.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileLayoutCheck.h"
#include "exporters/RecordWriter.h"
#include "exporters/TaxSplit.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDatabyHUABO");
const QString kConnect = QStringLiteral("連線");

/// An amount with two decimals right-aligned in 15 characters (a whole amount in 12, then ".00").
QString amountField(Money amount)
{
    // Example: 350 becomes "350" right-aligned in 12 characters followed by ".00"; 202.5 becomes
    // "202.50" right-aligned in all 15.
    return fromBig5(amountDotZero(amount, 12));
}

/// The card number that follows a "C/N:" prefix (any letter case); empty for any other remark.
QString cardNumber(const QString& remark)
{
    // mid(4) drops exactly the four prefix characters, so "c/n:1234" yields "1234"; what follows
    // is kept untrimmed.
    return remark.startsWith(QStringLiteral("C/N:"), Qt::CaseInsensitive) ? remark.mid(4) : QString();
}

class HuaboRun : public ExportRun {
public:
    HuaboRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    void cleanUp() override { m_file.close(); }
    bool writeInvoices(Recordset& invoices);
    /// Puts the finished file in place when it matches its layout; the run fails with the reason otherwise.
    bool place(const QString& path);
    bool writeCollections();
    bool collectionLine(const QString& code, const QString& name, Money amount);
    /// Code and name of a pay type for the collection file ("XXX" and "付款方式" + pay type when undefined).
    void payMedium(const QString& payType, QString& code, QString& name);

    // Loaded once by writeCollections; payMedium looks pay types up in it.
    PayMediaTable m_payTypes;

    QDate m_day;
    QString m_dayText; // YYYYMMDD
    QString m_store;
    // The trimmed cash pay type setting, used as the code of the cash collection line; the run
    // refuses to start without it.
    QString m_cashCode;
    // BackupDir when it is set and exists, otherwise the program folder; both files go here.
    QString m_dir;
    // Used for the IV file and then the IC file: each is opened with Truncate and closed by place
    // before the next one opens.
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
};

bool HuaboRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_cashCode = s.cashPayType.trimmed();
    m_store = s.storeNo.trimmed();
    // Setting problems are logged to the grid and return false directly, not through fail, before
    // any connection is tried.
    QString refusal;
    if (m_cashCode.isEmpty())
        refusal = QStringLiteral("未設定現金的付款代碼,無法轉出交易檔");
    else if (m_store.isEmpty())
        refusal = QStringLiteral("未設定店代號(廳別代號),無法轉出交易檔");
    else if (m_store.size() > 4)
        refusal = QStringLiteral("店代號(廳別代號)大於4碼,無法轉出交易檔");
    if (!refusal.isEmpty()) {
        WriteFGLog(kConnect, refusal);
        return false;
    }

    if (!connected())
        return false;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    m_dayText = m_day.toString(QStringLiteral("yyyyMMdd"));

    const QString programDir = m_ctx.programDir();
    const QString backup = m_ctx.folders.backup.trimmed();
    if (backup.isEmpty()) {
        WriteFGLog(kConnect, QStringLiteral("未設定檔案資料夾,會將檔案放到") + programDir);
        m_dir = programDir;
    } else if (!DirExists(backup)) {
        WriteFGLog(kConnect, QStringLiteral("檔案資料夾(") + backup + QStringLiteral(")不存在,會將檔案放到") + programDir);
        m_dir = programDir;
    } else {
        m_dir = backup;
    }
    const QDir folder(m_dir);
    // The invoice file is named with a two-digit year (yyMMdd), the collection file with a
    // four-digit one (yyyyMMdd).
    const QString ivPath = folder.filePath(QStringLiteral("IV") + m_day.toString(QStringLiteral("yyMMdd")) +
                                           QStringLiteral(".txt"));
    const QString icPath = folder.filePath(QStringLiteral("IC") + m_dayText + QStringLiteral(".txt"));
    // The old IV file goes before the query, so a day that turns out to have no invoices leaves
    // neither file behind.
    if (QFile::exists(ivPath) && !QFile::remove(ivPath))
        return fail(QStringLiteral("無法刪除檔案: ") + ivPath);

    // Streamed: a busy day's invoices are not held in memory. Nothing else runs on the connection until the
    // last one was read.
    auto invoices = m_conn->queryStreamed(QStringLiteral("select * from invoice ") +
                                          QStringLiteral(" where opdate  = ") + QuotDate(m_day) +
                                          QStringLiteral("   and invno <> 'XX' ") + QStringLiteral(" order by invno "));
    if (!invoices)
        return fail(m_conn->lastError());
    // A false first next() is either an empty day or a read error; error() tells them apart.
    if (!invoices->next()) {
        if (!invoices->error().isEmpty())
            return fail(invoices->error());
        // Without invoices there are no takings to collect either: an earlier collection file of the day goes.
        QFile::remove(icPath);
        WriteFGLog(kConnect, m_day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("無交易資料.."));
        return true;
    }

    // The file is opened only after a first row exists, so an empty day never creates an IV file.
    if (!m_file.open(ivPath, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + ivPath + QStringLiteral(" ") + m_file.errorString());
    if (!writeInvoices(*invoices))
        return false;
    // The error is read before reset so it is not lost; reset ends the stream and frees the
    // connection for the queries of writeCollections.
    const QString streamError = invoices->error();
    invoices.reset();
    if (!streamError.isEmpty())
        return fail(streamError);
    if (!place(ivPath))
        return false;

    if (QFile::exists(icPath) && !QFile::remove(icPath))
        return fail(QStringLiteral("無法刪除檔案: ") + icPath);
    if (!m_file.open(icPath, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + icPath + QStringLiteral(" ") + m_file.errorString());
    if (!writeCollections())
        return false;
    return place(icPath);
}

// closeChecked closes the file and checks it against its layout; a false result with no refusal
// text means the close itself failed, reported with the file's error string.
bool HuaboRun::place(const QString& path)
{
    QString refusal;
    if (closeChecked(m_ctx, m_file, refusal))
        return true;
    if (!refusal.isEmpty())
        return fail(refusal);
    return fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
}

bool HuaboRun::writeInvoices(Recordset& invoices)
{
    // The caller has moved to the first row already.
    do {
        const Money amount = invoices.money(QStringLiteral("InvAmt"));
        // Tax is taken as the difference, so net and tax always add up to InvAmt whatever rounding
        // netOfTaxHalfUp applies.
        const Money net = netOfTaxHalfUp(amount);
        const Money tax = amount - net;
        const QString card = cardNumber(invoices.text(QStringLiteral("Remark")));
        QString brand = invoices.text(QStringLiteral("CardType"));
        // A CardType stored on the invoice wins; only an empty one is derived from the card
        // number.
        if (brand.isEmpty())
            brand = GetCreditCardType(m_ctx, card);
        bool dated = false;
        // An InvDate that does not parse leaves the date field as 10 blanks instead of failing the
        // run.
        const QDateTime invDate = parseDateValue(invoices.value(QStringLiteral("InvDate")), &dated);
        // Voided invoices stay in the file, flagged D instead of N.
        const bool voided = isVoided(invoices.text(QStringLiteral("DelMark")));
        const QStringList fields = {
            PadRightBytes(dated ? invDate.toString(QStringLiteral("yyyy/MM/dd")) : QString(), 10),
            PadRightBytes(m_store, 4),
            PadRightBytes(invoices.text(QStringLiteral("InvNo")), 10),
            PadRightBytes(invoices.text(QStringLiteral("BNo")), 8),
            amountField(net),
            amountField(tax),
            amountField(Money()),
            voided ? QStringLiteral("D") : QStringLiteral("N"),
            QStringLiteral("T"),
            PadRightBytes(card, 20),
            PadRightBytes(brand, 20),
            QStringLiteral("2"),
            QStringLiteral("0.05"),
            PadRightBytes(invoices.text(QStringLiteral("CheckNo")), 20),
        };
        // Fields are joined by commas without quoting; the padded fields keep their widths.
        if (!m_file.writeLine(fields.join(QLatin1Char(','))))
            return fail(QStringLiteral("無法寫入檔案: ") + m_file.path() + QStringLiteral(" ") + m_file.errorString());
        // Lets the program handle events between rows of a long day.
        clock().processEvents();
    } while (invoices.next());
    return true;
}

void HuaboRun::payMedium(const QString& payType, QString& code, QString& name)
{
    code.clear();
    name.clear();
    // lookup fills the name before the code; an unknown pay type falls back, so pay type 7 gives
    // code XXX and name 付款方式7.
    if (!m_payTypes.lookup(payType, name, code)) {
        code = QStringLiteral("XXX");
        name = QStringLiteral("付款方式") + payType;
    }
}

bool HuaboRun::collectionLine(const QString& code, const QString& name, Money amount)
{
    // A zero total writes no line, so a medium unused on the day is absent from the file.
    if (amount == 0)
        return true;
    // Example: cash code and 1200 give YYYYMMDD, the code padded to 8, 現金 padded to 30, then
    // "1200.00" right-aligned in 15, comma-separated.
    const QString line = m_dayText + QLatin1Char(',') + PadRightBytes(code, 8) + QLatin1Char(',') +
                         PadRightBytes(name, 30) + QLatin1Char(',') + amountField(amount);
    if (m_file.writeLine(line))
        return true;
    return fail(QStringLiteral("無法寫入檔案: ") + m_file.path() + QStringLiteral(" ") + m_file.errorString());
}

bool HuaboRun::writeCollections()
{
    // Every pay type at once: a day's collection lines need no statement of their own.
    if (!m_payTypes.load(m_ctx))
        return fail(m_conn->lastError());
    // Only checks that carry at least one invoice that is not voided.
    const QString withInvoice = QStringLiteral("   and checkno in ( ") +
                                QStringLiteral(" select distinct checkno from invoice ") +
                                QStringLiteral("  where opdate = ") + QuotDate(m_day) +
                                QStringLiteral("    and DelMark <> 'X' ") + QStringLiteral("  )");
    std::unique_ptr<Recordset> sums;
    if (!query(QStringLiteral("select sum(CashAmt) as sumCashAmt ") + QStringLiteral(" , sum(PayAmt1) as sumPayAmt1 ") +
                   QStringLiteral(" , sum(PayAmt2) as sumPayAmt2 ") + QStringLiteral(" , sum(PayAmt3) as sumPayAmt3 ") +
                   QStringLiteral(" , sum(PayAmt4) as sumPayAmt4 ") + QStringLiteral(" from ocheck ") +
                   QStringLiteral(" where opdate = ") + QuotDate(m_day) + withInvoice,
               sums))
        return false;
    // The aggregate query yields one row: cash goes under m_cashCode and the name 現金, and PayAmt1
    // to PayAmt4 under pay types 1 to 4 from the table.
    if (sums->next()) {
        if (!collectionLine(m_cashCode, QStringLiteral("現金"), sums->money(QStringLiteral("sumCashAmt"))))
            return false;
        for (int k = 1; k <= 4; ++k) {
            const Money amount = sums->money(QStringLiteral("sumPayAmt") + QString::number(k));
            if (amount == 0)
                continue;
            QString code;
            QString name;
            payMedium(QString::number(k), code, name);
            if (!collectionLine(code, name, amount))
                return false;
        }
    }

    std::unique_ptr<Recordset> others;
    // Checks paid with any other pay type (not empty, 1 to 4 or X) add what cash did not cover,
    // per pay type: a 1000 check with 300 cash and pay type 6 adds 700 to the line of pay type 6.
    if (!query(QStringLiteral("select PayType  ") + QStringLiteral(" , sum(CheckAmt - cashAmt) as sumPayAmt ") +
                   QStringLiteral(" from ocheck ") + QStringLiteral(" where opdate = ") + QuotDate(m_day) +
                   QStringLiteral("   and PayType <> '' ") + QStringLiteral("   and PayType <> '1' ") +
                   QStringLiteral("   and PayType <> '2' ") + QStringLiteral("   and PayType <> '3' ") +
                   QStringLiteral("   and PayType <> '4' ") + QStringLiteral("   and PayType <> 'X' ") + withInvoice +
                   QStringLiteral(" group by payType ") + QStringLiteral(" order by payType "),
               others))
        return false;
    while (others->next()) {
        const QString payType = others->text(QStringLiteral("PayType"));
        const Money amount = others->money(QStringLiteral("sumPayAmt"));
        if (amount == 0)
            continue;
        QString code;
        QString name;
        payMedium(payType, code, name);
        if (!collectionLine(code, name, amount))
            return false;
    }
    return true;
}

} // namespace

ExportResult SendDatabyHUABO(const RunContext& ctx, const QDate& day)
{
    // guardRun reports a failure as an alert; deliveredIf turns the run's boolean into the result.
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(HuaboRun(ctx, day).run()); });
}

} // namespace orl
