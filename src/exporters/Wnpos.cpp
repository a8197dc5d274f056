#include "exporters/Wnpos.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/RecordWriter.h"
#include "exporters/UploadAndMove.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"

#include <QDir>

#include <array>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByMNPOS");
const QString kConnect = QStringLiteral("連線");

/// Reports every empty setting the mall needs; true when all are set. The run goes on either way.
bool reportMissingSettings(const Settings& s, const QString& exeName)
{
    const struct {
        const char* key;
        QString value;
        QString text;
    } required[] = {
        {"FTPHost", s.ftpHost, QStringLiteral("FTP的IP位址未設定")},
        {"FTPUser", s.ftpUser, QStringLiteral("FTP的帳號未設定")},
        {"FTPPwd", s.ftpPwd, QStringLiteral("FTP的登入密碼未設定")},
        {"FTPSendDir", s.ftpSendDir, QStringLiteral("FTP的上傳目錄未設定")},
        {"StoreNo", s.storeNo, QStringLiteral("商店代號未設定")},
        {"ItemNo", s.itemNo, QStringLiteral("商品大碼未設定")},
        {"CashPayType", s.cashPayTypeStored, QStringLiteral("現金付款代碼未設定")},
        {"POSID", s.posId, QStringLiteral("收銀機代碼未設定")},
    };
    bool complete = true;
    for (const auto& r : required) {
        if (!r.value.trimmed().isEmpty())
            continue;
        complete = false;
        WriteLog(r.text + QStringLiteral(",") + exeName + QStringLiteral(".ini->") + QLatin1String(r.key));
    }
    if (!complete)
        WriteFGLog(QStringLiteral("參數設定"), QStringLiteral("相關參數未設定完全，本程式無法傳送資料"));
    return complete;
}

class WnposRun : public ExportRun {
public:
    WnposRun(const RunContext& ctx, const QDate& day)
        : ExportRun(ctx, kLabel), m_day(day)
    {
    }
    bool run();

private:
    void cleanUp() override
    {
        m_file.close();
        upload();
    }
    bool buildPayCodes();
    QString payCode(const Recordset& check) const;
    /// Sends the files of this store that are waiting in the output folder, this run's among them.
    void upload();

    QDate m_day;
    QString m_dir;
    QString m_name;
    QString m_storeNo;
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    std::array<QString, 5> m_payCodes; // 0: cash and mixed payments, 1-4: the main pay types
};

bool WnposRun::buildPayCodes()
{
    m_payCodes[0] = settings().cashPayTypeStored; // as stored: this mall's codes keep their letter case
    for (int k = 1; k <= 4; ++k)
        m_payCodes[static_cast<size_t>(k)] = QStringLiteral("999");
    // The code type is compared in upper case: PostgreSQL compares texts with their case.
    auto rs = m_conn->query(QStringLiteral("Select * from xxcode ") +
                            QStringLiteral(" where upper(codetype) = 'PAYTYPE' "));
    if (!rs)
        return fail(m_conn->lastError());
    while (rs->next()) {
        const QString code = rs->text(QStringLiteral("Code")).trimmed();
        bool ok = false;
        const int k = code.toInt(&ok);
        if (!ok || k < 1 || k > 4 || code.size() != 1)
            continue;
        const QString prog = rs->text(QStringLiteral("ProgCode")).trimmed();
        if (prog.isEmpty()) {
            WriteLog(QStringLiteral("付款別-") + rs->text(QStringLiteral("Dscp")) + QStringLiteral("(") + code +
                     QStringLiteral(")未設定付款代碼的程式用碼"));
            continue;
        }
        m_payCodes[static_cast<size_t>(k)] = prog;
    }
    return true;
}

