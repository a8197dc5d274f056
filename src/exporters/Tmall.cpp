/*
 * Appends mall ORD, PAY and TAX lines for POS checks, in one of two modes. With a given day, the
 * files sit in the program folder and the checks are those whose OPDate is that day. Without a
 * day, the files sit in BackupDir under the POS business day, and the checks are the unclosed ones
 * updated since the last send time and before this one. The run first loads pay media, mall
 * vouchers and invoices for the same filter, then streams the checks. Each check writes its
 * payments, its invoices and finally its order line. The three files are opened for appending and
 * are closed together.
 */
#include "exporters/Tmall.h"
#include "exporters/ExporterRegistry.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QHash>

#include <memory>

namespace orl {
namespace {

const QString kLabel = QStringLiteral("SendDataByTMALL");
// The log channel that WriteFGLog shows progress under.
const QString kConnect = QStringLiteral("連線");

// When found is false, the pay type has no entry in the pay media table and code stays empty.
struct MediaLookup {
    bool found = false;
    QString code;
};

// amount is the sum of Amt per check and code. Only negative-priced rows are read, so it is zero
// or negative.
struct Voucher {
    QString itemCode;
    Money amount;
};

struct Invoice {
    QString invNo;
    Money amount;
    QString delMark;
    QString bno;
};

/// One run of the exporter: its three files, its settings and the pay-type lookups it made.
class TmallRun : public ExportRun {
public:
    // Failures are reported silently, not by alert.
    TmallRun(const RunContext& ctx, std::optional<QDate> day)
        : ExportRun(ctx, kLabel, FailureReport::Silent), m_day(day)
    {
    }

    ExportResult run();

private:
    void cleanUp() override { closeFiles(); }
    bool openFiles();
    /// False when a write or a close of any of the three files failed.
    bool closeFiles();
    /// Fails the run when a write went wrong (disk full, file taken away).
    bool checkWrite(bool ok, const OutputFile& file);
    /// Reads the vouchers and invoices of every check `checkFilter` selects, and the pay types, before the
    /// checks themselves are streamed: a few statements for the whole run, whatever the number of checks.
    bool readCheckDetails(const QString& checkFilter);
    bool exportCheck(const Recordset& check);
    /// The mall media code of a POS pay type.
    MediaLookup media(const QString& payType);
    /// Every line of a check begins with its station when the station is written.
    QString prefixed(const QString& line) const
    {
        return m_station.isEmpty() ? line : m_station + QLatin1Char(',') + line;
    }

