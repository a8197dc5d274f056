#include "posdb/PgStream.h"

#include "posdb/ConnectionStrings.h"
#include "posdb/DriverSockets.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <libpq-fe.h>

#include <cctype>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>
#include <utility>

namespace orl {

namespace {

// Type numbers of the server's built-in types (pg_type.oid; fixed since they were added).
enum : Oid {
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kNumeric = 1700,
};

/// The kind psqlODBC reports for a column of this type with its default settings; false for a type whose values
/// this reader does not give the way the driver does (a result holding one goes through the driver).
bool kindOf(Oid type, ColumnKind* kind)
{
    switch (type) {
    case kText:
    case kBpchar:
    case kVarchar:
        *kind = ColumnKind::Text;
        return true;
    case kInt2:
    case kInt4:
    case kInt8:
        *kind = ColumnKind::Integer;
        return true;
    case kNumeric:
        *kind = ColumnKind::Decimal;
        return true;
    case kFloat4:
    case kFloat8:
        *kind = ColumnKind::Float;
        return true;
    case kDate:
        *kind = ColumnKind::Date;
        return true;
    case kTime:
        *kind = ColumnKind::Time;
        return true;
    case kTimestamp:
        *kind = ColumnKind::DateTime;
        return true;
    case kBytea:
        *kind = ColumnKind::Binary;
        return true;
    default:
        return false;
    }
}

/// Digits at `s[from, from + n)` as a number; -1 when one is no digit.
int digitsAt(const char* s, int len, int from, int n)
{
    if (from + n > len)
        return -1;
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
};

/// "YYYY-MM-DD", "HH:MM:SS[.ffffff]" or both with a blank between, as the server writes them in ISO style.
/// The fraction is cut to milliseconds, as the driver's fraction is.
bool parseDate(const char* s, int len, Stamp* t)
{
    if (len < 10 || s[4] != '-' || s[7] != '-')
        return false;
    t->year = digitsAt(s, len, 0, 4);
    t->month = digitsAt(s, len, 5, 2);
    t->day = digitsAt(s, len, 8, 2);
    return t->year >= 1 && t->month >= 1 && t->day >= 1 && QDate::isValid(t->year, t->month, t->day);
}

bool parseTime(const char* s, int len, Stamp* t)
{
    if (len < 8 || s[2] != ':' || s[5] != ':')
        return false;
    t->hour = digitsAt(s, len, 0, 2);
    t->minute = digitsAt(s, len, 3, 2);
    t->second = digitsAt(s, len, 6, 2);
    t->ms = 0;
    if (len > 8) {
        if (s[8] != '.')
            return false;
        int scale = 100;
        for (int i = 9; i < len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            t->ms += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    return QTime::isValid(t->hour, t->minute, t->second);
}

bool parseStamp(const char* s, int len, Stamp* t)
{
    return len > 11 && s[10] == ' ' && parseDate(s, 10, t) && parseTime(s + 11, len - 11, t);
}

class PgRecordset;

/// The server's message for a failed result, else the session's; empty when neither has one.
QString failureText(const PGresult* r, const PGconn* conn)
{
    QString text = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : QString();
    if (text.isEmpty() && conn)
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text;
}

/// Session settings for a day's large reads. No compile step, as on the driver's session (see OdbcConnection::open).
/// No parallel workers: they take the cores the POS and this program's writing need (the program usually runs on
/// the POS's own machine), and measured slower for these reads on two cores. Grouping by sorting rather than
/// hashing: these reads group a day's order lines into nearly as many groups as lines, which the planner takes
/// for far fewer, so a hash table spills to disk in batches. A server without a setting refuses it; the session
/// is the same either way.
constexpr const char* kSessionSettings[] = {"SET jit = off", "SET max_parallel_workers_per_gather = 0",
                                            "SET enable_hashagg = off"};

/// `text` for one round trip: the statement planned for no row (its columns), then its rows as COPY text, which
/// come without a result object of their own per row.
QByteArray copyStatement(const QByteArray& text)
{
    return QByteArrayLiteral("SELECT * FROM (") + text + QByteArrayLiteral("\n) orlune_rows LIMIT 0;COPY (") + text +
           QByteArrayLiteral("\n) TO STDOUT");
}

} // namespace

struct PgStream::Session {
    PGconn* conn = nullptr;
    /// How long the server may stay silent while a result is read, in ms (-1: no limit). Counted per wait,
    /// not for the whole statement: a day's stream lasts as long as the program takes to write it.
    int waitMs = -1;
    PgRecordset* open = nullptr;
    /// A statement read until its result (or, streamed, the start of its rows) is in (`held`): by `reader` for
    /// startAhead(), in place for query().
    std::thread reader;
    std::atomic<bool> stopReading{false};
    bool heldTimedOut = false;
    PGresult* held = nullptr;
    QString heldError; ///< why the thread could not open the session or send the statement
    bool heldStreamed = false; ///< read only until the rows start; the rest is read as a stream
    bool heldCopied = false;   ///< streamed as COPY text: `held` describes the columns, the lines follow

    /// Readies the session for a statement read by awaitCopy() or runAhead(); `commandTimeout` in seconds.
    void beginRead(int commandTimeout, bool streamed)
    {
        waitMs = commandTimeout > 0 ? commandTimeout * 1000 : -1;
        heldTimedOut = false;
        heldError.clear();
        heldStreamed = streamed;
        heldCopied = false;
        stopReading = false;
    }
    /// The statement's next result; nullptr at its end, and with `timedOut` set when the server stayed silent
    /// too long (the session is then closed: on a frozen path not even a cancel arrives).
    PGresult* result(bool* timedOut)
    {
        *timedOut = false;
        while (conn && PQisBusy(conn)) {
            if (!waitReadable(PQsocket(conn), waitMs)) {
                *timedOut = true;
                drop();
                return nullptr;
            }
            if (!PQconsumeInput(conn))
                break; // the error comes with the result
        }
        return conn ? PQgetResult(conn) : nullptr;
    }
    /// Reads off what is left of a statement, so that the session takes the next one.
    void drain()
    {
        bool timedOut = false;
        while (PGresult* r = result(&timedOut))
            PQclear(r);
    }
    void cancel()
    {
        if (PGcancel* c = conn ? PQgetCancel(conn) : nullptr) {
            char buf[256];
            PQcancel(c, buf, sizeof buf);
            PQfreeCancel(c);
        }
    }
    /// The thread of startAhead(): opens the session when `info` is given, sends `sql` and reads its result (or,
    /// streamed, its first row), waiting in short slices so that a statement left untaken stops soon.
    void runAhead(const QByteArray& info, int connectMs, const QByteArray& sql)
    {
        if (!info.isEmpty() && !connect(info, connectMs))
            return;
        if (heldStreamed) {
            awaitCopy(sql);
            return;
        }
        if (!PQsendQuery(conn, sql.constData())) {
            heldError = failureText(nullptr, conn);
            return;
        }
        awaitResults(true);
    }
    /// A streamed read: sent as copyStatement(), waited for until its lines start (`heldCopied`, its columns in
    /// `held`); a statement COPY does not take is sent again as it is and its first row awaited.
    bool awaitCopy(const QByteArray& sql)
    {
        if (!PQsendQuery(conn, copyStatement(sql).constData())) {
            heldError = failureText(nullptr, conn);
            return false;
        }
        int silent = 0;
        if (!awaitResult(silent))
            return false;
        PGresult* described = PQgetResult(conn);
        if (described && PQresultStatus(described) == PGRES_TUPLES_OK) {
            if (!awaitResult(silent)) {
                PQclear(described);
                return false;
            }
            PGresult* copy = PQgetResult(conn);
            const bool copying = copy && PQresultStatus(copy) == PGRES_COPY_OUT;
            PQclear(copy);
            if (copying) {
                held = described;
                heldCopied = true;
                return true;
            }
        }
        PQclear(described);
        if (!awaitResults(false))
            return false;
        if (!PQsendQuery(conn, sql.constData())) {
            heldError = failureText(nullptr, conn);
            return false;
        }
        PQsetSingleRowMode(conn);
        return awaitResults(true);
    }
    /// Waits, in slices, until a result can be taken without blocking; false when stopped or the server stayed
    /// silent too long (`heldTimedOut`). `silent` counts the silence so far.
    bool awaitResult(int& silent)
    {
        while (PQisBusy(conn)) {
            if (stopReading)
                return false;
            const int wait = waitMs < 0 ? kSlice : std::min(kSlice, waitMs - silent);
            if (!waitReadable(PQsocket(conn), wait)) {
                silent += wait;
                if (waitMs >= 0 && silent >= waitMs) {
                    heldTimedOut = true;
                    return false;
                }
                continue;
            }
            silent = 0;
            if (!PQconsumeInput(conn))
                break; // the error comes with the result
        }
        return true;
    }
    bool connect(const QByteArray& info, int connectMs)
    {
        conn = PQconnectStart(info.constData());
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        int waited = 0;
        while (conn && PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
               state != PGRES_POLLING_FAILED && !stopReading) {
            if (connectMs >= 0 && waited >= connectMs) {
                heldError = noAnswerText(connectMs / 1000);
                break;
            }
            if (waitSocket(PQsocket(conn), state == PGRES_POLLING_WRITING, kSlice))
                state = PQconnectPoll(conn);
            else
                waited += kSlice;
        }
        if (!conn || state != PGRES_POLLING_OK) {
            if (heldError.isEmpty())
                heldError = conn ? failureText(nullptr, conn) : QStringLiteral("記憶體不足");
            PQfinish(conn);
            conn = nullptr;
            return false;
        }
        // As setUpSession, each setting on its own, waited for as any statement of this thread.
        for (const char* setting : kSessionSettings) {
            if (!PQsendQuery(conn, setting) || !awaitResults(false))
                return false;
        }
        return true;
    }
    /// Reads the statement's results, the first kept in `held` with `keep` (and, streamed, only that one); false
    /// when stopped or the server stayed silent too long (`heldTimedOut`).
    bool awaitResults(bool keep)
    {
        int silent = 0;
        for (;;) {
            if (!awaitResult(silent))
                return false;
            PGresult* r = PQgetResult(conn);
            if (!r)
                return true;
            if (keep && !held)
                held = r;
            else
                PQclear(r);
            if (keep && heldStreamed)
                return true;
        }
    }
    void drop();

    static constexpr int kSlice = 100;
};

namespace {

/// The values of a row of a result, as psqlODBC gives them.
class PgRows : public Recordset {
public:
    PgRows(PGresult* r, int row, QStringList names, QList<ColumnKind> kinds)
        : m_cur(r)
        , m_row(row)
        , m_names(std::move(names))
        , m_kinds(std::move(kinds))
    {
    }
    int columnCount() const override { return static_cast<int>(m_names.size()); }
    QString columnName(int i) const override { return m_names.value(i); }
    ColumnKind columnKind(int i) const override { return m_kinds.value(i, ColumnKind::Other); }
    QVariant value(int i) const override;
    using Recordset::value;
    QString text(int i) const override;
    using Recordset::text;
    Money money(int i) const override;
    using Recordset::money;

protected:
    bool has(int i) const
    {
        if (i < 0 || i >= m_names.size())
            return false;
        if (m_copied)
            return m_copiedRow && m_at[size_t(i)] >= 0;
        return m_cur && m_row >= 0 && m_row < PQntuples(m_cur) && !PQgetisnull(m_cur, m_row, i);
    }
    /// The value of column `i` (not NULL) as the server wrote it, ended by a NUL, and its length.
    const char* cell(int i) const
    {
        return m_copied ? m_line.constData() + m_at[size_t(i)] : PQgetvalue(m_cur, m_row, i);
    }
    int cellLength(int i) const { return m_copied ? m_length[size_t(i)] : PQgetlength(m_cur, m_row, i); }

    PGresult* m_cur;
    int m_row;
    QStringList m_names;
    QList<ColumnKind> m_kinds;
    // Rows that come as COPY text: the current one's values, unescaped, each ended by a NUL.
    bool m_copied = false;
    bool m_copiedRow = false;
    QByteArray m_line;
    std::vector<int> m_at; ///< where each value starts in m_line; -1 for NULL
    std::vector<int> m_length;
};

/// A result read row by row from the session as next() moves on.
class PgRecordset : public PgRows {
public:
    PgRecordset(PgStream::Session* s, PGresult* first, QStringList names, QList<ColumnKind> kinds)
        : PgRows(first, 0, std::move(names), std::move(kinds))
        , m_s(s)
    {
        // A first result without a row is the end already.
        if (PQresultStatus(m_cur) != PGRES_SINGLE_TUPLE) {
            PQclear(m_cur);
            m_cur = nullptr;
            finish();
        } else {
            m_pendingFirst = true;
            m_s->open = this;
        }
    }
    /// Rows of a COPY under way on `s`: each line becomes the current row as next() moves on.
    PgRecordset(PgStream::Session* s, QStringList names, QList<ColumnKind> kinds)
        : PgRows(nullptr, -1, std::move(names), std::move(kinds))
        , m_s(s)
    {
        m_copied = true;
        m_at.assign(size_t(m_names.size()), -1);
        m_length.assign(size_t(m_names.size()), 0);
        m_s->open = this;
    }
    ~PgRecordset() override
    {
        PQclear(m_cur);
        m_cur = nullptr;
        // Left before the end: the session is closed rather than cancelled (a cancel opens a connection of its own,
        // which can wait long on a path that stopped answering); the next stream opens a new one.
        if (m_s)
            m_s->drop();
    }
    PgRecordset(const PgRecordset&) = delete;
    PgRecordset& operator=(const PgRecordset&) = delete;

    /// The session closes first: the rows end here.
    void detach()
    {
        PQclear(m_cur);
        m_cur = nullptr;
        m_s = nullptr;
    }

    bool next() override
    {
        if (m_copied)
            return nextLine();
        if (m_pendingFirst) {
            m_pendingFirst = false;
            return true;
        }
        PQclear(m_cur);
        m_cur = nullptr;
        if (!m_s)
            return false;
        bool silent = false;
        PGresult* r = nextResult(&silent);
        if (silent)
            return false;
        if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            m_cur = r;
            return true;
        }
        return ended(r, PGRES_TUPLES_OK);
    }
    QString error() const override { return m_error; }

private:
    /// The next line of the COPY as the current row; false at its end (error() tells whether it ended well).
    bool nextLine()
    {
        m_copiedRow = false;
        if (!m_s)
            return false;
        for (;;) {
            char* line = nullptr;
            const int n = PQgetCopyData(m_s->conn, &line, 1);
            if (n > 0) {
                const bool read = takeLine(line, n);
                PQfreemem(line);
                if (!read) {
                    m_error = QStringLiteral("讀取資料失敗");
                    m_s->drop(); // the rest of the lines cannot be trusted either
                    return false;
                }
                m_copiedRow = true;
                return true;
            }
            if (n < 0)
                break; // the end, or a failure the statement's result tells
            const int waitMs = m_s->waitMs;
            if (!waitReadable(PQsocket(m_s->conn), waitMs)) {
                m_error = noAnswerText(waitMs / 1000);
                m_s->drop(); // nothing arrives on a frozen path, not even a cancel
                return false;
            }
            if (!PQconsumeInput(m_s->conn))
                break;
        }
        bool silent = false;
        PGresult* r = nextResult(&silent);
        if (silent)
            return false;
        return ended(r, PGRES_COMMAND_OK);
    }
    /// The statement's next result (nullptr at its end); with `silent` set when the server stayed silent too long
    /// (error() says so; the session is gone with it, see Session::result).
    PGresult* nextResult(bool* silent)
    {
        const int waitMs = m_s->waitMs;
        PGresult* r = m_s->result(silent);
        if (*silent)
            m_error = noAnswerText(waitMs / 1000);
        return r;
    }
    /// The end of the rows: `r` (taken) is the statement's last result, a failure unless it is `done`.
    bool ended(PGresult* r, ExecStatusType done)
    {
        if (r && PQresultStatus(r) != done) {
            m_error = failureText(r, m_s->conn);
            if (m_error.isEmpty())
                m_error = QStringLiteral("讀取資料失敗");
        }
        PQclear(r);
        finish();
        return false;
    }
    /// Unescapes the COPY text line `line` (`n` bytes with its line end) into the current row's values.
    bool takeLine(const char* line, int n)
    {
        const char* p = line;
        const char* end = line + n;
        if (end > p && end[-1] == '\n')
            --end;
        // Unescaping only shortens a value; each value gets one more byte for its NUL.
        m_line.resize(qsizetype(n) + m_names.size() + 1);
        char* out = m_line.data();
        const qsizetype columns = m_names.size();
        for (qsizetype c = 0; c < columns; ++c) {
            if (c > 0) {
                if (p >= end || *p != '\t')
                    return false;
                ++p;
            }
            if (end - p >= 2 && p[0] == '\\' && p[1] == 'N' && (end - p == 2 || p[2] == '\t')) {
                m_at[size_t(c)] = -1;
                p += 2;
                continue;
            }
            char* start = out;
            while (p < end && *p != '\t') {
                char ch = *p++;
                if (ch == '\\' && p < end) {
                    ch = *p++;
                    switch (ch) {
                    case 'b': ch = '\b'; break;
                    case 'f': ch = '\f'; break;
                    case 'n': ch = '\n'; break;
                    case 'r': ch = '\r'; break;
                    case 't': ch = '\t'; break;
                    case 'v': ch = '\v'; break;
                    default:
                        if (ch >= '0' && ch <= '7') {
                            int v = ch - '0';
                            for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; ++k)
                                v = v * 8 + (*p++ - '0');
                            ch = char(v);
                        } else if (ch == 'x' && p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
                            int v = 0;
                            for (int k = 0; k < 2 && p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++k) {
                                const char h = *p++;
                                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                            }
                            ch = char(v);
                        }
                        break; // any other character stands for itself
                    }
                }
                *out++ = ch;
            }
            m_at[size_t(c)] = int(start - m_line.constData());
            m_length[size_t(c)] = int(out - start);
            *out++ = '\0';
        }
        return p == end;
    }

    /// Reads off the rest of the statement's results, so the session takes the next one.
    void finish()
    {
        PgStream::Session* s = m_s;
        if (!s)
            return;
        s->drain(); // a time-out there closes the session, and detaches this
        if (s->open == this)
            s->open = nullptr;
        m_s = nullptr;
    }

    PgStream::Session* m_s;
    bool m_pendingFirst = false;
    QString m_error;
};

/// A whole result read by the session's thread (PgStream::startAhead).
class HeldRecordset : public PgRows {
public:
    HeldRecordset(PGresult* r, QStringList names, QList<ColumnKind> kinds)
        : PgRows(r, -1, std::move(names), std::move(kinds))
    {
    }
    ~HeldRecordset() override { PQclear(m_cur); }
    HeldRecordset(const HeldRecordset&) = delete;
    HeldRecordset& operator=(const HeldRecordset&) = delete;

