/*
 * Records runs, the files they produce and every delivery attempt in an SQLite database, and
 * answers status questions from it. A run is opened with beginRun, whose row id is then passed to
 * fileWritten, deliveryAttempt and finishRun. File rows are matched by absolute path and SHA-256,
 * so repeated reports of the same content reuse one row. Every statement goes through the local
 * Stmt wrapper, and every failure goes to fail, which reports at most once per ledger object.
 * summarize combines a day's file rows with its newest finished whole-day run to get the day's
 * state, which dayState and days return.
 */
#include "core/DeliveryLedger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace orl {

namespace {

// Run on every open with IF NOT EXISTS, so an existing ledger keeps its rows. Days are stored as
// ISO text (yyyy-MM-dd), which makes the string comparisons and MIN/MAX over day in the queries
// below follow calendar order.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY, mode TEXT NOT NULL, day TEXT, kind TEXT NOT NULL,
    started TEXT NOT NULL, finished TEXT, result TEXT, message TEXT);
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY, run_id INTEGER, mode TEXT NOT NULL, day TEXT, kind TEXT NOT NULL,
    name TEXT NOT NULL, path TEXT NOT NULL, size INTEGER, sha256 TEXT, destination TEXT,
    state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, written TEXT, sent TEXT, last_error TEXT);
CREATE INDEX IF NOT EXISTS files_day ON files (mode, day);
CREATE INDEX IF NOT EXISTS files_path ON files (path);
CREATE TABLE IF NOT EXISTS attempts (
    id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL, run_id INTEGER, at TEXT NOT NULL, destination TEXT,
    ok INTEGER NOT NULL, confirmed INTEGER NOT NULL, message TEXT);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);
)";

