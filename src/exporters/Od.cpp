#include "exporters/Od.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "exporters/ExportGuard.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileNameSettings.h"
#include "exporters/RecordWriter.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByOD");
const QString kConnect = QStringLiteral("連線");

/// One run: the two files and the pay-type lookups it made.
class OdRun {
public:
    explicit OdRun(const QDate& day)
        : m_day(day)
    {
    }
    /// The export itself; the upload follows in finish() whatever happened here.
    bool write();
    /// Closes the files and, unless upload is switched off, sends the ones that exist.
    void finish();

private:
    bool fail(const QString& message);
    bool writeCheck(const Recordset& check);
    QString media(int payType);

    QDate m_day;
    QString m_d8;
    QString m_store;
    QString m_item;
    QString m_r2;
    QString m_dir;
    QStringList m_names; ///< sales, payment
    bool m_named = false;
    OutputFile m_sales{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    OutputFile m_pay{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    QHash<int, QString> m_media;
};

bool OdRun::fail(const QString& message)
{
    WriteErrLog(kLabel, message);
    return false;
}

QString OdRun::media(int payType)
{
    auto it = m_media.constFind(payType);
    if (it != m_media.constEnd())
        return *it;
    QString description;
    QString code;
    QString result;
    if (!GetPayMedia(QString::number(payType), description, code))
        result = QStringLiteral("X");
    else if (payType == 1 && code.isEmpty())
        result = QStringLiteral("03"); // the mall's card code when pay type 1 carries none
    else
        result = code;
    m_media.insert(payType, result);
    return result;
}

bool OdRun::write()
{
    WriteFGLog(kConnect, QStringLiteral("檢查交易資料.."));
    const Settings& s = settings();
    m_store = s.storeNo.trimmed();
    m_item = s.itemNo.trimmed();
    if (!CheckODParam(false))
        return false;
    if (!m_day.isValid())
        return fail(QStringLiteral("營業日不是日期"));

    QString terminal = GetSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID")).trimmed();
    if (terminal.isEmpty())
        terminal = QStringLiteral("WS01");
    m_r2 = terminal.right(2);
    if (!settingsFitFileName({{QStringLiteral("StoreNo"), m_store}, {QStringLiteral("POSID"), m_r2}}))
        return false;
    m_d8 = m_day.toString(QStringLiteral("yyyyMMdd"));
    m_dir = globals().programDir.isEmpty() ? QDir::currentPath() : globals().programDir;
    const QString base = m_store + QLatin1Char('_') + m_r2 + QLatin1Char('_') + m_d8;
    m_names = {base + QStringLiteral(".txt"), base + QStringLiteral("_FK") + QStringLiteral(".txt")};
    m_named = true;

    Connection* conn = posConnection();
    if (!conn || !conn->isOpen())
        return fail(QStringLiteral("資料庫未連線"));
    // Day literals in the SQL Server style, which every POS database here accepts.
    const QString sql = QStringLiteral("Select * from OCheck") + QStringLiteral(" Where OPDate = ") +
                        QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect()) + QStringLiteral(" Order by CheckNo ");
    auto checks = conn->query(sql);
    if (!checks)
        return fail(conn->lastError());
    if (!checks->next())
        return true;

    const QDir folder(m_dir);
    OutputFile* files[] = {&m_sales, &m_pay};
    for (int i = 0; i < 2; ++i) {
        const QString path = folder.filePath(m_names.at(i));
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
    const QString time = check.text(QStringLiteral("BillTime")).remove(QLatin1Char(':'));
    const qint64 serial = leadingNumber(checkNo.mid(7));
    const Money checkAmt = check.money(QStringLiteral("CheckAmt"));

    DelimitedLine sale(QLatin1Char('\t'));
    sale.add(m_store).add(m_r2).add(m_item).add(m_d8).add(time).add(serial).add(QStringLiteral("S"));
    sale.add(checkAmt).add(QStringLiteral("0")).add(QStringLiteral("0")).add(check.money(QStringLiteral("Discount")));
    if (!m_sales.writeLine(sale.text()))
        return fail(QStringLiteral("無法寫入檔案: ") + m_sales.path() + QStringLiteral(" ") + m_sales.errorString());

    auto payment = [&](const QString& mediaCode, Money amount) {
        if (amount == 0)
            return true;
        DelimitedLine line(QLatin1Char('\t'));
        line.add(m_store).add(m_r2).add(m_d8).add(time).add(serial).add(mediaCode).add(amount);
        return m_pay.writeLine(line.text()) ||
               fail(QStringLiteral("無法寫入檔案: ") + m_pay.path() + QStringLiteral(" ") + m_pay.errorString());
    };
    if (!payment(QStringLiteral("01"), check.money(QStringLiteral("CashAmt"))))
        return false;
    for (int i = 1; i <= 4; ++i) {
        const Money amount = check.money(QStringLiteral("PayAmt") + QString::number(i));
        if (amount != 0 && !payment(media(i), amount))
            return false;
    }

    DelimitedLine amount;
    amount.add(checkAmt);
    WriteFGLog(kConnect, QStringLiteral("轉出帳單號: ") + checkNo + QStringLiteral(" 金額:") + amount.text());
    return true;
}

void OdRun::finish()
{
    m_sales.close();
    m_pay.close();
    if (!m_named || settings().notSendFile)
        return;
    QStringList present;
    for (const QString& name : m_names) {
        if (QFileInfo(QDir(m_dir).filePath(name)).isFile())
            present << name;
    }
    if (!present.isEmpty())
        uploadAndMove(m_dir, present);
}

} // namespace

bool CheckODParam(bool showDialogs)
{
    const Settings& s = settings();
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
    bool complete = true;
    const QString where = globals().exeName + QStringLiteral(".ini->");
    for (const auto& n : needed) {
        if (!n.value.trimmed().isEmpty())
            continue;
        complete = false;
        const QString key = QLatin1String(n.key);
        if (showDialogs)
            op().confirm(n.report + QStringLiteral("\r\n") + where + key, QStringLiteral("訊息視窗"),
                         {QStringLiteral("確定"), QStringLiteral("取消")});
        else
            WriteLog(n.report + QStringLiteral(",") + where + key);
    }
    if (!complete && !showDialogs)
        WriteFGLog(QStringLiteral("參數設定"), QStringLiteral("相關參數未設定完全，本程式無法傳送資料"));
    return complete;
}

bool SendDataByOD(const QDate& day)
{
    return guardExport(kLabel, FailureReport::Alert, [&] {
        OdRun run(day);
        const bool ok = guardExport(kLabel, FailureReport::Alert, [&] { return run.write(); });
        // Files written so far go out as they are, also after a failure.
        run.finish();
        return ok;
    });
}

} // namespace orl
