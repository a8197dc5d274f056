/*
 * Exports one business day for the mall as three comma-separated Big5 files in the backup folder,
 * named TD02, TP02 and TR02 followed by the day as yyyyMMdd. HuaShanRun::run opens all three
 * files, reads each check's valid invoice, order line sums and the voided invoices' checks into
 * hashes, then streams the day's checks. Each check with a valid invoice gets its payment lines in
 * the TP file, one TR line and one TD line, all starting with the fields head returns. After the
 * checks, each voided invoice of the day gets reversal records under a new sequence number,
 * preceded by a cash sale when it was issued that same day, and the log texts of the voids are
 * written to the AP log in one transaction. finish closes the files and runs once only, whether
 * the run ends normally, through cleanUp or in the destructor.
 */
#include "exporters/HuaShan.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/NetShare.h"
#include "io/Dates.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>

namespace orl {

namespace {

// Label of this run, passed to ExportRun and to guardDayRun.
const QString kLabel = QStringLiteral("SendDataByHuaShan");
const QString kConnect = QStringLiteral("連線");

// Every amount in the files and the log lines is written as Money::plain.
QString amountText(Money value)
{
    return value.plain();
}

// Pads to three digits, so 7 gives "007"; a number of four or more digits keeps all of them.
QString seq3(qint64 value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

/// Media code and masked card number of a payment.
struct Media {
    QString code;
    QString card;
};

/// What a check's invoices and order lines add to its records.
struct CheckDetails {
    QString invNo; ///< the first valid invoice
    QString bno;
    // Number of valid invoices of the check; the first row read sets invNo and bno.
    qint64 invoiceCount = 0;
    // Sums of the check's order lines from readDetails; promotion and itemDiscount add up
    // negative-priced lines, so exportCheck negates them.
    Money promotion;
    Money itemDiscount;
    Money gross;
};

/// The check a voided invoice belongs to.
struct VoidedCheck {
    QString billTime;
    QString payType;
};

// m_files is indexed by File; m_seq, m_details and m_voidedChecks are shared by exportCheck and
// exportVoids over the whole run.
class HuaShanRun : public ExportRun {
public:
    HuaShanRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    // Closes any file still open when run returned early without calling finish.
    ~HuaShanRun() { finish(); }
    bool run();

private:
    void cleanUp() override { finish(); }
    // Td, Tp and Tr index both m_files and kPrefix; FileCount is the number of files.
    enum File { Td, Tp, Tr, FileCount };
    void finish();
    bool write(File f, const QStringList& fields);
    /// Reads what the day's checks and voided invoices need from other rows, a few statements for the whole day.
    bool readDetails(const QString& dayChecks, const QString& voidedInvoices);
    // The leading six fields of every record: store, station, the day as yyyyMMdd, time, sequence
    // and the day once more.
    QStringList head(const QDate& day, const QString& time, const QString& seq) const;
    /// Media of pay type `payType` for check `checkNo`: the pay type's code ("X" or `undefined` when not defined),
    /// replaced by the card brand's code with the masked number for a card payment.
    Media payMedia(const QString& checkNo, const QString& payType, const QString& undefined, QString* description);
    bool exportCheck(const Recordset& check);
    bool exportVoids(const QString& voidedInvoices);

    QDate m_day;
    QString m_store;
    QString m_station;
    OutputFile m_files[FileCount] = {
        OutputFile{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf},
        OutputFile{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf},
    };
    bool m_finished = false;
    TxnSeqTable m_seq; ///< this run's transaction numbers
    PayMediaTable m_payMedia;
    CardMediaTable m_cardMedia;
    QHash<QString, CheckDetails> m_details;  ///< by check number
    QHash<QString, VoidedCheck> m_voidedChecks; ///< by check number
};

// File name prefixes in File order; a file is named prefix + yyyyMMdd + ".txt".
const char* const kPrefix[] = {"TD02", "TP02", "TR02"};

// Closes the files that are still open without checking the results and writes a separator line to
// the log once. run closes and checks the files itself before calling it on success.
void HuaShanRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    for (OutputFile& f : m_files) {
        if (f.isOpen())
            f.close();
    }
    WriteLog(QString(12, QLatin1Char('-')));
}

// Joins the fields with commas and writes them as one line; a failure names the file's path and
// error through fail.
bool HuaShanRun::write(File f, const QStringList& fields)
{
    if (m_files[f].writeLine(fields.join(QLatin1Char(','))))
        return true;
    return fail(QStringLiteral("無法寫入檔案: ") + m_files[f].path() + QStringLiteral(" ") + m_files[f].errorString());
}

bool HuaShanRun::readDetails(const QString& dayChecks, const QString& voidedInvoices)
{
    // Sub-selects, so each statement picks the day's checks and the checks of the voided invoices
    // on the server.
    const QString ofDay = QStringLiteral(" ( Select CheckNo from OCheck") + dayChecks + QStringLiteral(" ) ");
    const QString ofVoids = QStringLiteral(" ( Select CheckNo from invoice") + voidedInvoices + QStringLiteral(" ) ");
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    // Card media are read for the day's checks and for the voided invoices' checks alike, since
    // payMedia serves both.
    if (!m_cardMedia.load(m_ctx, QStringLiteral(" checkno in ") + ofDay + QStringLiteral(" or checkno in ") + ofVoids))
        return false;

    // Each result goes straight into the tables below, so it is fetched in blocks, never held whole.
    std::unique_ptr<Recordset> rs;
    // Both lambdas work on rs: streamed runs a statement and reports a failed one, and complete
    // reports an error that ended a result early.
    const auto streamed = [this, &rs](const QString& sql) {
        rs = m_conn->queryStreamed(sql);
        return rs || fail(m_conn->lastError());
    };
    const auto complete = [this, &rs] { return rs->error().isEmpty() || fail(rs->error()); };
    // Only invoices that are not deleted and not numbered XX count; a check with none never enters
    // m_details, so exportCheck skips it.
    if (!streamed(QStringLiteral("Select CheckNo , InvNo , BNO  from invoice ") + QStringLiteral(" Where CheckNo in ") +
                   ofDay + QStringLiteral("   and delmark <> 'X' ") + QStringLiteral("   and invno <> 'XX' ") +
                   QStringLiteral(" Order by CheckNo , InvNo ")))
        return false;
    while (rs->next()) {
        CheckDetails& d = m_details[rs->text(QStringLiteral("CheckNo")).trimmed()];
        // Rows come ordered by invoice number, so the lowest invoice number and its BNO are kept,
        // and later rows only raise the count.
        if (d.invoiceCount++ == 0) {
            d.invNo = rs->text(QStringLiteral("InvNo"));
            d.bno = rs->text(QStringLiteral("BNO"));
        }
    }
    if (!complete())
        return false;
    // Per check: negative-priced lines are split by whether refkptype is blank, into promotion and
    // item discount, and non-negative lines are summed as gross.
    if (!streamed(QStringLiteral("Select refcheckno ") +
                   QStringLiteral(" , sum(case when price < 0 and refkptype <> '' then amt end) as promotion ") +
                   QStringLiteral(" , sum(case when price < 0 and refkptype = '' then amt end) as itemdiscount ") +
                   QStringLiteral(" , sum(case when price >= 0 then amt end) as gross ") +
                   QStringLiteral(" from orderi ") + QStringLiteral(" where refcheckno in ") + ofDay +
                   QStringLiteral(" group by refcheckno ")))
        return false;
    while (rs->next()) {
        const auto it = m_details.find(rs->text(QStringLiteral("refcheckno")).trimmed());
        if (it == m_details.end())
            continue; // no valid invoice: the check is not reported
        it->promotion = rs->money(QStringLiteral("promotion"));
        it->itemDiscount = rs->money(QStringLiteral("itemdiscount"));
        it->gross = rs->money(QStringLiteral("gross"));
    }
    if (!complete())
        return false;
    if (!streamed(QStringLiteral("select CheckNo , BillTime , PayType from ocheck ") +
                   QStringLiteral(" where checkno in ") + ofVoids))
        return false;
    while (rs->next()) {
        const QString checkNo = rs->text(QStringLiteral("CheckNo")).trimmed();
        // A duplicate check number keeps its first row.
        if (!m_voidedChecks.contains(checkNo))
            m_voidedChecks.insert(checkNo, {rs->text(QStringLiteral("BillTime")), rs->text(QStringLiteral("PayType"))});
    }
    return complete();
}

QStringList HuaShanRun::head(const QDate& day, const QString& time, const QString& seq) const
{
    const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
    return {m_store, m_station, d8, time, seq, d8};
}

Media HuaShanRun::payMedia(const QString& checkNo, const QString& payType, const QString& undefined,
                           QString* description)
{
    Media m;
    QString dscp;
    // An undefined pay type gives `undefined` with no card and leaves `description` untouched.
    if (!m_payMedia.lookup(payType, dscp, m.code)) {
        m.code = undefined;
        return m;
    }
    if (description)
        *description = dscp;
    QString cardCode;
    QString card;
    // The card lookup is by check number and the pay type's description; when it finds one, the
    // card brand's code and masked number replace the pay type's code.
    if (m_cardMedia.lookup(m_ctx, checkNo, dscp, cardCode, card)) {
        m.code = cardCode;
        m.card = card;
    }
    return m;
}

// Returns false when the folder is blank, or when it does not exist and cannot be connected as a
// share. The files are truncated before the database connection is checked, so a failed connection
// leaves them empty.
bool HuaShanRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_store = s.storeNo;
    // The station is WS01 when the POS has no terminal ID.
    m_station = posParams().terminalId.isEmpty() ? QStringLiteral("WS01") : posParams().terminalId;
    const QString dir = m_ctx.folders.backup.trimmed();
    if (dir.isEmpty() || (!DirExists(dir) && !connectNetShare(dir, s.shareUser, s.sharePassword))) {
        WriteLog(QStringLiteral("無法連線:") + dir);
        finish();
        return false;
    }