// An invalid date becomes a null QString, which Stmt::bind stores as SQL NULL rather than an empty
// string.
QString isoDay(const QDate& d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// Local time in ISO form, the same format readFile parses back.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

/// A prepared statement that finalizes itself.
class Stmt {
public:
    // With a null database or a prepare error, m_st stays null and the object tests false; callers
    // check that before binding.
    Stmt(sqlite3* db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            m_st = nullptr;
    }
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
    ~Stmt() { sqlite3_finalize(m_st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    explicit operator bool() const { return m_st != nullptr; }
    Stmt& bind(int i, const QString& v)
    {
        // A null QString binds NULL, while an empty non-null one binds ''. The "day IS ?3" match
        // in fileWritten relies on this to pair NULL days with each other.
        if (v.isNull()) {
            sqlite3_bind_null(m_st, i);
        } else {
            const QByteArray u = v.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `u` is
            // destroyed at the end of this block.
            sqlite3_bind_text(m_st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Stmt& bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_st, i, v);
        return *this;
    }
    /// One step; true for a row (SQLITE_ROW) or a finished statement when `wantRow` is false.
    bool step(bool wantRow = false)
    {
        const int rc = sqlite3_step(m_st);
        // With wantRow false, a row also counts as success. SELECT callers pass true, so an empty
        // result (SQLITE_DONE) reads as "no row".
        return wantRow ? rc == SQLITE_ROW : rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    QString text(int i) const
    {
        // SQL NULL comes back as a null pointer and becomes a null QString, which readFile's date
        // parsing turns into an invalid date.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
        return p ? QString::fromUtf8(p) : QString();
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_st, i); }

private:
    sqlite3_stmt* m_st = nullptr;
};

// Compares the stored text with each enum value's name. Unknown or NULL text falls back to
// Written, so such a row is treated as still waiting.
FileState stateFromName(const QString& s)
{
    for (FileState st : {FileState::Written, FileState::Sent, FileState::Confirmed, FileState::Failed,
                         FileState::Superseded}) {
        if (fileStateName(st) == s)
            return st;
    }
    return FileState::Written;
}

// The order here must match the column indexes read in readFile; a new column needs both changed.
constexpr const char* kFileColumns = "id, run_id, mode, day, kind, name, path, size, sha256, destination, state, "
                                     "attempts, written, sent, last_error";

LedgerFile readFile(const Stmt& st)
{
    LedgerFile f;
    f.id = st.integer(0);
    f.runId = st.integer(1);
    f.mode = st.text(2);
    f.day = QDate::fromString(st.text(3), Qt::ISODate);
    f.kind = st.text(4);
    f.name = st.text(5);
    f.path = st.text(6);
    f.size = st.integer(7);
    f.sha256 = st.text(8);
    f.destination = st.text(9);
    f.state = stateFromName(st.text(10));
    f.attempts = static_cast<int>(st.integer(11));
    f.written = QDateTime::fromString(st.text(12), Qt::ISODate);
    f.sent = QDateTime::fromString(st.text(13), Qt::ISODate);
    f.lastError = st.text(14);
    return f;
}

} // namespace

QString runKindName(RunKind kind)
{
    switch (kind) {
    case RunKind::Cycle:
        return QStringLiteral("cycle");
    case RunKind::DayClose:
        return QStringLiteral("day-close");
    case RunKind::Resend:
        return QStringLiteral("resend");
    case RunKind::Start:
        return QStringLiteral("start");
    }
    return QString();
}

QString fileStateName(FileState state)
{
    switch (state) {
    case FileState::Written:
        return QStringLiteral("written");
    case FileState::Sent:
        return QStringLiteral("sent");
    case FileState::Confirmed:
        return QStringLiteral("confirmed");
    case FileState::Failed:
        return QStringLiteral("failed");
    case FileState::Superseded:
        return QStringLiteral("superseded");
    }
    return QString();
}

QString fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QString();
    return QString::fromLatin1(h.result().toHex());
}

DeliveryLedger::DeliveryLedger(const QString& path, ErrorHook onError)
    : m_path(path), m_onError(std::move(onError))
{
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
    // being cleared. fail runs first, while m_db is still set, so its report can include
    // sqlite3_errmsg.
    const QByteArray p = QFile::encodeName(path);
    if (sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(QStringLiteral("open"));
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // Another process (the status command, a second window) may be reading: wait a moment, never long.
    sqlite3_busy_timeout(m_db, 250);
    // WAL lets readers in other processes work while a run writes. If any step fails, exec has
    // already reported it and the handle is dropped, so isOpen is false and every later Stmt gets
    // a null database and tests false.
    if (!exec("PRAGMA journal_mode=WAL;") || !exec("PRAGMA synchronous=NORMAL;") || !exec(kSchema)) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

DeliveryLedger::~DeliveryLedger()
{
    if (m_db)
        sqlite3_close(m_db);
}

// m_reported is mutable so that const query methods can report too. When there is no handle, the
// detail is the fixed "cannot open" text.
void DeliveryLedger::fail(const QString& what) const
{
    // One report per ledger: a broken ledger must not flood the error log every cycle.
    if (m_reported)
        return;
    m_reported = true;
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open");
    if (m_onError)
        m_onError(QStringLiteral("傳送記錄無法寫入(%1): %2 (%3)").arg(what, detail, m_path));
}

// The error text from sqlite3_exec is freed unused; fail reads the same error through
// sqlite3_errmsg.
bool DeliveryLedger::exec(const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    sqlite3_free(err);
    fail(QStringLiteral("schema"));
    return false;
}

// Returns 0 when nothing was recorded. finishRun ignores ids of 0 or less, so callers can pass the
// id on without checking it. A missing day is stored as NULL.
qint64 DeliveryLedger::beginRun(const QString& mode, std::optional<QDate> day, RunKind kind)
{
    Stmt st(m_db, "INSERT INTO runs (mode, day, kind, started) VALUES (?1, ?2, ?3, ?4)");
    if (!st)
        return 0;
    st.bind(1, mode).bind(2, day ? isoDay(*day) : QString()).bind(3, runKindName(kind)).bind(4, now());
    if (!st.step()) {
        fail(QStringLiteral("run"));
        return 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

void DeliveryLedger::finishRun(qint64 runId, const QString& result, const QString& message)
{
    if (runId <= 0)
        return;
    Stmt st(m_db, "UPDATE runs SET finished = ?1, result = ?2, message = ?3 WHERE id = ?4");
    if (!st || !st.bind(1, now()).bind(2, result).bind(3, message).bind(4, runId).step())
        fail(QStringLiteral("run"));
}

// Has three outcomes, checked in order. A non-superseded row with the same path and hash is
// returned untouched. For a delivered file, the newest sent or confirmed row for the same path,
// mode and day is updated in place. Otherwise a new row is inserted. Example: a mall folder file
// appended every cycle has a new hash each time, so the first check misses and the second keeps
// refreshing one row's size, hash and sent time.
qint64 DeliveryLedger::fileWritten(qint64 runId, const QString& path, const QString& destination, bool delivered)
{
    if (!m_db)
        return 0;
    const QFileInfo fi(path);
    const QString abs = fi.absoluteFilePath();
    const QString sha = fileSha256(abs);
    // The same content at the same path (an upload retried by a later run) stays one row.
    {
        Stmt find(m_db, "SELECT id FROM files WHERE path = ?1 AND sha256 = ?2 AND state <> 'superseded' "
                        "ORDER BY id DESC LIMIT 1");
        if (find && find.bind(1, abs).bind(2, sha).step(true))
            return find.integer(0);
    }
    // mode, day and kind are copied from the run's row. If that row cannot be read they stay null,
    // and kind falls back to "cycle" at insert.
    Stmt run(m_db, "SELECT mode, day, kind FROM runs WHERE id = ?1");
    QString mode, day, kind;
    if (run && run.bind(1, runId).step(true)) {
        mode = run.text(0);
        day = run.text(1);
        kind = run.text(2);
    }
    if (delivered) {
        // A file that grows through the day (appended every cycle) stays one row: its latest state.
        Stmt same(m_db, "SELECT id FROM files WHERE path = ?1 AND mode = ?2 AND day IS ?3 AND state IN ('sent', "
                        "'confirmed') ORDER BY id DESC LIMIT 1");
        // "day IS ?3" instead of "=" so that a run without a day matches rows whose day is NULL.
        if (same && same.bind(1, abs).bind(2, mode).bind(3, day).step(true)) {
            const qint64 id = same.integer(0);
            Stmt u(m_db, "UPDATE files SET run_id = ?1, size = ?2, sha256 = ?3, sent = ?4 WHERE id = ?5");
            if (!u || !u.bind(1, runId).bind(2, fi.size()).bind(3, sha).bind(4, now()).bind(5, id).step())
                fail(QStringLiteral("file"));
            return id;
        }
    }
    Stmt st(m_db, "INSERT INTO files (run_id, mode, day, kind, name, path, size, sha256, destination, state, "
                  "written, sent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!st)
        return 0;
    const QString t = now();
    st.bind(1, runId).bind(2, mode).bind(3, day).bind(4, kind.isEmpty() ? QStringLiteral("cycle") : kind);
    st.bind(5, fi.fileName()).bind(6, abs).bind(7, fi.size()).bind(8, sha).bind(9, destination);
    // A delivered file is stored as sent, with its sent time equal to its written time. Any other
    // file is stored as written, with no sent time.
    st.bind(10, fileStateName(delivered ? FileState::Sent : FileState::Written)).bind(11, t);
    st.bind(12, delivered ? t : QString());
    if (!st.step()) {
        fail(QStringLiteral("file"));
        return 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

// Finds or creates the file's row through fileWritten with delivered false, so a file never
// reported before first gets a row in state written. The attempt is then logged and the file row
// updated.
void DeliveryLedger::deliveryAttempt(qint64 runId, const QString& path, const QString& destination, bool ok,
                                     bool sizeConfirmed, const QString& message)
{
    const qint64 id = fileWritten(runId, path, destination, false);
    if (id <= 0)
        return;
    const QString t = now();
    Stmt a(m_db, "INSERT INTO attempts (file_id, at, destination, ok, confirmed, message, run_id) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!a || !a.bind(1, id).bind(2, t).bind(3, destination).bind(4, ok ? 1 : 0).bind(5, sizeConfirmed ? 1 : 0)
                   .bind(6, message)
                   .bind(7, runId)
                   .step()) {
        fail(QStringLiteral("attempt"));
        return;
    }
    // Failed when the attempt failed, confirmed when it succeeded and the size was confirmed, sent
    // when it only succeeded.
    const FileState state = !ok ? FileState::Failed : sizeConfirmed ? FileState::Confirmed : FileState::Sent;
    // Each call adds one to attempts. Success sets the sent time and clears last_error. Failure
    // keeps the earlier sent time and stores the message as last_error.
    Stmt u(m_db, "UPDATE files SET state = ?1, attempts = attempts + 1, destination = ?2, "
                 "sent = CASE WHEN ?3 THEN ?4 ELSE sent END, last_error = CASE WHEN ?3 THEN NULL ELSE ?5 END "
                 "WHERE id = ?6");
    if (!u || !u.bind(1, fileStateName(state)).bind(2, destination).bind(3, ok ? 1 : 0).bind(4, t).bind(5, message)
                   .bind(6, id)
                   .step())
        fail(QStringLiteral("attempt"));
}

// Counts the attempt rows tagged with the run. Returns 0 for an unknown run or on any error.
int DeliveryLedger::runAttempts(qint64 runId) const
{
    Stmt st(m_db, "SELECT COUNT(*) FROM attempts WHERE run_id = ?1");
    if (!st || !st.bind(1, runId).step(true))
        return 0;
    return static_cast<int>(st.integer(0));
}

// Updates every non-superseded row at the old path, since one path can carry several rows with
// different hashes. Superseded rows keep their set-aside path.
void DeliveryLedger::fileMoved(const QString& from, const QString& to)
{
    Stmt st(m_db, "UPDATE files SET path = ?1 WHERE path = ?2 AND state <> 'superseded'");
    if (!st || !st.bind(1, QFileInfo(to).absoluteFilePath()).bind(2, QFileInfo(from).absoluteFilePath()).step())
        fail(QStringLiteral("move"));
}

// Only rows whose run_id differs from exceptRun are returned. A row with a NULL run_id compares as
// NULL and is not returned. The kind filter sees the run kind that fileWritten copied into the
// row.
QList<LedgerFile> DeliveryLedger::waitingFiles(const QString& mode, const QDate& day, qint64 exceptRun) const
{
    QList<LedgerFile> out;
    const QByteArray sql = QByteArray("SELECT ") + kFileColumns +
                           " FROM files WHERE mode = ?1 AND day = ?2 AND state IN ('written', 'failed') "
                           "AND kind IN ('day-close', 'resend') AND run_id <> ?3 ORDER BY id";
    Stmt st(m_db, sql.constData());
    if (!st)
        return out;
    st.bind(1, mode).bind(2, isoDay(day)).bind(3, exceptRun);
    while (st.step(true))
        out.append(readFile(st));
    return out;
}

// The path is changed together with the state because a superseded file has already been moved
// aside.
void DeliveryLedger::markSuperseded(qint64 fileId, const QString& newPath)
{
    Stmt st(m_db, "UPDATE files SET state = 'superseded', path = ?1 WHERE id = ?2");
    if (!st || !st.bind(1, QFileInfo(newPath).absoluteFilePath()).bind(2, fileId).step())
        fail(QStringLiteral("supersede"));
}

// For each suspect row whose file is gone, the code looks in LOG under the file's folder, then in
// SUPERSEDED, and accepts only a file with the same hash. Example: /x/A.TXT is missing and
// /x/LOG/A.TXT has its hash, so the row moves there; otherwise /x/SUPERSEDED/A.TXT or A_*.TXT are
// tried. Rows with no match stay unchanged.
int DeliveryLedger::recoverInterruptedRuns()
{
    if (!m_db)
        return 0;
    // The rows that may have lost their file: those of unfinished runs, and waiting files (a re-send moves them
    // aside before it records it).
    QList<LedgerFile> suspects;
    {
        // Suspects are collected, and the statement is finalized, before any update below runs.
        const QByteArray sql = QByteArray("SELECT ") + kFileColumns +
                               " FROM files WHERE state <> 'superseded' AND (state IN ('written', 'failed') OR "
                               "run_id IN (SELECT id FROM runs WHERE finished IS NULL)) ORDER BY id";
        Stmt st(m_db, sql.constData());
        while (st && st.step(true))
            suspects.append(readFile(st));
    }
    for (const LedgerFile& f : suspects) {
        const QFileInfo fi(f.path);
        if (fi.exists())
            continue;
        const QDir dir = fi.absoluteDir();
        auto sameContent = [&](const QString& candidate) {
            return QFileInfo(candidate).isFile() && fileSha256(candidate) == f.sha256;
        };
        const QString sent = dir.filePath(QStringLiteral("LOG/") + fi.fileName());
        if (sameContent(sent)) {
            fileMoved(f.path, sent);
            continue;
        }
        // Set aside under its own name, or with a time stamp when that name was taken.
        const QDir aside(dir.filePath(QStringLiteral("SUPERSEDED")));
        // Names are sorted, and the first one with matching content is taken.
        const QStringList names = aside.entryList({fi.fileName(), fi.completeBaseName() + QStringLiteral("_*")},
                                                  QDir::Files, QDir::Name);
        for (const QString& name : names) {
            if (sameContent(aside.filePath(name))) {
                markSuperseded(f.id, aside.filePath(name));
                break;
            }
        }
    }
    // Closes every unfinished run as failed. sqlite3_changes then counts these rows, which becomes
    // the return value.
    Stmt st(m_db, "UPDATE runs SET finished = ?1, result = 'failed', message = ?2 WHERE finished IS NULL");
    if (!st || !st.bind(1, now()).bind(2, QStringLiteral("執行中斷")).step()) {
        fail(QStringLiteral("recover"));
        return 0;
    }
    return sqlite3_changes(m_db);
}

// Includes superseded rows, in insertion (id) order.
QList<LedgerFile> DeliveryLedger::files(const QString& mode, const QDate& day) const
{
    QList<LedgerFile> out;
    const QByteArray sql = QByteArray("SELECT ") + kFileColumns + " FROM files WHERE mode = ?1 AND day = ?2 ORDER BY id";
    Stmt st(m_db, sql.constData());
    if (!st)
        return out;
    st.bind(1, mode).bind(2, isoDay(day));
    while (st.step(true))
        out.append(readFile(st));
    return out;
}

// Skips superseded rows. The state is chosen by priority: failed, then waiting, then delivered.
// Example: one failed file plus a "delivered" day close gives failed. No failed or written files
// with a "nothing" result and 2 files gives delivered. Files with no finished whole-day run give
// sent. Nothing at all stays missing. lastError comes from the last failed file in id order;
// without one, it comes from the run's message.
LedgerDay DeliveryLedger::summarize(const QString& mode, const QDate& day) const
{
    LedgerDay d;
    d.day = day;
    d.mode = mode;
    d.state = QStringLiteral("missing");
    const QList<LedgerFile> fs = files(mode, day);
    bool anyFailed = false;
    bool anyWaiting = false;
    for (const LedgerFile& f : fs) {
        if (f.state == FileState::Superseded)
            continue;
        ++d.files;
        d.attempts += f.attempts;
        if (f.sent.isValid() && (!d.lastSent.isValid() || f.sent > d.lastSent))
            d.lastSent = f.sent;
        if (f.state == FileState::Failed) {
            anyFailed = true;
            d.lastError = f.lastError;
        } else if (f.state == FileState::Written) {
            anyWaiting = true;
        }
    }
    // The newest whole-day run decides whether the day was closed; per-cycle runs only add files.
    Stmt run(m_db, "SELECT result, message FROM runs WHERE mode = ?1 AND day = ?2 AND kind IN ('day-close', "
                   "'resend') AND finished IS NOT NULL ORDER BY id DESC LIMIT 1");
    QString result;
    if (run && run.bind(1, mode).bind(2, isoDay(day)).step(true)) {
        result = run.text(0);
        if (result != QLatin1String("delivered") && result != QLatin1String("nothing") && d.lastError.isEmpty())
            d.lastError = run.text(1);
    }
    // "not-sent": the files were complete but an upload failed; a later upload round may have sent them since.
    const bool settled = result == QLatin1String("delivered") || result == QLatin1String("nothing") ||
                         result == QLatin1String("not-sent");
    if (anyFailed || (!result.isEmpty() && !settled))
        d.state = QStringLiteral("failed");
    else if (anyWaiting)
        d.state = QStringLiteral("waiting");
    else if (result == QLatin1String("delivered") || result == QLatin1String("not-sent"))
        d.state = QStringLiteral("delivered");
    else if (result == QLatin1String("nothing"))
        d.state = d.files > 0 ? QStringLiteral("delivered") : QStringLiteral("nothing");
    else if (d.files > 0)
        d.state = QStringLiteral("sent"); // every file arrived, but no day close or re-send on record
    return d;
}

LedgerDay DeliveryLedger::dayState(const QString& mode, const QDate& day) const
{
    return summarize(mode, day);
}

// Reads the distinct (day, mode) keys into a list, then summarizes each. Days from runs and from
// files are merged, and the ISO text range check matches calendar order.
QList<LedgerDay> DeliveryLedger::days(const QDate& from, const QDate& to) const
{
    QList<LedgerDay> out;
    Stmt st(m_db, "SELECT DISTINCT day, mode FROM (SELECT day, mode FROM runs WHERE day IS NOT NULL AND day <> '' "
                  "UNION SELECT day, mode FROM files WHERE day IS NOT NULL AND day <> '') "
                  "WHERE day >= ?1 AND day <= ?2 ORDER BY day, mode");
    if (!st)
        return out;
    st.bind(1, isoDay(from)).bind(2, isoDay(to));
    QList<QPair<QDate, QString>> keys;
    while (st.step(true))
        keys.append({QDate::fromString(st.text(0), Qt::ISODate), st.text(1)});
    for (const auto& k : keys)
        out.append(summarize(k.second, k.first));
    return out;
}

// MAX over no rows still yields one row holding NULL, so step succeeds and the empty-text check
// turns it into nullopt.
std::optional<QDate> DeliveryLedger::lastCompleteDay(const QString& mode) const
{
    Stmt st(m_db, "SELECT MAX(day) FROM runs WHERE mode = ?1 AND kind IN ('day-close', 'resend') "
                  "AND result IN ('delivered', 'nothing') AND day IS NOT NULL AND day <> ''");
    if (!st || !st.bind(1, mode).step(true) || st.text(0).isEmpty())
        return std::nullopt;
    const QDate d = QDate::fromString(st.text(0), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Unlike lastCompleteDay, this counts whole-day runs with any result, including unfinished ones.
std::optional<QDate> DeliveryLedger::firstWholeDay(const QString& mode) const
{
    Stmt st(m_db, "SELECT MIN(day) FROM runs WHERE mode = ?1 AND kind IN ('day-close', 'resend') "
                  "AND day IS NOT NULL AND day <> ''");
    if (!st || !st.bind(1, mode).step(true) || st.text(0).isEmpty())
        return std::nullopt;
    const QDate d = QDate::fromString(st.text(0), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// An upsert: a new key is inserted, and an existing key has its value replaced.
void DeliveryLedger::setValue(const QString& key, const QString& value)
{
    Stmt st(m_db, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
    if (!st || !st.bind(1, key).bind(2, value).step())
        fail(QStringLiteral("meta"));
}

// Returns a null QString for an unknown key or a closed ledger.
QString DeliveryLedger::value(const QString& key) const
{
    Stmt st(m_db, "SELECT value FROM meta WHERE key = ?1");
    if (st && st.bind(1, key).step(true))
        return st.text(0);
    return QString();
}

} // namespace orl