    bool next() override
    {
        if (m_row < PQntuples(m_cur))
            ++m_row;
        return m_row < PQntuples(m_cur);
    }
    QString error() const override { return {}; }
};

QVariant PgRows::value(int i) const
{
    if (!has(i))
        return QVariant();
    const char* v = cell(i);
    const int len = cellLength(i);
    switch (m_kinds.at(i)) {
    case ColumnKind::Integer: {
        qlonglong n = 0;
        if (std::from_chars(v, v + len, n).ec == std::errc())
            return n;
        break;
    }
    case ColumnKind::Decimal: {
        char16_t buf[64];
        if (len > 64)
            return plainDecimalText(QString::fromLatin1(v, len));
        for (int k = 0; k < len; ++k)
            buf[k] = static_cast<unsigned char>(v[k]);
        return plainDecimalText(QStringView(buf, len));
    }
    case ColumnKind::Float: {
        bool ok = false;
        const double d = QByteArray::fromRawData(v, len).toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case ColumnKind::Date: {
        Stamp t;
        if (len == 10 && parseDate(v, len, &t))
            return QDate(t.year, t.month, t.day);
        break;
    }
    case ColumnKind::Time: {
        Stamp t;
        if (parseTime(v, len, &t))
            return QTime(t.hour, t.minute, t.second);
        break;
    }
    case ColumnKind::DateTime: {
        Stamp t;
        if (parseStamp(v, len, &t))
            return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.ms));
        break;
    }
    case ColumnKind::Binary: {
        size_t n = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
        if (!bytes)
            return QVariant();
        QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n));
        PQfreemem(bytes);
        return out;
    }
    default:
        break;
    }
    return QString::fromUtf8(v, len);
}

