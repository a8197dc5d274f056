/*
 * Loads the mall's customer list at service start. GetDataByZEZ checks BackupDir and the FTP
 * settings, and download fetches "Cust.txt" into a temporary folder before renaming it into
 * BackupDir. importCustFile then replaces table Cust with the file's lines inside one transaction:
 * each non-blank line is decoded from Big5, cut by character position in parseCustLine and
 * inserted by ADD_CUST with every value bound. After the guarded work, moveToLog moves the local
 * file into "LOG" whenever the folder was valid, so a file that failed to load is not read again.
 */
#include "exporters/ZezCust.h"

#include "core/Log.h"
#include "core/Money.h"
#include "core/TextCodec.h"
#include "exporters/ExportGuard.h"
#include "io/Files.h"
#include "io/Ftp.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("GetDataByZEZ");
const QString kTransfer = QStringLiteral("資料傳送");
const QString kFileName = QStringLiteral("Cust.txt");

// Sends each message to both the foreground log, under kTransfer, and the general log.
void report(const QString& text)
{
    WriteFGLog(kTransfer, text);
    WriteLog(text);
}

/// Characters `pos` (1-based) to `pos` + `len` − 1 of the line, blanks around them removed.
QString cut(const QString& line, int pos, int len)
{
    // Lines shorter than the field give a shorter or empty result rather than failing. Example:
    // cut("AB  X1  ", 3, 4) takes "  X1" and returns "X1".
    return line.mid(pos - 1, len).trimmed();
}

QString statusWord(const QString& code)
{
    // Indexed by the code's digit, so only the codes "0" to "4" are translated.
    static const char* const kWords[] = {"正常", "離職", "超次", "超頻", "無效"};
    // The caller cuts two characters and trims them, so "1 " arrives as "1" and maps to the second
    // word; "12" or "9" come back unchanged.
    if (code.size() == 1 && code.at(0) >= QLatin1Char('0') && code.at(0) <= QLatin1Char('4'))
        return QString::fromUtf8(kWords[code.at(0).unicode() - '0']);
    return code;
}

QVariant dateValue(const QString& text)
{
    bool ok = false;
    // Text that parseDateValue rejects yields a null QVariant, which binds as NULL instead of as
    // an invalid date.
    const QDateTime t = parseDateValue(text.trimmed(), &ok);
    return ok ? QVariant(t) : QVariant();
}

/// The numeric value of the text as the POS reads one: its leading number, 0 when there is none.
QString numberValue(const QString& text)
{
    // Only the leading number is taken: " 12.5kg" gives "12.5" and "-.5" gives "-.5"; anything
    // after the number is ignored.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    bool ok = false;
    const Money value = m.hasMatch() ? Money::parse(m.captured(0), &ok) : Money();
    // A failed parse falls back to the default Money, so an unparsable value is sent as that
    // Money's text rather than as the raw input.
    return (ok ? value : Money()).plain();
}

/// Moves "Cust.txt" of `dir` into its "LOG", replacing the one there.
void moveToLog(const QString& dir)
{
    const QString file = QDir(dir).filePath(kFileName);
    if (!QFileInfo(file).isFile())
        return;
    const QString target = QDir(dir).filePath(QStringLiteral("LOG/") + kFileName);
    // QFile::rename does not overwrite an existing file, so the older copy in LOG is removed
    // first.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (!QFile::rename(file, target)) {
        // Left here the same file would be read again at the next start.
        WriteErrLog(kLabel, QStringLiteral("無法搬移檔案:") + file + QStringLiteral("->") + target);
        QFile::remove(file);
    }
}