    const QString d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    for (int f = 0; f < FileCount; ++f) {
        const QString path = QDir(dir).filePath(QLatin1String(kPrefix[f]) + d8 + QStringLiteral(".txt"));
        if (!m_files[f].open(path, OutputFile::Mode::Truncate))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_files[f].errorString());
    }

    if (!connected())
        return false;
    // Checks are picked by business day, voided invoices by update time from that midnight to the
    // next, so a void made this day of an earlier day's sale counts too.
    const QString dayChecks = QStringLiteral(" Where OPDate = ") + QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect()) +
                              QStringLiteral("   and delmark <> 'X' ");
    const QString voidedInvoices = QStringLiteral(" Where updDate >= ") +
                                   QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect()) +
                                   QStringLiteral("   and updDate < ") +
                                   QuotDate(QDateTime(m_day.addDays(1), QTime(0, 0)), Dialect()) +
                                   QStringLiteral("   and delmark = 'X' ") + QStringLiteral("   and invno <> 'XX' ");
    if (!readDetails(dayChecks, voidedInvoices))
        return false;
    auto checks = m_conn->queryStreamed(QStringLiteral("Select * from OCheck") + dayChecks +
                                        QStringLiteral(" Order by CheckNo "));
    if (!checks)
        return fail(m_conn->lastError());
    // A day without checks ends here with the three files empty and returns true, and that day's
    // voided invoices are not exported.
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        finish();
        return true;
    }
    const QString dayText = DBDateDisp(m_day);
    WriteLog(QStringLiteral("開始轉檔,交易日:") + dayText);
    WriteLog(QStringLiteral("SendDataByHuaShan: ") + dayText);
    do {
        if (!exportCheck(*checks))
            return false;
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());
    if (!exportVoids(voidedInvoices))
        return false;
    WriteLog(QStringLiteral("轉檔完成"));
    // Closed here so that close errors are reported; finish then finds them closed.
    for (OutputFile& f : m_files) {
        if (!f.close())
            return fail(QStringLiteral("無法寫入檔案: ") + f.path() + QStringLiteral(" ") + f.errorString());
    }
    finish();
    return true;
}