    // Set for a given day's run and empty for the running cycle. m_fileDay is the date in the file
    // names in both modes.
    std::optional<QDate> m_day;
    QDate m_fileDay;
    OutputFile m_ord{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_pay{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_tax{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    PayMediaTable m_payMedia;
    QHash<QString, QList<Voucher>> m_vouchers;  ///< by check number, in item code order
    QHash<QString, QList<Invoice>> m_invoices;  ///< by check number, in invoice number order
    // Set for each check in exportCheck and read by prefixed for that check's lines.
    QString m_station;
};

/// "YYYY/MM/DD HH:mm:SS" as the cycle writes its times; an invalid value when the text is no time.
QDateTime parseCheckTime(const QString& text)
{
    bool ok = false;
    const QDateTime t = parseDateValue(text.trimmed(), &ok);
    return ok ? t : QDateTime();
}

// Formats a time as a quoted "yyyy/MM/dd HH:mm:ss" text for the WHERE clauses.
QString timeLiteral(const QDateTime& t)
{
    // Check times are compared as SQL Server-style literals, whatever the POS database is.
    return QStringLiteral("'") + t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("'");
}

bool TmallRun::openFiles()
{
    // A day run writes next to the program. A cycle needs BackupDir and fails without it. Files
    // are opened for appending, so the day's cycles add to the same files.
    QString dir;
    if (m_day) {
        dir = m_ctx.programDir();
    } else {
        dir = m_ctx.folders.backup.trimmed();
        if (dir.isEmpty())
            return fail(QStringLiteral("資料備份目錄未設定(BackupDir)"));
    }
    const QDir folder(dir);
    struct {
        OutputFile* file;
        QString prefix;
    } files[] = {{&m_ord, QStringLiteral("ORD")}, {&m_pay, QStringLiteral("PAY")}, {&m_tax, QStringLiteral("TAX")}};
    for (auto& f : files) {
        const QString path = folder.filePath(tmallFileName(f.prefix, m_fileDay));
        if (!f.file->open(path, OutputFile::Mode::Append))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + f.file->errorString());
    }
    return true;
}

bool TmallRun::closeFiles()
{
    // The three files take a cycle's checks together, or none of them does (the cycle is then run again).
    return closeTogether({&m_ord, &m_pay, &m_tax});
}

bool TmallRun::checkWrite(bool ok, const OutputFile& file)
{
    return ok || fail(QStringLiteral("無法寫入檔案: ") + file.path() + QStringLiteral(" ") + file.errorString());
}

MediaLookup TmallRun::media(const QString& payType)
{
    MediaLookup r;
    QString description;
    // The description is not used; only the found flag and the code matter.
    r.found = m_payMedia.lookup(payType, description, r.code);
    return r;
}

bool TmallRun::readCheckDetails(const QString& checkFilter)
{
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    // Built from the same filter as the check query, so the tables cover exactly the checks that
    // are streamed.
    const QString ofChecks = QStringLiteral(" ( Select CheckNo from OCheck") + checkFilter + QStringLiteral(" ) ");

    // Both results go straight into the tables, so they are fetched in blocks, never held whole.
    // Mall vouchers are negative-priced items coded "TM" + voucher code.
    auto vouchers = m_conn->queryStreamed(QStringLiteral("select refCheckNo , itemCode , sum(Amt) as sumAmt from orderi") +
                                  QStringLiteral(" Where refCheckNo in ") + ofChecks +
                                  QStringLiteral("   And Price < 0 ") + QStringLiteral("   And ItemCode Like 'TM%' ") +
                                  QStringLiteral("   And refKPType = '' ") +
                                  QStringLiteral(" Group by refCheckNo , ItemCode ") +
                                  QStringLiteral(" Order by refCheckNo , ItemCode ")); // same order on every database
    if (!vouchers)
        return fail(m_conn->lastError());
    // Keyed by the trimmed check number, as exportCheck looks the vouchers up.
    while (vouchers->next()) {
        m_vouchers[vouchers->text(QStringLiteral("refCheckNo")).trimmed()].append(
            {vouchers->text(QStringLiteral("itemCode")), vouchers->money(QStringLiteral("sumAmt"))});
    }
    if (!vouchers->error().isEmpty())
        return fail(vouchers->error());

    auto invoices = m_conn->queryStreamed(QStringLiteral("Select CheckNo , InvNo , InvAmt ,DelMark , BNO  from invoice ") +
                                  QStringLiteral(" Where CheckNo in ") + ofChecks +
                                  QStringLiteral(" Order by CheckNo , InvNo "));
    if (!invoices)
        return fail(m_conn->lastError());
    while (invoices->next()) {
        m_invoices[invoices->text(QStringLiteral("CheckNo")).trimmed()].append(
            {invoices->text(QStringLiteral("InvNo")), invoices->money(QStringLiteral("InvAmt")),
             invoices->text(QStringLiteral("DelMark")), invoices->text(QStringLiteral("BNO"))});
    }
    if (!invoices->error().isEmpty())
        return fail(invoices->error());
    return true;
}

ExportResult TmallRun::run()
{
    const Settings& s = settings();
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    // Both send times are read from the settings before connecting.
    const QString checkTimeText = s.checkTime;
    const QString lastCheckTimeText = s.lastCheckTime;

    if (!connected())
        return ExportResult::Failed;

    QString filter;
    if (m_day) {
        if (!m_day->isValid())
            return fail(QStringLiteral("營業日不是日期"));
        m_fileDay = *m_day;
        // A day run selects checks whose OPDate is midnight of that day.
        filter = QStringLiteral(" Where OPDate = ") + timeLiteral(QDateTime(*m_day, QTime(0, 0)));
    } else {
        bool ok = false;
        const QString posDay = posParams().opDate;
        m_fileDay = parseDateValue(posDay, &ok).date();
        if (!ok || !m_fileDay.isValid())
            return fail(QStringLiteral("POS營業日不是日期: ") + posDay);
        const QDateTime checkTime = parseCheckTime(checkTimeText);
        if (!checkTime.isValid())
            return fail(QStringLiteral("本次資料傳送時間不是時間: ") + checkTimeText);
        // The window is half-open: with a last time of 10:00 and this time of 10:05, checks
        // updated at 10:00 are taken and checks updated at 10:05 wait for the next cycle. With no
        // last time, every earlier update of the day is taken.
        filter = QStringLiteral(" Where  UPDDate < ") + timeLiteral(checkTime);
        if (!lastCheckTimeText.trimmed().isEmpty()) {
            const QDateTime last = parseCheckTime(lastCheckTimeText);
            if (last.isValid()) {
                filter += QStringLiteral(" And  UPDDate >= ") + timeLiteral(last);
            } else {
                // An unreadable time must not hide checks: the whole day is taken, as after a re-send.
                WriteLog(QStringLiteral("上次資料傳送時間錯誤, 重轉當日資料: ") + lastCheckTimeText);
            }
        }
        // A cycle takes only checks not yet closed (OPDate is null) of the settings' business day
        // that have a bill time.
        filter += QStringLiteral(" And OPDate is Null ") + QStringLiteral(" And CheckDate = ") + SqlStr(s.opDate) +
                  QStringLiteral(" And BillTime <> '' ");
    }
    const QString sql = QStringLiteral("Select * from OCheck") + filter + QStringLiteral(" Order by CheckNo ");

    // The files are opened before anything is read, so a run without checks still creates or
    // touches them.
    if (!openFiles())
        return ExportResult::Failed;

    if (!readCheckDetails(filter))
        return ExportResult::Failed;
    auto checks = m_conn->queryStreamed(sql);
    if (!checks)
        return fail(m_conn->lastError());
    // With no checks, the files are closed unchanged. A day run logs the query and reports
    // EmptyDay; a cycle counts as delivered.
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        closeFiles();
        if (m_day) {
            WriteLog(QStringLiteral("日結時查不資料") + sql);
            return ExportResult::EmptyDay;
        }
        return ExportResult::Delivered;
    }

    WriteLog(QStringLiteral("SendDataByTMALL: ") + lastCheckTimeText + QStringLiteral("-") + checkTimeText);
    // The first row was already fetched by the test above, hence do-while.
    do {
        if (!exportCheck(*checks))
            return ExportResult::Failed;
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());

    if (!closeFiles()) {
        WriteErrLogSilent(kLabel, QStringLiteral("無法寫入檔案: ") + m_ord.errorString() + m_pay.errorString() +
                                      m_tax.errorString());
        return ExportResult::Failed;
    }
    return ExportResult::Delivered;
}

bool TmallRun::exportCheck(const Recordset& check)
{
    const Settings& s = settings();
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    // A cycle skips check numbers longer than ten characters; a day run keeps them.
    if (!m_day && checkNo.size() > 10)
        return true;

    // CheckDate with "/" turned into "-", a space, then BillTime.
    const QString stamp = check.text(QStringLiteral("CheckDate")).replace(QLatin1Char('/'), QLatin1Char('-')) +
                          QLatin1Char(' ') + check.text(QStringLiteral("BillTime"));
    const qint64 serial = checkSerial(checkNo);
    // The member is ServID or VIPNo, depending on useStoreVip, cut to 20 characters.
    const QString member =
        check.text(s.useStoreVip ? QStringLiteral("ServID") : QStringLiteral("VIPNo")).left(20);
    m_station = s.addPosIdTmall ? check.text(QStringLiteral("POSID")) : QString();
    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));
    const Money tax = check.money(QStringLiteral("Tax"));
    const bool voided = isVoided(check.text(QStringLiteral("DelMark")).toUpper()); // this mall's mark in any case

