/*
 * Writes a day's sales and payment files from the POS checks and hands them on for upload.
 * OdRun::write checks the settings and fixes the file names. It then reads the pay media table and
 * streams the day's checks ordered by CheckNo, and writeCheck appends one sales line plus the
 * payment lines of each billed check. OdRun::finish follows write, closes both files and uploads
 * those on disk unless sending is off. CheckODParam checks the FTP and store settings, reporting
 * each missing one in a dialog or the log.
 */
#include "exporters/Od.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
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
#include <QFileInfo>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByOD");
const QString kConnect = QStringLiteral("連線");

/// One run: the two files and the pay types of the POS.
class OdRun : public ExportRun {
public:
    OdRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    /// The export itself; the upload follows in finish() whatever happened here.
    bool write();
    /// Closes the files and, unless upload is switched off, sends the ones that exist.
    void finish();

private:
    bool writeCheck(const Recordset& check);
    QString media(int payType);

    QDate m_day;
    // The business day as YYYYMMDD, used in the file names and in every line.
    QString m_d8;
    QString m_store;
    QString m_item;
    // The last two characters of the terminal id ("WS01" gives "01"), used in the file names and
    // every line.
    QString m_r2;
    QString m_dir;
    QStringList m_names; ///< sales, payment
    // Set once the names are known; finish uploads nothing before that.
    bool m_named = false;
    OutputFile m_sales{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_pay{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    PayMediaTable m_payMedia;
};

// An unknown pay type gives X; pay type 1 with an empty code gives 03; any other pay type gives
// its table code.
QString OdRun::media(int payType)
{
    QString description;
    QString code;
    if (!m_payMedia.lookup(QString::number(payType), description, code))
        return QStringLiteral("X");
    if (payType == 1 && code.isEmpty())
        return QStringLiteral("03"); // the mall's card code when pay type 1 carries none
    return code;
}

bool OdRun::write()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_store = s.storeNo.trimmed();
    m_item = s.itemNo.trimmed();
    // Missing settings are logged by CheckODParam itself; the run then returns false without fail.
    if (!CheckODParam(s, m_ctx.exeName, nullptr))
        return false;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));

    QString terminal = posParams().terminalId.trimmed();
    if (terminal.isEmpty())
        terminal = QStringLiteral("WS01");
    m_r2 = terminal.right(2);
    // The store number and R2 become part of the file names, so they are checked before the names
    // are built.
    if (!settingsFitFileName({{QStringLiteral("StoreNo"), m_store}, {QStringLiteral("POSID"), m_r2}}))
        return false;
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    m_dir = m_ctx.programDir();
    const QString base = m_store + QLatin1Char('_') + m_r2 + QLatin1Char('_') + m_d8;
    m_names = {base + QStringLiteral(".txt"), base + QStringLiteral("_FK") + QStringLiteral(".txt")};
    // The names are fixed before connecting, so finish can still upload same-named files already
    // on disk when the connection fails.
    m_named = true;

    if (!connected())
        return false;
    // Day literals in the SQL Server style, which every POS database here accepts.
    const QString sql = QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") +
                        QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect()) + QStringLiteral(" Order by CheckNo ");
    // The pay types are read before the checks are streamed: one statement whatever the number of checks.
    if (!m_payMedia.load(m_ctx))
        return fail(m_conn->lastError());
    auto checks = m_conn->queryStreamed(sql);
    if (!checks)
        return fail(m_conn->lastError());
    // A day without checks succeeds without creating files.
    if (!checks->next())
        return checks->error().isEmpty() || fail(checks->error());

    const QDir folder(m_dir);
    OutputFile* files[] = {&m_sales, &m_pay};
    for (int i = 0; i < 2; ++i) {
        const QString path = folder.filePath(m_names.at(i));
        // Each file is removed and reopened with Truncate, so a rerun of the day rewrites both
        // from scratch.
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("無法刪除檔案: ") + path);
        if (!files[i]->open(path, OutputFile::Mode::Truncate))
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + files[i]->errorString());
    }
    do {
        if (!writeCheck(*checks))
            return false;
        clock().processEvents();
    } while (checks->next());
    if (!checks->error().isEmpty())
        return fail(checks->error());
    checks.reset();

    // Both closes run before the check, so a failing first file does not leave the second open;
    // the message carries both error strings.
    const bool salesOk = m_sales.close();
    const bool payOk = m_pay.close();
    if (!salesOk || !payOk)
        return fail(QStringLiteral("無法寫入檔案: ") + m_sales.errorString() + m_pay.errorString());
    return true;
}

