#include "exporters/Dfe.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExportRun.h"
#include "exporters/FileNameSettings.h"
#include "exporters/RecordWriter.h"
#include "exporters/UploadAndMove.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "io/Text.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <array>
#include <cmath>

namespace orl {

namespace {

const QString kLabel = QStringLiteral("SendDataByDFE");
const QString kTransfer = QStringLiteral("資料傳送");
// Where the POS programs keep their data when no data-file directory is set.
const QString kFallbackDir = QStringLiteral("C:\\VI35\\DAT");

/// One hour of the day: the invoice amount and the invoice count.
struct Hour {
    Money amount;
    Money count;
};

/// One row of the hourly sums of a register; `hour` is -1 for invoices without a time.
struct HourRow {
    int hour;
    Money amount;
    Money count;
};

class DfeRun : public ExportRun {
public:
    DfeRun(const RunContext& ctx, std::optional<QDate> day)
        : ExportRun(ctx, kLabel), m_chosen(day)
    {
    }
    bool run();
    bool emptyDay() const { return m_emptyDay; }

private:
    void cleanUp() override { m_file.close(); }
    /// Reads the hourly sums, the NI takings and the last check time of every register of the day, a statement
    /// each, before the registers are written: a busy day with many registers costs no more round trips.
    bool readRegisterTotals();
    /// The hourly and summary records of one register; skipped (true) when it took nothing.
    bool writeRegister(const QString& posId);
    QString valid() const { return m_condition + QStringLiteral(" and delmark <> 'X'"); }

