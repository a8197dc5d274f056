/*
 * Re-sends a chosen business day, or prepares the current day to be delivered again, as the
 * current work mode's `resend` and `today` kinds direct. cmdSendAgain takes a day, asking the
 * operator when none is given, and refuses while the service is online outside the start's
 * catch-up. It then branches on `wm.resend`: export again; set the delivered files aside first and
 * restore them if the export fails; ask for a second date; rebuild in the program folder and copy
 * to the backup folder; or regenerate a dated Access data file. setAside and putBack move X D8
 * ".txt" to and from X D8 "-2.txt". WindowLock keeps the window disabled for each command, and
 * both commands start with m_lastJobOk false.
 */
#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "posdb/Connection.h"
#include "io/FileSync.h"

#include <QFile>

namespace orl {

namespace {

// Log category shared by every log entry in this file.
const QString kTransfer = QStringLiteral("資料傳送");

/// Sets X D8 ".txt" aside as X D8 "-2.txt" in `dir`, replacing an older set-aside copy. False when a file
/// could not be set aside; the ones already moved are then back in place.
bool setAside(const QString& dir, const QStringList& prefixes, const QString& d8)
{
    // Prefixes already moved, so that a later failure can move exactly those back.
    QStringList moved;
    for (const QString& prefix : prefixes) {
        const QString file = dir + prefix + d8 + QStringLiteral(".txt");
        const QString aside = dir + prefix + d8 + QStringLiteral("-2.txt");
        // A prefix without a file for the day is skipped, not treated as an error. Only the files
        // present are set aside. Example: prefix "S" in "D:/bak/" moves "D:/bak/S<d8>.txt" to
        // "D:/bak/S<d8>-2.txt".
        if (!FileExists(file))
            continue;
        // replaceFile overwrites an older "-2" copy, so at most one set-aside copy per file
        // exists.
        if (!replaceFile(file, aside)) {
            WriteLog(QStringLiteral("無法搬移檔案:") + file + QStringLiteral("->") + aside);
            // Rolls back only the prefixes moved so far. The rollback results are not checked, and
            // the function returns false either way.
            for (const QString& p : moved)
                (void)replaceFile(dir + p + d8 + QStringLiteral("-2.txt"), dir + p + d8 + QStringLiteral(".txt"));
            return false;
        }
        moved << prefix;
    }
    return true;
}

/// A re-send that did not go through: every set-aside copy whose file is missing or was only partly rebuilt
/// goes back, so the files the mall already had are not lost.
void putBack(const QString& dir, const QStringList& prefixes, const QString& d8)
{
    // Every existing "-2" copy is moved back over its file, whether that file is missing, partly
    // rebuilt or fully rebuilt. A failure is logged and the loop goes on with the next prefix.
    for (const QString& prefix : prefixes) {
        const QString file = dir + prefix + d8 + QStringLiteral(".txt");
        const QString aside = dir + prefix + d8 + QStringLiteral("-2.txt");
        if (FileExists(aside) && !replaceFile(aside, file))
            WriteLog(QStringLiteral("無法搬移檔案:") + aside + QStringLiteral("->") + file);
    }
}

// One-button operator message; the answer is ignored.
void dialog(const QString& text, const QString& title = QString())
{
    op().confirm(text, title, {QStringLiteral("確定")});
}

/// Keeps the window disabled for the whole command, whatever way it ends.
class WindowLock {
public:
    // Disables the window on construction. The destructor re-enables it on every return path of
    // the command that holds it.
    explicit WindowLock(Service& s)
        : m_s(s)
    {
        emit m_s.windowEnabled(false);
    }
    ~WindowLock() { emit m_s.windowEnabled(true); }

private:
    Service& m_s;
};

} // namespace

bool Service::cmdSendAgain(std::optional<QDate> chosen)
{
    // Taken first, so the window stays disabled during the date prompt as well.
    WindowLock lock(*this);
    // Each branch below sets the result explicitly; any early return leaves it false.
    m_lastJobOk = false;
    if (!chosen)
        chosen = op().pickDate(QStringLiteral("指定日期重轉"), std::nullopt);
    // A cancelled or invalid date returns false with no dialog and no log entry.
    if (!chosen || !chosen->isValid())
        return false; // cancelled: nothing to send
    // While the service is online, re-sending is refused. The exception is the start's catch-up,
    // which sets m_catchingUp and calls this while already online.
    if (m_online && !m_catchingUp) {
        dialog(QStringLiteral("請先暫停服務"));
        return false;
    }
    QDate day = *chosen;
    // Both folders end with a separator, so that plain concatenation with prefix + d8 forms a file
    // path.
    const QString backup = EnsureTrailing(settings().backupDir);
    const QString progDir = EnsureTrailing(globals().programDir);
    const WorkMode& wm = currentWorkMode();
    // A mode without re-send counts as success. This makes the `None` case of the switch
    // unreachable.
    if (wm.resend == ResendKind::None) {
        m_lastJobOk = true; // nothing to do in this mode
        return true;
    }
    auto isCurrentDay = [&](const QDate& d) {
        // Applies only to modes with `resendStopsOnCurrentDay`. It compares the display form of
        // the day with the trimmed opDate setting. A match is reported as success without
        // exporting.
        return wm.resendStopsOnCurrentDay && DBDateDisp(d) == settings().opDate.trimmed();
    };
    // The day is exported; a missing exporter is reported in the log grid and ends the command.
    auto exportDay = [&]() -> std::optional<bool> {
        // `day` is captured by reference, so a second date chosen in AskSecondDay is the one
        // exported. A missing exporter yields nullopt, Delivered yields true, and any other
        // outcome yields false.
        const ExportOutcome outcome = runExporter(wm.resendExporter, day, kTransfer, m_upload.get());
        if (outcome == ExportOutcome::Missing)
            return std::nullopt;
        return outcome == ExportOutcome::Delivered;
    };
    auto r2 = [&](std::optional<bool> ok) {
        // A missing exporter returns false with no dialog and leaves m_lastJobOk false. Otherwise
        // the operator sees the result, and that result becomes the job status.
        if (!ok)
            return false;
        dialog(*ok ? QStringLiteral("資料重轉OK,營業日:") + DBDateDisp(day)
                   : QStringLiteral("資料重轉到上傳資料檔失敗,營業日:") + DBDateDisp(day));
        m_lastJobOk = *ok;
        return *ok;
    };

    switch (wm.resend) {
    case ResendKind::None:
        break;
    // Reports only to the logs, with no dialog; a failure is also written to the error log.
    case ResendKind::Export: {
        const QString dayText = DBDateDisp(day);
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        const std::optional<bool> ok = exportDay();
        if (!ok)
            return false;
        if (*ok) {
            WriteFGLog(kTransfer, QStringLiteral("重轉資料上傳成功, 營業日:") + dayText);
        } else {
            const QString t = QStringLiteral("重轉資料上傳失敗, 營業日:") + dayText;
            WriteFGLog(kTransfer, t);
            WriteLog(t);
        }
        m_lastJobOk = *ok;
        return *ok;
    }
    case ResendKind::SetAside: {
        const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
        // A failed set-aside has already rolled itself back, so nothing is exported and the
        // delivered files are unchanged.
        if (!setAside(backup, wm.dayFiles, d8)) {
            dialog(QStringLiteral("資料重轉到上傳資料檔失敗,營業日:") + DBDateDisp(day));
            return false;
        }
        // This check comes after the set-aside. For the current day, the files therefore stay set
        // aside as "-2" and the command still reports success.
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        const std::optional<bool> ok = exportDay();
        // A missing exporter and a failed export both restore the set-aside copies.
        if (!ok || !*ok)
            putBack(backup, wm.dayFiles, d8);
        return r2(ok);
    }
    case ResendKind::AskSecondDay: {
        // The second prompt is preset with the first date, and its answer replaces the day to
        // send.
        const auto second = op().pickDate(QStringLiteral("指定日期重轉"), day);
        if (!second || !second->isValid())
            return false;
        day = *second;
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        return r2(exportDay());
    }
    case ResendKind::ProgramFolder: {
        const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
        const QString failedText = QStringLiteral("資料重轉到上傳資料檔失敗,營業日:") + DBDateDisp(day);
        // Checked before any file moves, because every later step reads or writes the backup
        // folder.
        if (!DirExists(backup)) {
            // Nothing could reach the mall's folder: the day's files are left as they are.
            WriteFGLog(kTransfer, QStringLiteral("備份目錄不存在"));
            WriteLog(QStringLiteral("指定日期-") + failedText);
            dialog(failedText);
            return false;
        }
        if (!setAside(backup, wm.dayFiles, d8)) {
            WriteLog(QStringLiteral("指定日期-") + failedText);
            dialog(failedText);
            return false;
        }
        // Stale program-folder files for the day are deleted. Afterwards, any file found there was
        // written by this export.
        for (const QString& prefix : wm.dayFiles) {
            const QString f = progDir + prefix + d8 + QStringLiteral(".txt");
            if (FileExists(f))
                QFile::remove(f);
        }
        clock().processEvents();
        // For the current day, the command returns with the backup files set aside and the
        // program-folder files deleted.
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        const std::optional<bool> exported = exportDay();
        if (!exported) {
            putBack(backup, wm.dayFiles, d8);
            return false;
        }
        bool ok = *exported;
        if (ok) {
            // Each rebuilt file is copied to the backup folder and then removed from the program
            // folder. A failed copy marks the re-send failed but does not stop the loop.
            for (const QString& prefix : wm.dayFiles) {
                const QString name = prefix + d8 + QStringLiteral(".txt");
                if (!FileExists(progDir + name))
                    continue;
                // The mall collects from BackupDir: keep the program-folder copy when it could not get there.
                if (copyReplacing(progDir + name, backup + name)) {
                    QFile::remove(progDir + name);
                } else {
                    WriteLog(QStringLiteral("無法搬移檔案:") + progDir + name + QStringLiteral("->") + backup + name);
                    ok = false;
                }
                clock().processEvents();
            }
        }
        // On failure, every set-aside copy goes back over its file, including files that did copy
        // successfully.
        if (!ok)
            putBack(backup, wm.dayFiles, d8);
        const QString msg = ok ? QStringLiteral("資料重轉OK,營業日:") + DBDateDisp(day) : failedText;
        WriteLog(QStringLiteral("指定日期-") + msg);
        dialog(msg);
        m_lastJobOk = ok;
        return ok;
    }
    case ResendKind::DatedDataFile: {
        const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
        // The data file for a re-send is named after the day, for example "<d8>.MDB" in the backup
        // folder, and a fresh copy of the mode's template replaces it.
        const QString target = backup + d8 + QStringLiteral(".MDB");
        if (!copyReplacing(templateFile(wm.dataFileTemplate), target)) {
            const QString t = QStringLiteral("無法重新產生即時資料檔,") + target;
            WriteFGLog(kTransfer, t);
            WriteLog(t);
            return false;
        }
        // ConnectDB resolves the name inside the backup folder and sets m_upload. With the backup
        // folder unset or missing, it also stops the service.
        if (!ConnectDB(d8 + QStringLiteral(".MDB"))) {
            const QString t = QStringLiteral("無法連到上傳資料檔,檔名:") + d8 + QStringLiteral(".MDB");
            WriteFGLog(kTransfer, t);
            WriteLog(t);
            return false;
        }
        const QString block = QStringLiteral("開始產生上傳資料檔\r\n  檔名:") + d8 + QStringLiteral(".MDB\r\n  時間:") +
                              clock().now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("\r\n");
        WriteFGLog(kTransfer, block);
        // The same start block goes to the foreground log and to Log.txt in the backup folder.
        WriteTEXT(block, backup + QStringLiteral("Log.txt"));
        const std::optional<bool> ok = exportDay();
        if (!ok)
            return false;
        if (*ok) {
            WriteFGLog(kTransfer, QStringLiteral("成功轉出交易資料,營業日:") + day.toString(QStringLiteral("yyyy/MM/dd")));
        } else {
            const QString t = QStringLiteral("Copy資料到上傳資料檔失敗,檔名:") + d8 + QStringLiteral(".MDB");
            WriteFGLog(kTransfer, t);
            WriteLog(t);
        }
        m_lastJobOk = *ok;
        return *ok;
    }
    }
    // Reached only when `wm.resend` holds a value outside the enumerators handled above.
    return false;
}

bool Service::cmdSendAgainToday()
{
    WindowLock lock(*this);
    m_lastJobOk = false;
    // The day comes from the opDate setting, or from the shared business day when that setting is
    // blank.
    QString dayText = settings().opDate.trimmed();
    if (dayText.isEmpty())
        dayText = sharedBusinessDay();
    if (m_online && !m_catchingUp) {
        dialog(QStringLiteral("請先暫停服務"));
        return false;
    }
    const QString backup = EnsureTrailing(settings().backupDir);
    // Only the SetAside branch checks whether the parsed day is valid; the other branches do not
    // use `d8`.
    const QDate day = QDate::fromString(normalizeDay(dayText), QStringLiteral("yyyy/MM/dd"));
    const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
    const WorkMode& wm = currentWorkMode();

    switch (wm.today) {
    case TodayKind::NotAvailable:
        // Reported as success, so the command line's exit status does not mark the missing
        // function as a failure.
        dialog(QStringLiteral("尚未實施本功能"), QStringLiteral("訊息視窗"));
        m_lastJobOk = true;
        return true;
    case TodayKind::SetAside:
        if (!day.isValid()) {
            WriteFGLog(kTransfer, QStringLiteral("營業日設定錯誤:") + dayText);
            return false;
        }
        if (!setAside(backup, wm.dayFiles, d8))
            return false;
        break;
    case TodayKind::FreshDataFile:
        // Overwrites the mode's data file with a fresh copy of its template. The copy's result is
        // not checked.
        CopyBackFile(true);
        break;
    case TodayKind::EmptyDataFile: {
        if (!ConnectDB())
            return false;
        // The data file is disconnected whether or not the emptying succeeded.
        const bool emptied = emptyDataFile(QStringLiteral("cmdSendAgainToday"), true);
        DisConnectHost();
        if (!emptied)
            return false;
        break;
    }
    case TodayKind::Restart:
        break;
    }
    // Each prepared branch tells the panel, with two beeps, and saves an empty last check time
    // before reporting success.
    emit panelMessage(QStringLiteral("重新啟動服務後,即會重轉當日資料"), 2);
    saveLastCheckTime(QString());
    m_lastJobOk = true;
    return true;
}

} // namespace orl