// Writes one check's TP payment lines numbered from 1, then one TR line and one TD line, all
// sharing the head with the check's sequence from m_seq.
bool HuaShanRun::exportCheck(const Recordset& check)
{
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    const QString seq = GetTxnSeq(m_seq, checkNo);
    const QString member = check.text(QStringLiteral("VIPNo")).left(20);
    const QString time = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));

    const auto details = m_details.constFind(checkNo.trimmed());
    if (details == m_details.constEnd())
        return true; // no valid invoice: not reported
    const QString& invNo = details->invNo;
    const QString& bno = details->bno;
    const QString count = QString::number(details->invoiceCount);

    const QStringList h = head(m_day, time, seq);
    int lineNo = 0;
    auto payment = [&](const Media& m, Money amount) {
        return write(Tp, h + QStringList{QString::number(++lineNo), m.code, amountText(amount), QString(), m.card,
                                         QStringLiteral("0")});
    };
    // Cash goes out as media 0001 without card; then each non-zero PayAmt1 to PayAmt4 follows with
    // its pay type's media, or X when the type is undefined.
    const Money cash = check.money(QStringLiteral("CashAmt"));
    if (cash != 0 && !payment(Media{QStringLiteral("0001"), QString()}, cash))
        return false;
    for (int k = 1; k <= 4; ++k) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(k));
        if (amount == 0)
            continue;
        QString description;
        const Media m = payMedia(checkNo, QString::number(k), QStringLiteral("X"), &description);
        // A pay type 2 with a defined code is logged with its description and the check number.
        if (k == 2 && m.code != QStringLiteral("X"))
            WriteLog(description + QStringLiteral("-") + checkNo);
        if (!payment(m, amount))
            return false;
    }

    // The sums are stored negative, so they are negated here. With gross 500, service 50, a stored
    // promotion of -20, a discount of 10 and a stored item discount of -30, the amount is 500 + 50
    // - 20 - 10 - 30 = 490 and the discount field is -(20 + 10 + 30) = -60.
    const Money promotion = -details->promotion;
    const Money itemDiscount = -details->itemDiscount;
    const Money gross = details->gross;
    const Money discount = check.money(QStringLiteral("Discount"));
    const Money amount = gross + check.money(QStringLiteral("Service")) - promotion - discount - itemDiscount;
    if (!write(Tr, h + QStringList{QStringLiteral("1"), QStringLiteral("00008"), QStringLiteral("1"),
                                   QStringLiteral("1"), amountText(amount),
                                   amountText(-(promotion + discount + itemDiscount)), QStringLiteral("0"),
                                   QStringLiteral("0")}))
        return false;
    // The invoice number is split after two characters, "AB12345678" giving "AB" and "12345678";
    // the count is the check's number of valid invoices.
    if (!write(Td, h + QStringList{member, bno, invNo.left(2), invNo.mid(2), count, QStringLiteral("P"),
                                   QStringLiteral("01"), QString(), QString(), QString(), QString()}))
        return false;

    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") +
                             amountText(check.money(QStringLiteral("CheckAmt"))));
    clock().processEvents();
    return true;
}

