/*
 * Runs the service's exports and the helpers around them. runExporter looks up an exporter and
 * opens a run in the delivery ledger. For a chosen day it first moves that day's earlier waiting
 * files aside, then runs the export and closes the run as delivered, nothing, failed or not-sent.
 * deliveryLedger keeps a single ledger object in a function-local static, so every caller shares
 * one open database until its path changes. Day text is normalized to yyyy/MM/dd, missing
 * exporters and failed uploads go to both the log grid and the log, and the POS connection and
 * mode settings check are thin wrappers over the connection slot and the registries.
 */
#include "service/ServiceSupport.h"
#include "service/RunContextFactory.h"

#include "core/DeliveryLedger.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "exporters/ExporterRegistry.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace orl {

QString normalizeDay(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // Only the first ten characters are tried against the four formats, so "2024-03-07T10:00:00"
    // becomes "2024/03/07" through yyyy-MM-dd; text they all reject, such as "2024/02/30", falls
    // through to the ISO parse of the whole text and ends as "".
    for (const char* fmt : {"yyyy/MM/dd", "yyyy/M/d", "yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t.left(10).trimmed(), QLatin1String(fmt));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy/MM/dd"));
    }
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid())
        return dt.date().toString(QStringLiteral("yyyy/MM/dd"));
    return {};
}

void reportMissingExporter(const QString& type, const QString& exporterName)
{
    const QString text = QStringLiteral("本版本尚未提供此工作模式的轉檔(") + exporterName + QStringLiteral(")");
    WriteFGLog(type, text);
    WriteLog(text);
}

DeliveryLedger& deliveryLedger()
{
    static std::unique_ptr<DeliveryLedger> ledger;
    // The path is recomputed on every call, so a changed program folder or executable name reopens
    // the ledger; an empty program folder means the current directory.
    const QString dir = globals().programDir.isEmpty() ? QDir::currentPath() : globals().programDir;
    const QString path = QDir(dir).filePath(globals().exeName + QStringLiteral(".ledger.sqlite"));
    if (!ledger || ledger->path() != path) {
        ledger.reset(); // one open database at a time
        ledger = std::make_unique<DeliveryLedger>(path, [](const QString& text) {
            WriteErrLogSilent(QStringLiteral("DeliveryLedger"), text);
        });
    }
    return *ledger;
}

void supersedeWaitingFiles(DeliveryLedger& ledger, const QString& mode, const QDate& day, qint64 currentRun)
{
    for (const LedgerFile& f : ledger.waitingFiles(mode, day, currentRun)) {
        const QFileInfo fi(f.path);
        // A file already gone from disk is still marked superseded, at its old path; a file whose
        // folder cannot be made or whose move fails is only logged and not marked.
        if (!fi.isFile()) {
            ledger.markSuperseded(f.id, f.path);
            continue;
        }
        QDir dir = fi.absoluteDir();
        if (!dir.mkpath(QStringLiteral("SUPERSEDED"))) {
            WriteLog(QStringLiteral("無法建立目錄:") + dir.filePath(QStringLiteral("SUPERSEDED")));
            continue;
        }
        QString target = dir.filePath(QStringLiteral("SUPERSEDED/") + fi.fileName());
        // An earlier superseded copy of the same name is kept: the new one gets "_" plus the
        // current time to the millisecond before its suffix, or no suffix when the file has none.
        if (QFileInfo::exists(target))
            target = dir.filePath(QStringLiteral("SUPERSEDED/") + fi.completeBaseName() + QLatin1Char('_') +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                                  (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix()));
        if (!QFile::rename(fi.absoluteFilePath(), target)) {
            WriteLog(QStringLiteral("無法搬移舊版檔案:") + fi.absoluteFilePath());
            continue;
        }
        ledger.markSuperseded(f.id, target);
        const QString text = QStringLiteral("舊版檔案不再傳送，已移至SUPERSEDED:") + fi.fileName();
        WriteLog(text);
        WriteFGLog(QStringLiteral("資料傳送"), text);
    }
}