/// Fetches the file into a working folder first, so a transfer cut short never leaves half a file under its name.
bool download(const RunContext& ctx, const QString& dir, QString& message)
{
    // The template places the working folder inside BackupDir. QTemporaryDir removes it, with
    // whatever is left in it, when work goes out of scope; this includes a partial download or a
    // file with another name.
    QTemporaryDir work(QDir(dir).filePath(QStringLiteral(".cust-XXXXXX")));
    if (!work.isValid()) {
        message = QStringLiteral("無法建立目錄:") + dir;
        return false;
    }
    const Settings& s = ctx.settings;
    QString list;
    // Host, user and remote folder come trimmed from the settings and the password as stored; on
    // failure, message carries the transfer's error text.
    if (!FTP_GetDir(work.path(), kFileName, list, s.ftpHost.trimmed(), s.ftpUser.trimmed(), s.ftpPwd,
                    s.ftpSendDir.trimmed(), message, FtpOptions::fromStores()))
        return false;
    // The server may spell the name its own way; the pattern ignores letter case.
    const QStringList fetched = QDir(work.path()).entryList(QDir::Files);
    for (const QString& name : fetched) {
        // Only the first case-insensitive match is kept; every other file in the working folder is
        // discarded with it.
        if (name.compare(kFileName, Qt::CaseInsensitive) != 0)
            continue;
        const QString target = QDir(dir).filePath(kFileName);
        // The previous local copy is removed first because rename will not replace it. If the
        // rename then fails, GetDataByZEZ finds no local file and stops.
        QFile::remove(target);
        if (QFile::rename(QDir(work.path()).filePath(name), target))
            return true;
        message = QStringLiteral("無法搬移檔案:") + target;
        return false;
    }
    // Reached when the transfer reported success but no file of that name came back.
    message = QStringLiteral("沒有下載檔案..");
    return false;
}

} // namespace

CustRecord parseCustLine(const QString& line)
{
    CustRecord r;
    // The mark keeps its two characters as read, blanks included, unlike the trimmed fields.
    r.custMark = line.mid(0, 2);
    r.custNo = cut(line, 3, 20);
    r.fmComId = cut(line, 23, 8);
    r.custName = cut(line, 31, 20);
    r.custSex = cut(line, 51, 1);
    // The field is 20 characters wide, but only its first 10 are stored.
    r.idNo = cut(line, 52, 20).left(10);
    r.birthDate = cut(line, 72, 10);
    // Area code (positions 82–86) and number (87–101) are joined without a separator; the fax uses
    // the same layout at 102–121.
    r.tel1 = cut(line, 82, 5) + cut(line, 87, 15);
    r.fax = cut(line, 102, 5) + cut(line, 107, 15);
    r.mobile = cut(line, 122, 15);
    r.zip = cut(line, 137, 5);
    // 60 characters are read and then cut to 40.
    r.billAddr1 = cut(line, 142, 60).left(40);
    r.bno = cut(line, 202, 10);
    r.email = cut(line, 212, 30);
    r.remark2 = cut(line, 242, 20);
    r.remark1 = cut(line, 262, 1);
    // Two characters are cut and trimmed before statusWord, so a one-digit code padded with a
    // blank still translates.
    r.remark = statusWord(cut(line, 263, 2));
    r.goodThru = cut(line, 265, 10);
    r.tBonusAmt = cut(line, 275, 6);
    return r;
}