// For each voided invoice, in invoice number order: when it was issued on this business day, a
// cash sale under the check's sequence is written first. Then a reversal under a new sequence
// follows, marked D for the same day and R otherwise, with negated amounts and a reference to the
// sale day, station, sale sequence and invoice number.
bool HuaShanRun::exportVoids(const QString& voidedInvoices)
{
    std::unique_ptr<Recordset> voided;
    if (!query(QStringLiteral("Select * from invoice ") + voidedInvoices + QStringLiteral(" Order by invno "),
               voided))
        return false;
    const QString dayText = DBDateDisp(m_day);
    // The log rows of the voided invoices go in together after the last one, not one statement and commit each
    // (a commit waits for the disk), and a run that fails half way leaves none of them.
    QStringList logRows;
    while (voided->next()) {
        const QString checkNo = voided->text(QStringLiteral("CheckNo"));
        const QString invNo = voided->text(QStringLiteral("InvNo"));
        const Money invAmt = voided->money(QStringLiteral("InvAmt"));
        const QString bno = voided->text(QStringLiteral("BNO"));
        bool ok = false;
        // ok is false when OPDate does not parse; then sameDay is false and the sale day reference
        // stays empty.
        const QDate saleDay = parseDateValue(voided->value(QStringLiteral("OPDate")), &ok).date();
        const bool sameDay = ok && saleDay == m_day;
        const QString saleSeq = GetTxnSeq(m_seq, checkNo);

        QString time;
        Media media{QStringLiteral("0001"), QString()};
        // Without the check's row the time stays empty and the media stays cash.
        const auto check = m_voidedChecks.constFind(checkNo.trimmed());
        if (check != m_voidedChecks.constEnd()) {
            time = QString(check->billTime).remove(QLatin1Char(':'));
            media = payMedia(checkNo, check->payType, QStringLiteral("0001"), nullptr);
        }

        if (sameDay) {
            // Issued and voided on this day: the mall sees the sale first, in cash.
            media = Media{QStringLiteral("0001"), QString()};
            const QStringList h = head(saleDay, time, saleSeq);
            if (!write(Td, h + QStringList{QString(), bno, invNo.left(2), invNo.mid(2), QStringLiteral("1"),
                                           QStringLiteral("P"), QStringLiteral("01"), QString(), QString(), QString(),
                                           QString()}) ||
                !write(Tr, h + QStringList{QStringLiteral("1"), QStringLiteral("00008"), QStringLiteral("1"),
                                           QStringLiteral("1"), amountText(invAmt), QStringLiteral("0"),
                                           QStringLiteral("0"), QStringLiteral("0")}) ||
                !write(Tp, h + QStringList{QStringLiteral("1"), media.code, amountText(invAmt), QString(), QString(),
                                           QStringLiteral("0")}))
                return false;
        }

        // Each reversal takes the value m_seq.raiseHighest returns, padded by seq3.
        const QString reversalSeq = seq3(m_seq.raiseHighest());
        const QStringList h = head(m_day, time, reversalSeq);
        const QString saleD8 = ok ? saleDay.toString(QStringLiteral("yyyyMMdd")) : QString();
        if (!write(Td, h + QStringList{QString(), bno, QString(), QString(), QString(),
                                       sameDay ? QStringLiteral("D") : QStringLiteral("R"), QStringLiteral("01"), saleD8,
                                       m_station, saleSeq, invNo}) ||
            !write(Tr, h + QStringList{QStringLiteral("1"), QStringLiteral("00008"), QStringLiteral("1"),
                                       QStringLiteral("-1"), amountText(-invAmt), QStringLiteral("0"),
                                       QStringLiteral("0"), QStringLiteral("0")}) ||
            !write(Tp, h + QStringList{QStringLiteral("1"), media.code, amountText(-invAmt), QString(), media.card,
                                       QStringLiteral("0")}))
            return false;

        const QString text = QStringLiteral("轉出作廢發票: ") + invNo + QStringLiteral(" 金額:") + amountText(invAmt);
        WriteFGLog(kConnect, text);
        logRows.append(text);
        WriteLog(text);
    }
    // All the rows go in under one transaction. When the transaction is not ok no commit is tried,
    // and a failed commit is only written to the error log, so the export still returns true.
    Transaction together(*m_conn);
    QList<ApLogEntry> entries;
    entries.reserve(logRows.size());
    for (const QString& message : logRows)
        entries.append({dayText, message, std::nullopt});
    WriteAPLogRows(*m_conn, QStringLiteral("Orlune"), entries);
    if (together.ok() && !together.commit())
        WriteErrLogSilent(QStringLiteral("WriteAPLog"), m_conn->lastError(), m_conn->lastErrorCode());
    return true;
}

} // namespace

// guardDayRun receives the optional day and runs HuaShanRun for the day it passes.
ExportResult SendDataByHuaShan(const RunContext& ctx, std::optional<QDate> day)
{
    return guardDayRun(kLabel, FailureReport::Alert, day,
                       [&](const QDate& d) { return deliveredIf(HuaShanRun(ctx, d).run()); });
}

} // namespace orl