ExportOutcome runExporter(const QString& name, std::optional<QDate> day, const QString& logType, Connection* upload)
{
    ExportFn fn = findExporter(name);
    if (!fn) {
        reportMissingExporter(logType, name);
        return ExportOutcome::Missing;
    }
    // A chosen day is either the day close's day or a re-send's; a run without one is the start or a cycle,
    // whose files belong to the calendar day they were made on.
    const RunKind kind = day ? (logType == QStringLiteral("日結") ? RunKind::DayClose : RunKind::Resend)
                             : (logType == QStringLiteral("連線") ? RunKind::Start : RunKind::Cycle);
    const QString mode = settings().workMode;
    DeliveryLedger& ledger = deliveryLedger();
    // A start run is opened without a day; every other run is booked under the chosen day or, for
    // a cycle, today's date.
    const QDate ledgerDay = day ? *day : QDate::currentDate();
    const qint64 run = ledger.beginRun(mode, kind == RunKind::Start ? std::nullopt : std::optional<QDate>(ledgerDay),
                                       kind);
    // Only a run for a chosen day makes an existing day again, so only then are that day's earlier
    // waiting files set aside.
    if (day)
        supersedeWaitingFiles(ledger, mode, *day, run);

    // The failed-upload counter is sampled around the export; any rise turns the run into NotSent
    // below, even when the exporter reports Delivered.
    const quint64 failedBefore = failedUploadCount();
    PlacedFiles placed;
    const ExportResult result = runExport(fn, day, upload, &ledger, run);
    // A run that sent nothing delivered by putting its files in their folder (a mall's folder or share).
    if (result != ExportResult::Failed && ledger.runAttempts(run) == 0) {
        for (const QString& path : placed.paths()) {
            const QFileInfo fi(path);
            // Set-aside copies ("-1", "-2") are kept copies, not deliveries.
            const QString base = fi.completeBaseName();
            if (!fi.exists() || base.endsWith(QLatin1String("-1")) || base.endsWith(QLatin1String("-2")))
                continue;
            ledger.fileWritten(run, path, fi.absolutePath(), true);
        }
    }
    if (result != ExportResult::Failed && failedUploadCount() != failedBefore) {
        // The exporter's own messages stay; the window also tells that the mall has not got the files yet.
        const QString text = QStringLiteral("檔案上傳失敗，下次自動重送");
        WriteFGLog(logType, text);
        WriteLog(text);
        ledger.finishRun(run, QStringLiteral("not-sent"), text);
        return ExportOutcome::NotSent;
    }
    ExportOutcome outcome = ExportOutcome::Failed;
    switch (result) {
    case ExportResult::Delivered:
        outcome = ExportOutcome::Delivered;
        break;
    case ExportResult::EmptyDay:
        outcome = ExportOutcome::EmptyDay;
        break;
    case ExportResult::Failed:
        break;
    }
    // EmptyDay is stored as "nothing"; Missing never reaches this point because it returns before
    // a run is opened.
    ledger.finishRun(run, outcome == ExportOutcome::Delivered  ? QStringLiteral("delivered")
                          : outcome == ExportOutcome::EmptyDay ? QStringLiteral("nothing")
                                                               : QStringLiteral("failed"));
    return outcome;
}

bool checkModeSettings(const QString& mode, bool ask)
{
    // A mode with no check name, or a name under which no check is registered, counts as complete;
    // only a registered check can answer false.
    const QString name = workMode(mode).settingsCheck;
    if (name.isEmpty())
        return true;
    SettingsCheckFn check = findSettingsCheck(name);
    return !check || check(ask);
}

bool connectPos(const QString& connectionString)
{
    // The dialect is set only after the connection opened; a failed connect returns false at once.
    if (!ConnectADO(connectionString, posConnectionSlot(), settings().sqlTimeout))
        return false;
    SetDBType(*posConnection());
    return true;
}

} // namespace orl
