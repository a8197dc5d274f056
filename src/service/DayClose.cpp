#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "posdb/Connection.h"

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kDayClose = QStringLiteral("日結");
const QString kTransfer = QStringLiteral("資料傳送");
const QString kConnect = QStringLiteral("連線");

QString apLogQuery(const QString& action, const QString& msg)
{
    return QStringLiteral("select * from xxaplog ") + QStringLiteral(" where actionid = '") + action +
           QStringLiteral("' ") + QStringLiteral(" and progid = 'RQ0209' ") + QStringLiteral(" and LogMsg = ") +
           SqlStr(msg) + QStringLiteral(" order by filedate desc ");
}

/// True when the query returned at least one row; nullopt when it failed.
std::optional<bool> hasRow(Connection& c, const QString& sql)
{
    auto rs = c.query(sql);
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("BillClose"), c.lastError(), c.lastErrorCode());
        return std::nullopt;
    }
    return rs->next();
}

QString generationBlock(const QString& first, const QString& d8)
{
    return first + QStringLiteral("\r\n  檔名:") + d8 + QStringLiteral(".MDB\r\n  時間:") +
           clock().now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("\r\n");
}

/// True when both files hold the same bytes.
bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    return fa.readAll() == fb.readAll();
}

} // namespace

bool Service::BillClose()
{
    Connection* pos = posConnection();
    if (!pos)
        return false;
    Settings& s = settings();

    QString posDayText;
    getParamValue(*pos, QStringLiteral("OPDATE"), posDayText);
    const QString posDay = normalizeDay(posDayText);
    if (posDay.isEmpty()) {
        sharedBusinessDay().clear();
        return false;
    }
    sharedBusinessDay() = posDay;

    const QString closing = normalizeDay(s.opDate);
    if (s.opDate.trimmed().isEmpty()) {
        saveOpDate(posDay); // first run: remember the POS day, export nothing
        return false;
    }
    if (closing.isEmpty()) {
        WriteFGLog(kDayClose, QStringLiteral("營業日設定錯誤:") + s.opDate);
        return false;
    }

    const QString startAction = QStringLiteral("日結作業開始");
    const QString endAction = QStringLiteral("日結作業完成");
    const auto started = hasRow(*pos, apLogQuery(startAction, closing + QStringLiteral("日結作業")));
    if (!started)
        return false;
    const QString endQuery = apLogQuery(endAction, QStringLiteral("營業日:") + closing);
    if (*started) {
        const auto ended = hasRow(*pos, endQuery);
        if (!ended)
            return false;
        if (!*ended)
            clock().sleepMs(180 * 1000); // the POS is closing the day right now
        if (stopRequested())
            return false; // the process is ending: the day close waits for the next start
    }
    const auto ended = hasRow(*pos, endQuery);
    if (!ended || !*ended)
        return false;

    const QString startText = QStringLiteral("開始日結轉檔作業") + closing + QStringLiteral("->") + posDay;
    WriteFGLog(kDayClose, startText);
    WriteLog(startText);

    double open = 0;
    for (int i = 0; i < 10; ++i) {
        auto rs = pos->query(QStringLiteral("Select count(*) as CountCheck From OCHECK") +
                             QStringLiteral(" Where OPDate is NULL "));
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("BillClose"), pos->lastError(), pos->lastErrorCode());
            return false;
        }
        open = rs->next() ? rs->number(QStringLiteral("CountCheck")) : 0;
        if (open <= 0)
            break;
        clock().processEvents();
        clock().sleepMs(1000);
        if (stopRequested())
            return false;
    }
    WriteLog(closing + QStringLiteral("未結帳帳單筆數:") + QString::number(open, 'f', 0));

    const bool done = dayCloseDispatch(closing, posDay);
    // The POS has closed the day: a close that did not go through is a delivery still owed (retried next cycle).
    if (!done && currentWorkMode().dayClose != DayCloseKind::None)
        m_deliveryFailed = true;
    return done;
}

