#include "exporters/UploadAndMove.h"

#include "core/Clock.h"
#include "core/DeliveryLedger.h"
#include "core/Log.h"
#include "exporters/FileLayoutCheck.h"
#include "exporters/RunContext.h"
#include "io/FileSync.h"
#include "io/Ftp.h"
#include "posdb/PosDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orl {
namespace {

thread_local quint64 t_failedUploads = 0;

} // namespace

quint64 failedUploadCount()
{
    return t_failedUploads;
}

QStringList waitingFiles(const QString& dir, const QString& pattern)
{
    QStringList out;
    const QDir folder(dir);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (wildcardMatch(pattern, info.fileName()))
            out << info.fileName();
    }
    return out;
}

UploadOutcome uploadAndMove(const RunContext& ctx, const QString& dir, const QStringList& fileNames)
{
    return uploadAndMove(ctx, dir, fileNames, SentFileReport());
}

UploadOutcome uploadAndMove(const RunContext& ctx, const QString& dir, const QStringList& fileNames,
                            const SentFileReport& onSent)
{
    UploadOutcome outcome;
    const QDir folder(dir);
    const QString logDir = folder.filePath(QStringLiteral("LOG"));
    if (!QFileInfo(logDir).isDir() && !folder.mkpath(QStringLiteral("LOG")))
        WriteLog(QStringLiteral("無法建立目錄:") + logDir);

    for (const QString& name : fileNames) {
        const QString local = folder.filePath(name);
        // A file that does not match its layout would be refused or misread by the mall: keep it here, unsent,
        // for the installer to look at.
        if (const auto wrong = checkFileLayout(ctx.settings.workMode, local)) {
            const QString text = QStringLiteral("檔案格式檢查失敗，不傳送:") + name + QStringLiteral(" ") + *wrong;
            WriteLog(text);
            WriteFGLog(QStringLiteral("資料傳送"), text);
            if (ctx.pos)
                WriteAPLog(*ctx.pos, ctx.exeName, QStringLiteral("傳送檔案"), text, local);
            outcome.failed << name;
            outcome.rejected << name;
            ++t_failedUploads; // the run did not deliver everything: its result says so
            if (ctx.ledger)
                ctx.ledger->deliveryAttempt(ctx.ledgerRun, local, QStringLiteral("self-check"), false, false, text);
            continue;
        }
        // On record before the upload starts: a run killed in the transfer still leaves the file known.
        if (ctx.uploader)
            ctx.noteWritten(local, ctx.uploader->destination(), false);
        QString message;
        const bool arrived = ctx.uploader && ctx.uploader->put(local, name, message);
        if (arrived) {
            const QString target = QDir(logDir).filePath(name);
            if (replaceFile(local, target)) {
                ctx.noteMoved(local, target);
                WriteLog(QStringLiteral("傳送檔案，檔名:") + name);
                outcome.sent << name;
            } else {
                // Sent, but still here: the next run sends it again rather than losing track of it.
                WriteLog(QStringLiteral("傳送檔案，檔名:") + name + QStringLiteral(" 無法搬移到:") + target);
                outcome.sent << name;
            }
            if (onSent)
                onSent(name, local);
        } else {
            const QString text = QStringLiteral("傳送檔案失敗，檔名:") + name;
            WriteLog(text);
            WriteFGLog(QStringLiteral("資料傳送"), text);
            if (ctx.pos)
                WriteAPLog(*ctx.pos, ctx.exeName, QStringLiteral("傳送檔案"), text, local);
            outcome.failed << name;
            ++t_failedUploads;
        }
        if (ctx.clock)
            ctx.clock->processEvents();
    }
    return outcome;
}

} // namespace orl