Money PgRows::money(int i) const
{
    if (!has(i))
        return Recordset::money(i);
    const char* v = cell(i);
    const int len = cellLength(i);
    if (m_kinds.at(i) == ColumnKind::Decimal && len <= 64) {
        // Every amount of every row: read from the server's text without a string in between. Only what the
        // plain form takes (sign, digits, one point) is read here; anything else gives what the plain form gives.
        char16_t buf[64];
        int k = 0;
        bool plain = len > 0;
        int dots = 0;
        for (; k < len; ++k) {
            const char c = v[k];
            const bool sign = (c == '-' || c == '+') && k == 0;
            plain = plain && ((c >= '0' && c <= '9') || (c == '.' && ++dots == 1) || sign);
            buf[k] = static_cast<unsigned char>(c);
        }
        if (!plain)
            return Money::fromVariant(value(i));
        return Money::parse(QStringView(buf, len));
    }
    if (m_kinds.at(i) == ColumnKind::Integer) {
        qlonglong n = 0;
        if (std::from_chars(v, v + len, n).ec == std::errc())
            return Money::whole(n);
    }
    return Recordset::money(i);
}

/// Time values print straight from the server's text, as the driver's do from its struct.
QString PgRows::text(int i) const
{
    // Text as the driver gives it, without a QVariant in between.
    if (has(i) && m_kinds.at(i) == ColumnKind::Text)
        return QString::fromUtf8(cell(i), cellLength(i));
    if (has(i) && m_kinds.at(i) == ColumnKind::DateTime) {
        Stamp t;
        if (parseStamp(cell(i), cellLength(i), &t))
            return timestampText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.ms);
    }
    return Recordset::text(i);
}