bool ADD_CUST(const CustRecord& r, Connection& c)
{
    const QString label = QStringLiteral("ADD_CUST");
    return guardExport(label, FailureReport::Alert, [&] {
        enum Kind { Text, Date, Number };
        // Bound for each column the file does not supply; it passes through the same Date or
        // Number conversion as a real value.
        const QString none;
        const struct {
            const char* column;
            Kind kind;
            // Refers either to the record's field or to none; both outlive the loop below, which
            // is the only reader.
            const QString& value;
        } columns[] = {
            {"CustNO", Text, r.custNo},       {"CustName", Text, r.custName},     {"CustSName", Text, none},
            {"CustSex", Text, r.custSex},     {"IDNo", Text, r.idNo},             {"BirthDate", Date, r.birthDate},
            {"Tel1", Text, r.tel1},           {"Tel2", Text, none},               {"Mobile", Text, r.mobile},
            {"Fax", Text, r.fax},             {"IsuDate", Date, none},            {"FirstDate", Date, none},
            {"GoodThru", Date, r.goodThru},   {"LastDate", Date, none},           {"TotalAmt", Number, none},
            {"Point", Number, none},          {"TPoint", Number, none},           {"PointValidDate", Date, none},
            {"BonusAmt", Number, none},       {"TBonusAmt", Number, r.tBonusAmt}, {"BonusAmtValidDate", Date, none},
            {"CreditAmt", Number, none},      {"RecvAmt", Number, none},          {"PreAmt", Number, none},
            {"Zip", Text, r.zip},             {"BillAddr1", Text, r.billAddr1},   {"BillAddr2", Text, none},
            {"BNo", Text, r.bno},             {"Contact", Text, none},            {"Dept", Text, none},
            {"Title", Text, none},            {"Principal", Text, none},          {"OldCustNO", Text, none},
            {"ReIsuDate", Date, none},        {"BankID", Text, none},             {"BankName", Text, none},
            {"PayDate", Date, none},          {"DiscRate", Number, none},         {"CSales", Text, none},
            {"Payee", Text, none},            {"PayType", Text, none},            {"PayTermCode", Text, none},
            {"InvType", Text, none},          {"PayAddr1", Text, none},           {"PayAddr2", Text, none},
            {"InvAddr1", Text, none},         {"InvAddr2", Text, none},           {"EMail", Text, r.email},
            {"WWW", Text, none},              {"FmComID", Text, r.fmComId},       {"CustMark", Text, r.custMark},
            {"Remark1", Text, r.remark1},     {"Remark2", Text, r.remark2},       {"Remark", Text, r.remark},
            {"UserID", Text, none},           {"UpdUserID", Text, none},
        };
        QStringList names;
        QStringList marks;
        SqlParams params;
        // names, marks and params grow in step, so the nth placeholder binds the nth column's
        // value.
        for (const auto& col : columns) {
            names << QLatin1String(col.column);
            switch (col.kind) {
            case Text:
                marks << QStringLiteral("?");
                params << col.value;
                break;
            case Date:
                marks << QStringLiteral("?");
                params << dateValue(col.value);
                break;
            case Number:
                // Decimals travel as text; the cast keeps the column's type on every database.
                marks << QStringLiteral("CAST(? AS DECIMAL(18,4))");
                params << numberValue(col.value);
                break;
            }
        }
        names << QStringLiteral("FileDate");
        // FileDate gets the database's own current-time expression, inserted as SQL text rather
        // than bound.
        marks << c.dialect().now;
        const QString sql = QStringLiteral("INSERT INTO CUST ( ") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(" ) VALUES ( ") + marks.join(QStringLiteral(", ")) + QStringLiteral(") ");
        // On refusal the database's error is logged here; importCustFile reads it again from
        // c.lastError().
        if (c.executeBound(sql, params))
            return true;
        WriteErrLog(label, c.lastError());
        return false;
    });
}

CustImport importCustFile(Connection& c, const QString& path)
{
    CustImport result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + file.errorString();
        return result;
    }
    // The file is read whole and closed before any database work begins.
    const QByteArray content = file.readAll();
    file.close();

    // A return that skips tx.commit() leaves the delete and the inserts made so far uncommitted.
    Transaction tx(c);
    if (!tx.ok()) {
        result.error = QStringLiteral("無法開始交易: ") + c.lastError();
        return result;
    }
    // The table is emptied inside the transaction, so the file replaces all rows rather than
    // adding to them.
    if (!c.execute(QStringLiteral("Delete from cust "))) {
        result.error = c.lastError();
        return result;
    }
    // Splitting on LF and chopping a trailing CR accepts both LF and CR LF files. i + 1 counts
    // every physical line, blank ones included, so a reported line number matches the file.
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray bytes = lines.at(i);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (bytes.trimmed().isEmpty())
            continue;
        const QString text = fromBig5(bytes);
        // Bytes that are not Big5, or that decode to the replacement character, stop the import at
        // that line.
        if (!isValidBig5(bytes) || text.contains(QChar(0xFFFD))) {
            result.line = i + 1;
            result.error = QStringLiteral("不是Big5文字");
            return result;
        }
        const CustRecord record = parseCustLine(text);
        // Set before the checks so a failure report names the customer being read; it is cleared
        // again on success.
        result.custNo = record.custNo;
        if (record.custNo.isEmpty()) {
            result.line = i + 1;
            result.error = QStringLiteral("沒有客戶編號");
            return result;
        }
        if (!ADD_CUST(record, c)) {
            result.line = i + 1;
            result.error = c.lastError();
            return result;
        }
        ++result.count;
    }
    if (!tx.commit()) {
        // A failed commit inserted nothing, so the count is reset to match.
        result.count = 0;
        result.error = c.lastError();
        return result;
    }
    result.custNo.clear();
    result.ok = true;
    return result;
}