QString WnposRun::payCode(const Recordset& check) const
{
    // A main pay type only when the whole check was paid that way; cash and mixed payments take the cash code.
    const QString payType = check.text(QStringLiteral("PayType")).trimmed();
    const int k = payType.size() == 1 ? payType.toInt() : 0;
    if (k >= 1 && k <= 4 &&
        check.money(QStringLiteral("PayAmt") + QString::number(k)) == check.money(QStringLiteral("CheckAmt")))
        return m_payCodes[static_cast<size_t>(k)];
    return m_payCodes[0];
}

void WnposRun::upload()
{
    if (m_dir.isEmpty())
        return;
    const QString pattern = QStringLiteral("JXSale_") + m_storeNo + QStringLiteral("_??????????????.txt");
    const QStringList waiting = waitingFiles(m_dir, pattern);
    if (!waiting.isEmpty())
        uploadAndMove(m_ctx, m_dir, waiting);
}

bool WnposRun::run()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    reportMissingSettings(s, m_ctx.exeName);

    if (!connected())
        return false;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    if (!isSafeFileNamePart(s.storeNo)) {
        // The store code becomes part of the file name: it must not lead out of the folder.
        const QString text = QStringLiteral("參數不能用於檔名(StoreNo):") + s.storeNo;
        WriteFGLog(QStringLiteral("參數設定"), text);
        return fail(text);
    }

    m_storeNo = s.storeNo;
    QString dir = EnsureTrailing(m_ctx.folders.backup.trimmed());
    if (!DirExists(dir))
        dir = m_ctx.programDir();
    m_dir = dir; // from here on a failure still sends what was written
    QDir(m_dir).mkpath(QStringLiteral("LOG")); // a folder that cannot be made is the upload's concern
    m_name = QStringLiteral("JXSale_") + m_storeNo + QStringLiteral("_") +
             clock().now().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
    if (!buildPayCodes())
        return false;

    const QString sql = QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") +
                        QuotDate(m_day) + QStringLiteral(" And BillTime <> '' ") +
                        QStringLiteral(" And DelMark <> 'X'  ") + QStringLiteral(" Order by CheckNo ");
    // Streamed: a busy day's checks are not held in memory. The stream is closed before a failure is reported,
    // as sending what was written needs the connection.
    auto checks = m_conn->queryStreamed(sql);
    if (!checks)
        return fail(m_conn->lastError());

    const QString path = QDir(m_dir).filePath(m_name);
    while (checks->next()) {
        if (!m_file.isOpen() && !m_file.open(path, OutputFile::Mode::Truncate)) {
            checks.reset();
            return fail(QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
        }
        const QString checkNo = checks->text(QStringLiteral("CheckNo"));
        const Money amount = checks->money(QStringLiteral("CheckAmt"));
        bool stamped = false;
        const QDateTime changed = parseDateValue(checks->value(QStringLiteral("UpdDate")), &stamped);
        DelimitedLine line(QLatin1Char(','));
        line.add(s.storeNo)
            .add(s.posId)
            .add(wnposSerial(checkNo))
            .add(s.itemNo)
            .add(QStringLiteral("便所"))
            .add(QStringLiteral("1.00"))
            .add(amount.fixed(2))
            .add(payCode(*checks))
            .add(stamped ? changed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString());
        if (!m_file.writeLine(line.text())) {
            checks.reset();
            return fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
        }
        WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + amount.plain());
        clock().processEvents();
    }
    const QString streamError = checks->error();
    checks.reset();
    if (!streamError.isEmpty())
        return fail(streamError);
    if (m_file.isOpen() && !m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" ") + m_file.errorString());
    upload();
    return true;
}

} // namespace

qint64 wnposSerial(const QString& checkNo)
{
    QString rest = checkNo.mid(6);
    if (rest.startsWith(QLatin1Char('P')))
        rest.remove(0, 2);
    else if (rest.startsWith(QLatin1Char('-')))
        rest.remove(0, 1);
    return leadingNumber(rest);
}

ExportResult SendDataByMNPOS(const RunContext& ctx, const QDate& day)
{
    return guardRun(kLabel, FailureReport::Alert, [&] { return deliveredIf(WnposRun(ctx, day).run()); });
}

} // namespace orl