/// The names and kinds of `r`'s columns; false when one has a type this reader does not give as the driver does.
bool columnsOf(const PGresult* r, QStringList* names, QList<ColumnKind>* kinds)
{
    const int cols = PQnfields(r);
    for (int c = 0; c < cols; ++c) {
        ColumnKind kind = ColumnKind::Other;
        if (!kindOf(PQftype(r, c), &kind))
            return false;
        names->append(QString::fromUtf8(PQfname(r, c)));
        kinds->append(kind);
    }
    return true;
}

/// A value for a connection string of the client library: quoted, with quotes and backslashes escaped.
QString conninfoValue(const QString& v)
{
    QString out = QStringLiteral("'");
    for (const QChar c : v) {
        if (c == u'\'' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'\'';
}

/// The settings of kSessionSettings on a session opened here.
void setUpSession(PGconn* conn)
{
    for (const char* setting : kSessionSettings)
        PQclear(PQexec(conn, setting));
}

} // namespace

void PgStream::Session::drop()
{
    if (reader.joinable()) {
        stopReading = true;
        reader.join();
    }
    PQclear(held);
    held = nullptr;
    if (open) {
        open->detach();
        open = nullptr;
    }
    if (conn) {
        PQfinish(conn);
        conn = nullptr;
    }
}

PgStream::PgStream()
    : m_s(std::make_unique<Session>())
{
}

PgStream::~PgStream()
{
    close();
}

bool PgStream::available()
{
    return true;
}

bool PgStream::open(const QString& odbcString, QString* error)
{
    close();
    QByteArray info;
    if (!connectionInfo(odbcString, &info))
        return false;
    m_s->conn = PQconnectdb(info.constData());
    if (PQstatus(m_s->conn) != CONNECTION_OK) {
        if (error)
            *error = failureText(nullptr, m_s->conn);
        close();
        return false;
    }
    // As on the driver's session (see OdbcConnection::open); a server without the setting refuses it.
    setUpSession(m_s->conn);
    return true;
}

bool PgStream::connectionInfo(const QString& odbcString, QByteArray* info)
{
    QString host, port, database, user, password, sslMode, options;
    for (const auto& [rawKey, value] : parseConnectionString(odbcString)) {
        const QString key = rawKey.toUpper();
        if (key == QStringLiteral("DRIVER")) {
            if (!value.contains(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive))
                return false;
        } else if (key == QStringLiteral("SERVER") || key == QStringLiteral("SERVERNAME")) {
            host = value;
        } else if (key == QStringLiteral("PORT")) {
            port = value;
        } else if (key == QStringLiteral("DATABASE")) {
            database = value;
        } else if (key == QStringLiteral("UID") || key == QStringLiteral("USERNAME")) {
            user = value;
        } else if (key == QStringLiteral("PWD") || key == QStringLiteral("PASSWORD")) {
            password = value;
        } else if (key == QStringLiteral("SSLMODE")) {
            sslMode = value;
        } else if (key == QStringLiteral("PQOPT")) {
            options = value;
        } else {
            // Any other driver setting may change how values read (bools, long texts, numbers): the driver
            // alone reads those alike.
            return false;
        }
    }
    if (host.trimmed().isEmpty())
        return false;
    // Everything as the driver's session has it: its SSL default is off, dates in ISO form, text in UTF-8.
    QString text = QStringLiteral("host=") + conninfoValue(host.trimmed()) + QStringLiteral(" dbname=") +
                   conninfoValue(database) + QStringLiteral(" user=") + conninfoValue(user) +
                   QStringLiteral(" password=") + conninfoValue(password) + QStringLiteral(" sslmode=") +
                   conninfoValue(sslMode.isEmpty() ? QStringLiteral("disable") : sslMode) +
                   QStringLiteral(" client_encoding='UTF8' options='-c DateStyle=ISO'");
    if (!port.trimmed().isEmpty())
        text += QStringLiteral(" port=") + conninfoValue(port.trimmed());
    if (!options.isEmpty())
        text += u' ' + options;
    *info = text.toUtf8();
    return true;
}

bool PgStream::isOpen() const
{
    return m_s->conn != nullptr;
}

bool PgStream::streamOpen() const
{
    return m_s->open != nullptr;
}

void PgStream::close()
{
    m_s->drop();
}

std::unique_ptr<Recordset> PgStream::query(const QString& sql, int commandTimeout, Outcome* outcome, QString* error)
{
    *outcome = Outcome::Declined;
    if (!m_s->conn || m_s->open || m_s->reader.joinable() || !ready())
        return nullptr;
    // Read here as the thread of startAhead() reads a streamed statement, waiting for its rows to start.
    m_s->beginRead(commandTimeout, true);
    m_s->awaitCopy(sql.toUtf8());
    return heldRows(outcome, error);
}

std::unique_ptr<Recordset> PgStream::streamRows(PGresult* first, Outcome* outcome, QString* error)
{
    const ExecStatusType status = first ? PQresultStatus(first) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        *error = failureText(first, m_s->conn);
        PQclear(first);
        m_s->drain();
        // A session that broke on the way is no answer from the server: the driver tries on its own.
        if (!m_s->conn || PQstatus(m_s->conn) != CONNECTION_OK)
            return nullptr;
        *outcome = Outcome::Failed;
        return nullptr;
    }
    QStringList names;
    QList<ColumnKind> kinds;
    if (!columnsOf(first, &names, &kinds)) {
        PQclear(first);
        if (status == PGRES_SINGLE_TUPLE)
            m_s->cancel();
        m_s->drain();
        return nullptr;
    }
    *outcome = Outcome::Rows;
    return std::make_unique<PgRecordset>(m_s.get(), first, std::move(names), std::move(kinds));
}