    std::optional<QDate> m_chosen;
    bool m_emptyDay = false;
    QDate m_day;
    QString m_condition;
    OutputFile m_file{OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf};
    std::array<Hour, 24> m_hours; // the hourly table, cleared per register
    // By register (its POSID trimmed, as a lookup by SqlStr(POSID) matches it).
    QHash<QString, QList<HourRow>> m_hourRows; ///< in hour order
    QHash<QString, Money> m_ni;
    QHash<QString, QString> m_lastTimes; ///< HHmmss of the newest check
    Money m_grandAmount;
    Money m_grandCount;
};

bool DfeRun::run()
{
    WriteFGLog(QStringLiteral("連線"), QStringLiteral("檢查交易資料.."));
    if (!connected())
        return false;

    if (m_chosen) {
        m_day = *m_chosen;
        if (!m_day.isValid())
            return fail(QStringLiteral("營業日不是日期"));
    } else {
        bool ok = false;
        m_day = parseDateValue(posParams().opDate, &ok).date();
        if (!ok || !m_day.isValid()) {
            // Not known until the day close has read the POS's business day: nothing to send yet.
            WriteLog(QStringLiteral("POS營業日不是日期: ") + posParams().opDate);
            return false;
        }
    }
    const QString dayLiteral = QuotDate(QDateTime(m_day, QTime(0, 0)), Dialect());
    // In a cycle the running day's open checks (no business day yet) count too.
    m_condition = m_chosen ? QStringLiteral(" where  opdate = ") + dayLiteral
                           : QStringLiteral(" where ( opdate is null or opdate = ") + dayLiteral + QStringLiteral(")");

    std::unique_ptr<Recordset> registers;
    if (!query(QStringLiteral("select distinct posid from invoice ") + m_condition +
                   QStringLiteral("   and delmark <> 'X' ") + QStringLiteral(" order by posid "),
               registers))
        return false;
    if (!registers->next()) {
        if (m_chosen)
            m_emptyDay = true; // a closed day without invoices is done: the day close moves on
        return false;
    }

    const Settings& s = settings();
    const QString name = dfeFileName(s.compNo.trimmed(), s.ftpUser, m_day);
    if (!settingsFitFileName({{QStringLiteral("CompNo/FTPUser"), name}}))
        return false;
    QString dir = m_ctx.folders.backup.trimmed();
    if (!DirExists(dir)) {
        WriteLog(QStringLiteral("未設定檔案存放目錄,將改放到") + kFallbackDir);
        dir = kFallbackDir;
        if (!DirExists(dir))
            return fail(QStringLiteral("目錄不存在: ") + dir);
    }
    const QString local = QDir(dir).filePath(name);
    if (QFile::exists(local) && !QFile::remove(local))
        return fail(QStringLiteral("無法刪除檔案: ") + local);
    if (!m_file.open(local, OutputFile::Mode::Truncate))
        return fail(QStringLiteral("無法開啟檔案: ") + local + QStringLiteral(" ") + m_file.errorString());
    if (!readRegisterTotals())
        return false;

    do {
        if (!writeRegister(registers->text(QStringLiteral("posid"))))
            return false;
        clock().processEvents();
    } while (registers->next());
    if (!m_file.close())
        return fail(QStringLiteral("無法寫入檔案: ") + local + QStringLiteral(" ") + m_file.errorString());

    const QString total = QStringLiteral("轉出帳單日期:") + m_day.toString(QStringLiteral("yyyy/MM/dd")) +
                          QStringLiteral("總金額/客數：") + DelimitedLine().add(m_grandAmount).text() +
                          QStringLiteral("/") + DelimitedLine().add(m_grandCount).text();
    WriteFGLog(kTransfer, total);
    WriteLog(total);

    // The next run rebuilds the file anyway, so a failed upload is no failure of the export.
    const UploadOutcome sent = uploadAndMove(m_ctx, dir, {name});
    if (sent.sent.contains(name)) {
        const QString text = QStringLiteral("傳送檔案成功，檔名:") + local;
        WriteFGLog(kTransfer, text);
        WriteAPLog(*m_conn, m_ctx.exeName, QStringLiteral("傳送檔案"), text, local);
    }
    return true;
}

bool DfeRun::readRegisterTotals()
{
    std::unique_ptr<Recordset> rs;
    if (!query(QStringLiteral("select posid , datepart(hh , filedate) as hour, sum(invamt) as sumAmt ,") +
                   QStringLiteral(" count(*) as CountRec from invoice") + valid() +
                   QStringLiteral(" group by posid , datepart(hh , filedate)") +
                   QStringLiteral(" order by posid , datepart(hh , filedate)"),
               rs))
        return false;
    while (rs->next()) {
        int hour = -1;
        if (!rs->isNull(QStringLiteral("hour")))
            hour = static_cast<int>(rs->money(QStringLiteral("hour")).truncated());
        m_hourRows[rs->text(QStringLiteral("posid")).trimmed()].append(
            {hour, rs->money(QStringLiteral("sumAmt")), rs->money(QStringLiteral("CountRec"))});
    }

    // Takings of items sent by the kitchen printer class "NI" (positive prices only), each item once per
    // register whose invoices name its check.
    if (!query(QStringLiteral("select inv.posid , sum(i.Amt) as SumAmt from orderi i , ") +
                   QStringLiteral(" ( select distinct posid , checkno from invoice ") + valid() +
                   QStringLiteral(" ) inv ") + QStringLiteral(" where i.refcheckno = inv.checkno ") +
                   QStringLiteral(" and i.refkptype = 'NI' ") + QStringLiteral(" and i.price > 0 ") +
                   QStringLiteral(" group by inv.posid "),
               rs))
        return false;
    while (rs->next())
        m_ni[rs->text(QStringLiteral("posid")).trimmed()] += rs->money(QStringLiteral("SumAmt"));

    // The newest real time counts: max() passes over checks without one, wherever a database sorts NULLs.
    if (!query(QStringLiteral("select posid , max(filedate) as filedate from ocheck ") + valid() +
                   QStringLiteral(" group by posid "),
               rs))
        return false;
    QHash<QString, QDateTime> newest;
    while (rs->next()) {
        bool ok = false;
        const QDateTime t = parseDateValue(rs->value(QStringLiteral("filedate")), &ok);
        if (!ok)
            continue;
        const QString key = rs->text(QStringLiteral("posid")).trimmed();
        auto it = newest.find(key);
        if (it == newest.end())
            newest.insert(key, t);
        else if (t > *it)
            *it = t;
    }
    for (auto it = newest.cbegin(); it != newest.cend(); ++it)
        m_lastTimes.insert(it.key(), it.value().toString(QStringLiteral("HHmmss")));
    return true;
}

bool DfeRun::writeRegister(const QString& posId)
{
    m_hours.fill(Hour());
    const QString reg = posId.trimmed();
    const auto rows = m_hourRows.constFind(reg);
    if (rows == m_hourRows.constEnd())
        return true;
    for (const HourRow& row : *rows) {
        if (row.hour < 0) {
            WriteLog(QStringLiteral("發票時間空白,未計入時段:") + posId);
            continue;
        }
        if (row.hour > 23)
            continue;
        m_hours[row.hour].amount += row.amount;
        m_hours[row.hour].count += row.count;
    }
    Money amount;
    Money count;
    for (const Hour& h : m_hours) {
        amount += h.amount;
        count += h.count;
    }
    m_grandAmount += amount;
    m_grandCount += count;
    if (amount == 0 && count == 0)
        return true;

    const Money ni = m_ni.value(reg);
    const QString lastTime = m_lastTimes.value(reg, QStringLiteral("000000"));

    const QString key = PadLeftBytes(settings().compNo.trimmed(), 2) + m_day.toString(QStringLiteral("yyyyMMdd")) +
                        QStringLiteral("0000") + PadRightBytes(posId.right(1), 1) +
                        PadLeftBytes(settings().storeNo.trimmed(), 6) +
                        PadLeftBytes(settings().floorId.trimmed(), 2) + PadLeftBytes(settings().compNo.trimmed(), 2);
    QString hourly = key + QStringLiteral("5000") + lastTime;
    for (const Hour& h : m_hours)
        hourly += dfeAmount(h.amount) + ZeroPadBytes(h.count, 10);
    hourly += dfeAmount(ni);

    QString summary = key + QStringLiteral("9999") + lastTime;
    for (int slot = 0; slot < 24; ++slot) {
        Money slotAmount;
        Money slotCount;
        if (slot == 0 || slot == 6 || slot == 16)
            slotAmount = amount;
        else if (slot == 5)
            slotCount = amount;
        else if (slot == 17)
            slotAmount = count;
        summary += dfeAmount(slotAmount) + ZeroPadBytes(slotCount, 10);
    }
    summary += ZeroPadBytes(0, 10);

    if (!m_file.writeLine(hourly) || !m_file.writeLine(summary))
        return fail(QStringLiteral("無法寫入檔案: ") + m_file.path() + QStringLiteral(" ") + m_file.errorString());
    return true;
}

} // namespace

QString dfeAmount(Money amount)
{
    if (amount < 0)
        return QStringLiteral("-") + ZeroPadBytes(-amount, 9);
    return ZeroPadBytes(amount, 10);
}

QString dfeFileName(const QString& compNo, const QString& ftpUser, const QDate& day)
{
    return compNo + ftpUser.mid(0, 1) + ftpUser.mid(2, 1) + ftpUser.mid(4, 2) +
           day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

ExportResult SendDataByDFE(const RunContext& ctx, std::optional<QDate> day)
{
    return guardRun(kLabel, FailureReport::Alert, [&] {
        DfeRun run(ctx, day);
        if (run.run())
            return ExportResult::Delivered;
        return run.emptyDay() ? ExportResult::EmptyDay : ExportResult::Failed;
    });
}

} // namespace orl