bool OdRun::writeCheck(const Recordset& check)
{
    if (check.text(QStringLiteral("BillTime")).trimmed().isEmpty())
        return true; // not billed: nothing to report yet
    const QString checkNo = check.text(QStringLiteral("CheckNo"));
    // "12:34:56" becomes "123456".
    const QString time = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));
    // The serial is the number read from CheckNo's eighth character on.
    const qint64 serial = leadingNumber(checkNo.mid(7));
    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));

    DelimitedLine sale(QLatin1Char('\t'));
    // Sales line: store, R2, item code, day, time, serial, S, check amount, two zeros, discount,
    // tab-separated.
    sale.add(m_store).add(m_r2).add(m_item).add(m_d8).add(time).add(serial).add(QStringLiteral("S"));
    sale.add(checkAmt).add(QStringLiteral("0")).add(QStringLiteral("0")).add(check.money(QStringLiteral("Discount")));
    if (!checkWrite(m_sales.writeLine(sale.text()), m_sales))
        return false;

    // A zero amount writes no payment line.
    auto payment = [&](const QString& mediaCode, Money amount) {
        if (amount == 0)
            return true;
        DelimitedLine line(QLatin1Char('\t'));
        line.add(m_store).add(m_r2).add(m_d8).add(time).add(serial).add(mediaCode).add(amount);
        return checkWrite(m_pay.writeLine(line.text()), m_pay);
    };
    // Cash always goes out as medium 01; PayAmt1 to PayAmt4 take their code from media.
    if (!payment(QStringLiteral("01"), check.money(QStringLiteral("CashAmt"))))
        return false;
    for (int i = 1; i <= 4; ++i) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(i));
        if (amount != 0 && !payment(media(i), amount))
            return false;
    }

    // DelimitedLine gives the amount its plain form for the log.
    DelimitedLine amount;
    amount.add(checkAmt);
    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + amount.text());
    return true;
}

void OdRun::finish()
{
    m_sales.close();
    m_pay.close();
    // Nothing goes out when write stopped before the names were set or when NotSendFile is on;
    // only files present on disk are passed on.
    if (!m_named || settings().notSendFile)
        return;
    QStringList present;
    for (const QString& name : m_names) {
        if (QFileInfo(QDir(m_dir).filePath(name)).isFile())
            present << name;
    }
    if (!present.isEmpty())
        uploadAndMove(m_ctx, m_dir, present);
}

} // namespace

bool CheckODParam(bool showDialogs)
{
    return CheckODParam(settings(), globals().exeName, showDialogs ? &op() : nullptr);
}

bool CheckODParam(const Settings& s, const QString& exeName, Operator* dialogs)
{
    const bool showDialogs = dialogs != nullptr;
    const struct {
        const char* key;
        QString value;
        QString report;
    } needed[] = {
        {"FTPHost", s.ftpHost, QStringLiteral("FTP的IP位址未設定")},
        {"FTPUser", s.ftpUser, QStringLiteral("FTP的帳號未設定")},
        {"FTPPwd", s.ftpPwd, QStringLiteral("FTP的登入密碼未設定")},
        {"StoreNo", s.storeNo, QStringLiteral("商店代號未設定")},
        {"ItemNo", s.itemNo, QStringLiteral("商品大碼未設定")},
    };
    // Every missing setting is reported, not just the first; the dialog's answer does not change
    // the result.
    bool complete = true;
    const QString where = exeName + QStringLiteral(".ini->");
    for (const auto& n : needed) {
        if (!n.value.trimmed().isEmpty())
            continue;
        complete = false;
        const QString key = QLatin1String(n.key);
        if (showDialogs)
            dialogs->confirm(n.report + QStringLiteral("\r\n") + where + key, QStringLiteral("訊息視窗"),
                         {QStringLiteral("確定"), QStringLiteral("取消")});
        else
            WriteLog(n.report + QStringLiteral(",") + where + key);
    }
    // Without dialogs the grid gets one summary line however many settings are missing.
    if (!complete && !showDialogs)
        WriteFGLog(QStringLiteral("參數設定"), QStringLiteral("相關參數未設定完全，本程式無法傳送資料"));
    return complete;
}

ExportResult SendDataByOD(const RunContext& ctx, const QDate& day)
{
    return guardRun(kLabel, FailureReport::Alert, [&] {
        OdRun run(ctx, day);
        // The inner guard covers write alone, so finish is reached after write whatever it
        // returned.
        const bool ok = guardExport(kLabel, FailureReport::Alert, [&] { return run.write(); });
        // Files written so far go out as they are, also after a failure.
        run.finish();
        return deliveredIf(ok);
    });
}

} // namespace orl