bool GetDataByZEZ(const RunContext& ctx)
{
    // Captured by reference in the guarded work; clearing it there tells the code after the guard
    // to leave the folder alone.
    QString dir = ctx.folders.backup.trimmed();
    bool ok = guardExport(kLabel, FailureReport::Alert, [&] {
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
            WriteFGLog(kTransfer, QStringLiteral("資料檔存放目錄不正確"));
            WriteLog(QStringLiteral("資料檔存放目錄不正確,") + dir);
            dir.clear();
            return false;
        }
        // LOG must exist before moveToLog renames into it; a failure here stops the run before any
        // download.
        if (!QDir(dir).mkpath(QStringLiteral("LOG"))) {
            WriteErrLog(kLabel, QStringLiteral("無法建立目錄:") + QDir(dir).filePath(QStringLiteral("LOG")));
            return false;
        }
        const Settings& s = ctx.settings;
        if (s.ftpHost.trimmed().isEmpty()) {
            report(QStringLiteral("未設定FTP主機IP"));
            return false;
        }
        if (s.ftpUser.trimmed().isEmpty()) {
            report(QStringLiteral("未設定FTP主機登入帳號"));
            return false;
        }
        report(QStringLiteral("開始接收檔案..."));

        const QString local = QDir(dir).filePath(kFileName);
        QString message;
        const bool fetched = download(ctx, dir, message);
        if (!fetched) {
            // An older local file, when one was left behind, is still loaded below.
            const QString text = QStringLiteral("接收客戶資料檔案失敗，檔名:") + kFileName + QStringLiteral(",") + message;
            report(text);
            // The application log needs the POS connection and is written only when one exists.
            if (ctx.pos)
                WriteAPLog(*ctx.pos, ctx.exeName, QStringLiteral("接收檔案"), text, local);
        }
        // Neither a fresh nor an older file is present, so there is nothing to load.
        if (!QFileInfo(local).isFile())
            return false;
        if (!ctx.pos || !ctx.pos->isOpen()) {
            WriteErrLog(kLabel, QStringLiteral("資料庫未連線"));
            return false;
        }
        const CustImport imported = importCustFile(*ctx.pos, local);
        if (!imported.ok) {
            QString text = imported.line > 0 ? QStringLiteral("無法寫入客戶資料:") + imported.custNo +
                                                   QStringLiteral(" (第") + QString::number(imported.line) +
                                                   QStringLiteral("行) ") + imported.error
                                             : QStringLiteral("無法寫入客戶資料: ") + imported.error;
            report(text);
            report(QStringLiteral("客戶資料未更新"));
            WriteErrLog(kLabel, text);
            return false;
        }
        report(QStringLiteral("檔案接收作業完成"));
        // A load from an older file after a failed download still returns false. True therefore
        // means this run's file was both fetched and loaded.
        return fetched;
    });
    WriteLog(QString(12, QLatin1Char('-')));
    // Runs after the guard on every outcome where the folder was valid, moving the file whether or
    // not it loaded.
    if (!dir.isEmpty())
        moveToLog(dir);
    return ok;
}

} // namespace orl
