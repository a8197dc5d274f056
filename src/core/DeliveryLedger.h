#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct sqlite3;

namespace orl {

/// What started a run.
enum class RunKind { Cycle, DayClose, Resend, Start };

/// Where one file stands. "Written" files wait for delivery; "Sent" arrived; "Confirmed" arrived and the
/// destination reported the full size; "Failed" did not arrive and waits for the next run; "Superseded" was
/// replaced by a newer version of its day and is never sent.
enum class FileState { Written, Sent, Confirmed, Failed, Superseded };

QString runKindName(RunKind kind);
QString fileStateName(FileState state);

/// One file the ledger knows.
struct LedgerFile {
    qint64 id = 0;
    qint64 runId = 0;
    QString mode;
    QDate day;
    QString kind;
    QString name;
    QString path; ///< where the file is now (moved into LOG after it was sent)
    qint64 size = 0;
    QString sha256;
    QString destination;
    FileState state = FileState::Written;
    int attempts = 0;
    QDateTime written;
    QDateTime sent;
    QString lastError;
};

/// One business day of one mode as the ledger sees it.
struct LedgerDay {
    QDate day;
    QString mode;
    /// "delivered", "nothing" (the day had nothing to send), "failed", "waiting" (written, not yet sent), "sent"
    /// (every file arrived, but no day close or re-send of the day is on record) or "missing" (nothing on record).
    QString state;
    int files = 0;
    QDateTime lastSent;
    int attempts = 0;
    QString lastError;

    bool complete() const { return state == QLatin1String("delivered") || state == QLatin1String("nothing"); }
};

/// The record of every run, file and delivery attempt, kept in a small SQLite database in the program folder
/// (write-ahead log, so a killed run leaves it consistent). Recording never stands in the way of a delivery:
/// every method swallows its own errors and reports them once through the error hook.
class DeliveryLedger {
public:
    using ErrorHook = std::function<void(const QString&)>;

    /// Opens (creating when needed) the ledger at `path`. Failures go to `onError`; the ledger then records
    /// nothing and answers every question with "nothing known".
    explicit DeliveryLedger(const QString& path, ErrorHook onError = {});
    ~DeliveryLedger();
    DeliveryLedger(const DeliveryLedger&) = delete;
    DeliveryLedger& operator=(const DeliveryLedger&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    /// A run begins; returns its id (0 when it could not be recorded).
    qint64 beginRun(const QString& mode, std::optional<QDate> day, RunKind kind);
    /// "delivered", "nothing", "failed" or "missing-exporter", with the failure's text.
    void finishRun(qint64 runId, const QString& result, const QString& message = QString());

    /// A complete file of the run is in place at `path`; `delivered` when being there is the delivery (a mall's
    /// folder or share). Returns the file's id; the same file content at the same path is one row.
    qint64 fileWritten(qint64 runId, const QString& path, const QString& destination, bool delivered);
    /// One attempt to deliver the file at `path` to `destination`.
    void deliveryAttempt(qint64 runId, const QString& path, const QString& destination, bool ok, bool sizeConfirmed,
                         const QString& message);
    /// How many delivery attempts the run made.
    int runAttempts(qint64 runId) const;
    /// The file at `from` now lives at `to` (moved into LOG after it was sent, or set aside).
    void fileMoved(const QString& from, const QString& to);

    /// The files of `mode`'s `day` made by whole-day runs (day close, re-send) other than `exceptRun` that still
    /// wait for delivery (written or failed). Per-cycle files are never among them: no whole-day run makes them
    /// again.
    QList<LedgerFile> waitingFiles(const QString& mode, const QDate& day, qint64 exceptRun = 0) const;
    void markSuperseded(qint64 fileId, const QString& newPath);

    /// Tidies up after a run that was killed: runs that never finished are closed as failed, and a file that was
    /// moved (into LOG after it was sent, or aside into SUPERSEDED) before the move could be recorded gets its row
    /// pointed at where it is now. Only for the program's start: no run of this program folder may be going on.
    /// Returns how many runs were closed.
    int recoverInterruptedRuns();

    QList<LedgerFile> files(const QString& mode, const QDate& day) const;
    /// Every mode's days from `from` to `to` (inclusive) that have anything on record.
    QList<LedgerDay> days(const QDate& from, const QDate& to) const;
    LedgerDay dayState(const QString& mode, const QDate& day) const;
    /// The latest day of `mode` whose whole-day run completed (delivered or nothing to send).
    std::optional<QDate> lastCompleteDay(const QString& mode) const;
    /// The earliest day of `mode` with a day close or re-send on record.
    std::optional<QDate> firstWholeDay(const QString& mode) const;

    void setValue(const QString& key, const QString& value);
    QString value(const QString& key) const;

private:
    bool exec(const char* sql);
    void fail(const QString& what) const;
    LedgerDay summarize(const QString& mode, const QDate& day) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    ErrorHook m_onError;
    mutable bool m_reported = false;
};

/// SHA-256 of a file's bytes, lower-case hex; empty when it cannot be read.
QString fileSha256(const QString& path);

} // namespace orl
