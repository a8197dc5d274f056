#include "exporters/DaNing.h"
#include "exporters/ExporterRegistry.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportGuard.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileNameSettings.h"
#include "exporters/RecordWriter.h"
#include "io/Ftp.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByDaNing");
const QString kTransfer = QStringLiteral("資料傳送");

QString atLeastThreeDigits(qint64 n)
{
    const QString digits = QString::number(n < 0 ? -n : n).rightJustified(3, QLatin1Char('0'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

bool fail(OutputFile& file, const QString& message)
{
    WriteErrLog(kLabel, message);
    file.close();
    return false;
}

bool run(const QDate& day)
{
    const Settings& s = settings();
    QString store = s.storeNo.trimmed();
    if (store.isEmpty()) {
        store = QStringLiteral("999");
        WriteLog(QStringLiteral("收銀店鋪號未設定"));
    }
    QString item = s.itemNo.trimmed();
    if (item.isEmpty()) {
        item = QStringLiteral("0000");
        WriteLog(QStringLiteral("銷售貨號未設定"));
    }
    OutputFile file(OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf);
    if (!day.isValid())
        return fail(file, QStringLiteral("營業日不是日期"));
    if (!settingsFitFileName({{QStringLiteral("StoreNo"), store}}))
        return false;

    const QString dir = globals().programDir.isEmpty() ? QDir::currentPath() : globals().programDir;
    const QString name = store + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    const QString local = QDir(dir).filePath(name);
    if (QFile::exists(local) && !QFile::remove(local))
        return fail(file, QStringLiteral("無法刪除檔案: ") + local);
    if (!file.open(local, OutputFile::Mode::Truncate))
        return fail(file, QStringLiteral("無法開啟檔案: ") + local + QStringLiteral(" ") + file.errorString());

    Connection* conn = posConnection();
    if (!conn || !conn->isOpen())
        return fail(file, QStringLiteral("資料庫未連線"));
    const QString sql = QStringLiteral("select * from ocheck where opdate = ") +
                        QuotDate(QDateTime(day, QTime(0, 0)), Dialect()) + QStringLiteral(" and delmark <> 'X' ") +
                        QStringLiteral(" order by checkno ");
    auto checks = conn->query(sql);
    if (!checks)
        return fail(file, conn->lastError());
    if (!checks->next()) {
        file.close();
        noteEmptyDay();
        return false;
    }

    const QString dayText = day.toString(QStringLiteral("yyyy/MM/dd"));
    bool first = true;
    do {
        const Recordset& c = *checks;
        const Money cash = c.money(QStringLiteral("CashAmt"));
        Money paid[4];
        for (int i = 0; i < 4; ++i)
            paid[i] = c.money(QStringLiteral("PayAmt") + QString::number(i + 1));
        DelimitedLine line(QLatin1Char('\t'));
        line.add(store).add(QStringLiteral("001")).add(dayText);
        line.add(c.text(QStringLiteral("BillTime")).remove(QLatin1Char(':')));
        line.add(daningTxnNo(c.text(QStringLiteral("CheckNo")))).add(item).add(QString());
        line.add(cash).add(paid[0]).add(paid[1]).add(paid[2]);
        line.add(QStringLiteral("0")).add(QStringLiteral("0")).add(QStringLiteral("0"));
        line.add(paid[3]).add(c.money(QStringLiteral("Discount")));
        line.add(cash + paid[0] + paid[1] + paid[2] + paid[3]).add(QStringLiteral("0"));
        // Lines are separated, not ended: the mall's reader takes a CR LF after the last line as an empty record.
        const bool ok = (first || file.writeBytes(file.lineEndBytes())) && file.write(line.text());
        if (!ok)
            return fail(file, QStringLiteral("無法寫入檔案: ") + local + QStringLiteral(" ") + file.errorString());
        first = false;
        clock().processEvents();
    } while (checks->next());
    if (!file.close())
        return fail(file, QStringLiteral("無法寫入檔案: ") + local + QStringLiteral(" ") + file.errorString());

    QString message;
    if (!FTP_put(local, name, s.ftpHost, s.ftpUser, s.ftpPwd, s.ftpSendDir, message)) {
        const QString text = QStringLiteral("傳送檔案失敗，檔名:") + local;
        WriteLog(text);
        WriteFGLog(kTransfer, text);
        WriteAPLog(globals().exeName, QStringLiteral("傳送檔案"), text, name);
        return false;
    }
    WriteLog(QStringLiteral("傳送檔案，檔名:") + local);
    WriteLog(QStringLiteral("轉檔作業完成"));
    WriteFGLog(kTransfer, QStringLiteral("轉檔作業完成"));
    return true;
}

} // namespace

QString daningTxnNo(const QString& checkNo)
{
    return QStringLiteral("S") + checkNo.left(6) + atLeastThreeDigits(leadingNumber(checkNo.mid(7)));
}

bool SendDataByDaNing(const QDate& day)
{
    return guardExport(kLabel, FailureReport::Alert, [&] {
        return run(day);
    });
}

} // namespace orl
