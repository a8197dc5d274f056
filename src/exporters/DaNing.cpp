/*
 * Builds and uploads the DaNing sales file for one business day. The day's checks that are not
 * voided are streamed in check-number order. Each check becomes one tab-separated Big5 line in the
 * program folder, and the finished file is then handed to the run's uploader. DaningRun owns the
 * output file, and its cleanUp closes that file. SendDataByDaNing runs the export inside guardRun,
 * which reports failures as alerts. daningTxnNo builds each line's transaction number.
 */
#include "exporters/DaNing.h"
#include "exporters/ExporterRegistry.h"

#include "core/Log.h"
#include "exporters/ExportRun.h"
#include "exporters/ExporterHelpers.h"
#include "exporters/FileNameSettings.h"
#include "exporters/RecordWriter.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByDaNing");
const QString kTransfer = QStringLiteral("資料傳送");

// The sign is added after padding, so it does not count toward the three digits: 7 gives "007", -5
// gives "-005", and 1234 stays "1234".
QString atLeastThreeDigits(qint64 n)
{
    const QString digits = QString::number(n < 0 ? -n : n).rightJustified(3, QLatin1Char('0'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

class DaningRun : public ExportRun {
public:
    explicit DaningRun(const RunContext& ctx) : ExportRun(ctx, kLabel) {}
    ExportResult run(const QDate& day);

private:
    void cleanUp() override { m_file.close(); }

    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
};

// Blank store and item numbers fall back to "999" and "0000", and each fallback is logged. The
// day's validity is checked only after these fallbacks.
ExportResult DaningRun::run(const QDate& day)
{
    const Settings& s = settings();
    OutputFile& file = m_file;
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
    if (!day.isValid())
        return fail(QStringLiteral("營業日不是日期"));
    // The store number becomes part of the file name, so it must be usable there.
    if (!settingsFitFileName({{QStringLiteral("StoreNo"), store}}))
        return ExportResult::Failed;

    const QString dir = m_ctx.programDir();
    // Store "123" gives "123" + YYYYMMDD + ".txt"; the lines themselves carry the day as
    // yyyy/MM/dd instead.
    const QString name = store + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    const QString local = QDir(dir).filePath(name);
    // An older file of the same name is removed first; if it cannot be removed, the run fails
    // rather than write into it.
    if (QFile::exists(local) && !QFile::remove(local))
        return fail(QStringLiteral("無法刪除檔案: ") + local);
    if (!file.open(local, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + local + QStringLiteral(" ") + file.errorString());

    if (!connected())
        return ExportResult::Failed;
    const QString sql = QStringLiteral("select * from ocheck where opdate = ") +
                        QuotDate(QDateTime(day, QTime(0, 0)), Dialect()) + QStringLiteral(" and delmark <> 'X' ") +
                        QStringLiteral(" order by checkno ");
    // One line per check from the check row alone: the day is streamed, never held whole.
    auto checks = m_conn->queryStreamed(sql);
    if (!checks)
        return fail(m_conn->lastError());
    // The first next() separates an empty day from a query error. An empty day leaves the closed,
    // empty file in place and returns EmptyDay without uploading.
    if (!checks->next()) {
        if (!checks->error().isEmpty())
            return fail(checks->error());
        file.close();
        return ExportResult::EmptyDay;
    }

    const QString dayText = day.toString(QStringLiteral("yyyy/MM/dd"));
    bool first = true;
    do {
        const Recordset& c = *checks;
        const Money cash = c.money(QStringLiteral("CashAmt"));
        // PayAmt1 to PayAmt4. PayAmt4 is written after three fixed zero fields, not beside the
        // other three payments.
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
        // The total is cash plus all four payments; Discount is written separately and is not part
        // of it.
        line.add(cash + paid[0] + paid[1] + paid[2] + paid[3]).add(QStringLiteral("0"));
        // Lines are separated, not ended: the mall's reader takes a CR LF after the last line as an empty record.
        const bool ok = (first || file.writeBytes(file.lineEndBytes())) && file.write(line.text());
        if (!checkWrite(ok, file))
            return ExportResult::Failed;
        first = false;
        // Lets pending events run between lines while a long day is written.
        clock().processEvents();
    } while (checks->next());
    // A false next() can mean either the end of the rows or a read error, so the error text
    // decides which.
    if (!checks->error().isEmpty())
        return fail(checks->error());
    // The stream is released before the file is closed and uploaded.
    checks.reset();
    // Closing can fail as well, and that counts as a write failure.
    if (!checkWrite(file.close(), file))
        return ExportResult::Failed;

    QString message;
    // On failure the message goes to three logs and the local file is kept; on success the file
    // also stays in the program folder.
    if (!m_ctx.uploader->put(local, name, message)) {
        const QString text = QStringLiteral("傳送檔案失敗，檔名:") + local;
        WriteLog(text);
        WriteFGLog(kTransfer, text);
        WriteAPLog(*m_conn, m_ctx.exeName, QStringLiteral("傳送檔案"), text, name);
        return ExportResult::Failed;
    }
    WriteLog(QStringLiteral("傳送檔案，檔名:") + local);
    WriteLog(QStringLiteral("轉檔作業完成"));
    WriteFGLog(kTransfer, QStringLiteral("轉檔作業完成"));
    return ExportResult::Delivered;
}

} // namespace

// The seventh character is skipped. leadingNumber reads the digits from the eighth character on,
// and the result is padded to three digits.
QString daningTxnNo(const QString& checkNo)
{
    return QStringLiteral("S") + checkNo.left(6) + atLeastThreeDigits(leadingNumber(checkNo.mid(7)));
}

ExportResult SendDataByDaNing(const RunContext& ctx, const QDate& day)
{
    // Any failure inside the run is reported through guardRun with an alert.
    return guardRun(kLabel, FailureReport::Alert, [&] { return DaningRun(ctx).run(day); });
}

} // namespace orl