    int payLine = 0;
    bool payOk = true;
    // Lines are numbered per check from 1. The write comes before && payOk, so every payment line
    // is still written after one fails, and the result is checked once further down.
    auto payment = [&](const QString& mediaCode, Money amount) {
        DelimitedLine line;
        line.add(stamp).add(serial).add(++payLine).add(mediaCode).add(amount).add(member);
        payOk = m_pay.writeLine(prefixed(line.text())) && payOk;
    };

    const Money cash = check.money(QStringLiteral("CashAmt"));
    if (cash != 0)
        payment(s.cashPayType, cash);
    for (int i = 1; i <= 4; ++i) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(i));
        if (amount == 0)
            continue;
        const MediaLookup m = media(QString::number(i));
        // A pay column without a media code is written as "X".
        payment(m.found ? m.code : QStringLiteral("X"), amount);
    }
    // A voided check also gets a zero-amount line under the media of its PayType, or under the
    // cash pay type when none is found.
    if (voided) {
        const MediaLookup m = media(check.text(QStringLiteral("PayType")));
        payment(m.found ? m.code : s.cashPayType, Money());
    }

    const QString key = checkNo.trimmed();
    Money voucherSum;
    for (const Voucher& v : m_vouchers.value(key)) {
        // Voucher sums are negative, so -200 becomes a payment of 200 under the code after "TM"
        // ("TM05" gives "05"). A zero sum makes no line.
        const Money amount = v.amount * -1;
        voucherSum += amount;
        if (amount != 0)
            payment(v.itemCode.mid(2), amount);
    }

    if (!checkWrite(payOk, m_pay))
        return false;

    // over is the tax, or zero when the check has neither vouchers nor an amount. Tax on a check
    // without mall vouchers is also logged as overcollection.
    Money over = tax;
    if (tax > 0 && voucherSum == 0) {
        DelimitedLine amount;
        amount.add(tax);
        WriteLog(QStringLiteral("非台茂禮券溢收:") + amount.text() + QStringLiteral(" 單號:") + checkNo);
    }
    if (voucherSum == 0 && checkAmt == 0)
        over = Money();

    int invLine = 0;
    for (const Invoice& inv : m_invoices.value(key)) {
        const QString& invNo = inv.invNo;
        const Money invAmt = inv.amount;
        const bool invVoided = isVoided(inv.delMark.toUpper());
        DelimitedLine line;
        // The invoice number is split after two characters. The type is "1" for a zero amount and
        // "2" otherwise, and the flag is "F" for a voided invoice and "T" otherwise.
        line.add(stamp).add(serial).add(++invLine).add(invNo.left(2)).add(invNo.mid(2));
        line.add(inv.bno).add(invAmt).add(QStringLiteral("0"));
        line.add(invAmt == 0 ? QStringLiteral("1") : QStringLiteral("2"));
        line.add(invVoided ? QStringLiteral("F") : QStringLiteral("T"));
        if (!checkWrite(m_tax.writeLine(prefixed(line.text())), m_tax))
            return false;
    }

    DelimitedLine order;
    // With CheckAmt 800, vouchers of 200 and tax 30, the line carries 1000 and 970.
    order.add(stamp).add(serial).add(checkAmt + voucherSum).add(checkAmt + voucherSum - over).add(QStringLiteral("Y"));
    if (!checkWrite(m_ord.writeLine(prefixed(order.text())), m_ord))
        return false;

    DelimitedLine amount;
    amount.add(checkAmt);
    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + amount.text());
    clock().processEvents();
    return true;
}

} // namespace

ExportResult SendDataByTMALL(const RunContext& ctx, std::optional<QDate> day)
{
    // The run's ExportResult is returned as it is; guardRun reports failures silently.
    return guardRun(kLabel, FailureReport::Silent, [&] { return TmallRun(ctx, day).run(); });
}

} // namespace orl