bool PgStream::startAhead(const QString& sql, int commandTimeout, const QString& odbcString, int loginTimeout,
                          bool streamed)
{
    if (m_s->open || m_s->reader.joinable())
        return false;
    QByteArray info;
    if (m_s->conn ? !ready() : !connectionInfo(odbcString, &info))
        return false;
    m_s->beginRead(commandTimeout, streamed);
    m_s->reader = std::thread([s = m_s.get(), info, connectMs = loginTimeout > 0 ? loginTimeout * 1000 : -1,
                               text = sql.toUtf8()] { s->runAhead(info, connectMs, text); });
    return true;
}

std::unique_ptr<Recordset> PgStream::takeAhead(Outcome* outcome, QString* error)
{
    *outcome = Outcome::Declined;
    if (!m_s->reader.joinable())
        return nullptr;
    m_s->reader.join();
    return heldRows(outcome, error);
}

std::unique_ptr<Recordset> PgStream::heldRows(Outcome* outcome, QString* error)
{
    *outcome = Outcome::Declined;
    if (!m_s->conn || !m_s->heldError.isEmpty()) {
        // Not opened or not sent: nothing ran, the caller runs it another way.
        *error = m_s->heldError;
        m_s->drop();
        return nullptr;
    }
    if (m_s->heldTimedOut) {
        // Nothing arrives on a frozen path, not even a cancel: the session is closed, the next use opens one.
        *error = noAnswerText(m_s->waitMs / 1000);
        *outcome = Outcome::Failed;
        m_s->drop();
        return nullptr;
    }
    PGresult* r = std::exchange(m_s->held, nullptr);
    if (m_s->heldCopied) {
        QStringList names;
        QList<ColumnKind> kinds;
        const bool alike = columnsOf(r, &names, &kinds);
        PQclear(r);
        if (!alike) {
            // A column type only the driver gives alike: the lines already under way end with the session.
            m_s->drop();
            return nullptr;
        }
        *outcome = Outcome::Rows;
        return std::make_unique<PgRecordset>(m_s.get(), std::move(names), std::move(kinds));
    }
    if (m_s->heldStreamed)
        return streamRows(r, outcome, error);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        *error = failureText(r, m_s->conn);
        PQclear(r);
        // A session that broke on the way is no answer from the server: the driver tries on its own.
        if (PQstatus(m_s->conn) == CONNECTION_OK)
            *outcome = Outcome::Failed;
        return nullptr;
    }
    QStringList names;
    QList<ColumnKind> kinds;
    if (status == PGRES_COMMAND_OK || !columnsOf(r, &names, &kinds)) {
        PQclear(r);
        if (status == PGRES_COMMAND_OK)
            *outcome = Outcome::Rows;
        return nullptr;
    }
    *outcome = Outcome::Rows;
    return std::make_unique<HeldRecordset>(r, std::move(names), std::move(kinds));
}

bool PgStream::aheadPending() const
{
    return m_s->reader.joinable();
}

bool PgStream::ready()
{
    // A session the server dropped (restart, idle cut) is opened again once; the caller goes on without it.
    if (PQstatus(m_s->conn) != CONNECTION_OK) {
        PQreset(m_s->conn);
        if (PQstatus(m_s->conn) != CONNECTION_OK)
            return false;
        setUpSession(m_s->conn);
    }
    return true;
}

} // namespace orl