bool Service::dayCloseDispatch(const QString& closing, const QString& posDay)
{
    const WorkMode& wm = currentWorkMode();
    const QDate day = QDate::fromString(closing, QStringLiteral("yyyy/MM/dd"));
    const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
    const QString backup = EnsureTrailing(settings().backupDir);
    const QString progDir = EnsureTrailing(globals().programDir);

    // A closed day without any sale is done, not failed; it must not hold the business day back.
    // Files written whole but not sent also close the day: they wait for the next upload round, and exporting the
    // day again would append it twice (CS) or write a second file of it (WNPOS). The window says so.
    bool notSent = false;
    auto exportDay = [&]() {
        switch (runExporter(wm.dayCloseExporter, day, kDayClose, m_upload.get())) {
        case ExportOutcome::Delivered:
            return true;
        case ExportOutcome::NotSent:
            notSent = true;
            m_deliveryFailed = true;
            return true;
        case ExportOutcome::EmptyDay: {
            const QString t = QStringLiteral("營業日無交易資料:") + closing;
            WriteFGLog(kDayClose, t);
            WriteLog(t);
            return true;
        }
        case ExportOutcome::Failed:
        case ExportOutcome::Missing:
            break;
        }
        return false;
    };
    auto s1 = [&] { WriteFGLog(kTransfer, QStringLiteral("重轉資料上傳成功, 營業日:") + closing); };
    auto f1 = [&] {
        const QString t = QStringLiteral("重轉資料上傳失敗, 營業日:") + closing;
        WriteFGLog(kTransfer, t);
        WriteLog(t);
        return false;
    };
    auto f2 = [&] {
        WriteLog(QStringLiteral("Copy資料到上傳資料檔失敗,營業日:") + closing);
        return false;
    };

    switch (wm.dayClose) {
    case DayCloseKind::None:
        return false; // the close is looked for again next cycle
    case DayCloseKind::Export:
    case DayCloseKind::ExportToHost: {
        if (!exportDay())
            return f1();
        if (!notSent)
            s1();
        if (wm.dayClose == DayCloseKind::ExportToHost) {
            if (settings().posMenuSync)
                (void)runExporter(QStringLiteral("cmdUpdatePOSmenu"), std::nullopt, kDayClose);
            op().confirm(QStringLiteral("資料上傳SC主機成功\r\n 營業日:") + closing + QStringLiteral("\r\n 可進行關機作業"),
                         QStringLiteral("訊息視窗"), {QStringLiteral("確定")});
        }
        return completion(posDay, false);
    }
    case DayCloseKind::CompleteOnly:
        return completion(posDay, false);
    case DayCloseKind::EmptyDataFile:
        if (!m_upload || !emptyDataFile(QStringLiteral("BillClose"), false))
            return false;
        return completion(posDay, false);
    case DayCloseKind::RotateFiles: {
        for (const QString& prefix : wm.dayFiles) {
            const QString file = backup + prefix + d8 + QStringLiteral(".txt");
            if (!FileExists(file))
                continue;
            const QString copy = backup + prefix + d8 + QStringLiteral("-1.txt");
            if (!copyReplacing(file, copy) || !QFile::remove(file)) {
                WriteErrLogSilent(QStringLiteral("BillClose"), QStringLiteral("無法搬移檔案:") + file);
                return false;
            }
            clock().processEvents();
        }
        if (!exportDay())
            return f2();
        return completion(posDay, false);
    }
    case DayCloseKind::ProgramFolder: {
        for (const QString& prefix : wm.dayFiles) {
            const QString f = progDir + prefix + d8 + QStringLiteral(".txt");
            if (FileExists(f))
                QFile::remove(f);
            clock().processEvents();
        }
        if (!exportDay())
            return f2();
        bool moved = true;
        for (const QString& prefix : wm.dayFiles) {
            const QString name = prefix + d8 + QStringLiteral(".txt");
            const QString target = backup + name;
            const QString aside = backup + prefix + d8 + QStringLiteral("-1.txt");
            // Nothing was delivered during the day: the file stays in the program folder. An aside copy alone
            // means an earlier attempt of this close got that far.
            if (!FileExists(target) && !FileExists(aside))
                continue;
            // The day-time file is copied aside, never renamed away, so a failed step still leaves it where the
            // mall collects it; a retry whose target already is the new file keeps the earlier aside copy.
            const bool retried = FileExists(aside) && sameBytes(target, progDir + name);
            if (FileExists(target) && !retried && !copyReplacing(target, aside)) {
                WriteLog(QStringLiteral("無法搬移檔案:") + target + QStringLiteral("->") + aside);
                moved = false;
                continue;
            }
            if (!copyReplacing(progDir + name, target)) {
                WriteLog(QStringLiteral("無法搬移檔案:") + progDir + name + QStringLiteral("->") + target);
                moved = false;
            }
            clock().processEvents();
        }
        if (!moved) {
            const QString t = QStringLiteral("日結檔案無法搬移到備份目錄,下次自動重試,營業日:") + closing;
            WriteFGLog(kDayClose, t);
            return false;
        }
        return completion(posDay, false);
    }
    case DayCloseKind::DatedDataFile: {
        m_upload.reset();
        CopyBackFile(true);
        const QString target = backup + d8 + QStringLiteral(".MDB");
        if (!copyReplacing(templateFile(wm.dataFileTemplate), target)) {
            const QString t = QStringLiteral("無法重新產生即時資料檔,") + target;
            WriteLog(t);
            WriteFGLog(kDayClose, t);
            return false;
        }
        if (!ConnectDB(d8 + QStringLiteral(".MDB"))) {
            WriteLog(QStringLiteral("無法連到上傳資料檔,檔名:") + d8 + QStringLiteral(".MDB"));
            return false;
        }
        WriteTEXT(generationBlock(QStringLiteral("開始產生上傳資料檔"), d8), backup + QStringLiteral("Log.txt"));
        if (!exportDay()) {
            WriteLog(QStringLiteral("Copy資料到上傳資料檔失敗,檔名:") + d8 + QStringLiteral(".MDB"));
            return false;
        }
        WriteTEXT(generationBlock(QStringLiteral("產生上傳資料檔完成"), d8), backup + QStringLiteral("Log.txt"));
        return completion(posDay, true);
    }
    }
    return false;
}

bool Service::emptyDataFile(const QString& procedure, bool alert)
{
    auto report = [&](const QString& text) {
        if (alert)
            WriteErrLog(procedure, text, m_upload->lastErrorCode());
        else
            WriteErrLogSilent(procedure, text, m_upload->lastErrorCode());
        return false;
    };
    // All tables or none: a file with some of them emptied would hold half a day.
    Transaction txn(*m_upload);
    for (const QString& table : currentWorkMode().dataFileTables) {
        const QString sql = QStringLiteral("Delete from ") + table;
        if (!m_upload->execute(sql))
            return report(sql + QStringLiteral(": ") + m_upload->lastError());
        clock().processEvents();
    }
    if (txn.ok() && !txn.commit())
        return report(m_upload->lastError());
    return true;
}

bool Service::completion(const QString& posDay, bool afterRur)
{
    const QString done = QStringLiteral("日結重新轉出交易資料完成.");
    WriteFGLog(kConnect, done);
    WriteLog(done);
    if (!WriteIni(QStringLiteral("OPDate"), posDay) && !afterRur) {
        WriteErrLogSilent(QStringLiteral("BillClose"), QStringLiteral("無法寫入設定檔: OPDate"));
        return false;
    }
    settings().opDate = posDay;
    return true;
}

} // namespace orl
