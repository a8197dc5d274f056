#pragma once
#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <functional>

namespace orl {

struct RunContext;

/// The files of `dir` whose names match `pattern` (* and ?, not case-sensitive), oldest name first.
/// Only plain files; the "LOG" folder and set-aside copies are the caller's concern through the pattern.
QStringList waitingFiles(const QString& dir, const QString& pattern);

/// What one upload round did.
struct UploadOutcome {
    QStringList sent;   ///< uploaded and moved into "LOG"
    QStringList failed; ///< left in place for the next run (also those in `rejected`)
    QStringList rejected; ///< failed their layout check and were not sent: the run did not deliver them
};

/// Uploads each named file of `dir` with the run's uploader under its own name, and moves every file that arrived
/// into `dir` + "LOG" (created when missing), replacing a file of the same name there; program log
/// "傳送檔案，檔名:" + name. A file that did not arrive stays where it is for the next run: program log and log
/// grid ("資料傳送") "傳送檔案失敗，檔名:" + name, and an xxAPLOG row on the run's connection (the executable's
/// name, "傳送檔案", the message, the local path). Never fails the caller's export.
/// Before it is sent, each file is checked against its layout (`checkFileLayout` with the run's work mode); one that
/// fails stays where it is, unsent, and is reported the same way with "檔案格式檢查失敗，不傳送:" + name + " " +
/// the reason.
UploadOutcome uploadAndMove(const RunContext& ctx, const QString& dir, const QStringList& fileNames);

/// How many files did not arrive in the upload rounds of this thread so far. The service compares it around an
/// export: a run that wrote its files but could not send them is reported as such, not as delivered.
quint64 failedUploadCount();

/// Called for each file that arrived, right after it was moved, with its name and the path it was sent from
/// (modes that report each sent file themselves).
using SentFileReport = std::function<void(const QString& name, const QString& localPath)>;
UploadOutcome uploadAndMove(const RunContext& ctx, const QString& dir, const QStringList& fileNames,
                            const SentFileReport& onSent);

} // namespace orl
