#include "posdb/PgStream.h"

#include "posdb/ConnectionStrings.h"
#include "posdb/DriverSockets.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <libpq-fe.h>

#include <charconv>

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

} // namespace

struct PgStream::Session {
    PGconn* conn = nullptr;
    /// How long the server may stay silent while a result is read, in ms (-1: no limit). Counted per wait,
    /// not for the whole statement: a day's stream lasts as long as the program takes to write it.
    int waitMs = -1;
    PgRecordset* open = nullptr;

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
    void drop();
};

namespace {

class PgRecordset : public Recordset {
public:
    PgRecordset(PgStream::Session* s, PGresult* first, QStringList names, QList<ColumnKind> kinds)
        : m_s(s)
        , m_cur(first)
        , m_names(std::move(names))
        , m_kinds(std::move(kinds))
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
        if (m_pendingFirst) {
            m_pendingFirst = false;
            return true;
        }
        PQclear(m_cur);
        m_cur = nullptr;
        if (!m_s)
            return false;
        bool timedOut = false;
        const int waitMs = m_s->waitMs;
        PGresult* r = m_s->result(&timedOut);
        if (timedOut) {
            // The session is gone with it (see Session::result).
            m_error = noAnswerText(waitMs / 1000);
            return false;
        }
        switch (r ? PQresultStatus(r) : PGRES_TUPLES_OK) {
        case PGRES_SINGLE_TUPLE:
            m_cur = r;
            return true;
        case PGRES_TUPLES_OK:
            break;
        default:
            m_error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            if (m_error.isEmpty())
                m_error = QString::fromUtf8(PQerrorMessage(m_s->conn)).trimmed();
            if (m_error.isEmpty())
                m_error = QStringLiteral("讀取資料失敗");
            break;
        }
        PQclear(r);
        finish();
        return false;
    }
    int columnCount() const override { return static_cast<int>(m_names.size()); }
    QString columnName(int i) const override { return m_names.value(i); }
    ColumnKind columnKind(int i) const override { return m_kinds.value(i, ColumnKind::Other); }
    QVariant value(int i) const override
    {
        if (!m_cur || i < 0 || i >= m_names.size() || PQgetisnull(m_cur, 0, i))
            return QVariant();
        const char* v = PQgetvalue(m_cur, 0, i);
        const int len = PQgetlength(m_cur, 0, i);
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
    using Recordset::value;
    /// Time values print straight from the server's text, as the driver's do from its struct.
    QString text(int i) const override
    {
        if (m_cur && i >= 0 && i < m_names.size() && m_kinds.at(i) == ColumnKind::DateTime &&
            !PQgetisnull(m_cur, 0, i)) {
            Stamp t;
            if (parseStamp(PQgetvalue(m_cur, 0, i), PQgetlength(m_cur, 0, i), &t))
                return timestampText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.ms);
        }
        return Recordset::text(i);
    }
    using Recordset::text;
    QString error() const override { return m_error; }

private:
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
    PGresult* m_cur;
    bool m_pendingFirst = false;
    QStringList m_names;
    QList<ColumnKind> m_kinds;
    QString m_error;
};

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

/// Session settings for a day's large reads. No compile step, as on the driver's session (see OdbcConnection::open).
/// No parallel workers: they take the cores the POS and this program's writing need (the program usually runs on
/// the POS's own machine), and measured slower for these reads on two cores. Grouping by sorting rather than
/// hashing: these reads group a day's order lines into nearly as many groups as lines, which the planner takes
/// for far fewer, so a hash table spills to disk in batches. A server without a setting refuses it; the session
/// is the same either way.
void setUpSession(PGconn* conn)
{
    PQclear(PQexec(conn, "SET jit = off"));
    PQclear(PQexec(conn, "SET max_parallel_workers_per_gather = 0"));
    PQclear(PQexec(conn, "SET enable_hashagg = off"));
}

} // namespace

void PgStream::Session::drop()
{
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
    QString info = QStringLiteral("host=") + conninfoValue(host.trimmed()) + QStringLiteral(" dbname=") +
                   conninfoValue(database) + QStringLiteral(" user=") + conninfoValue(user) +
                   QStringLiteral(" password=") + conninfoValue(password) + QStringLiteral(" sslmode=") +
                   conninfoValue(sslMode.isEmpty() ? QStringLiteral("disable") : sslMode) +
                   QStringLiteral(" client_encoding='UTF8' options='-c DateStyle=ISO'");
    if (!port.trimmed().isEmpty())
        info += QStringLiteral(" port=") + conninfoValue(port.trimmed());
    if (!options.isEmpty())
        info += u' ' + options;
    m_s->conn = PQconnectdb(info.toUtf8().constData());
    if (PQstatus(m_s->conn) != CONNECTION_OK) {
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(m_s->conn)).trimmed();
        close();
        return false;
    }
    // As on the driver's session (see OdbcConnection::open); a server without the setting refuses it.
    setUpSession(m_s->conn);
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
    if (!m_s->conn || m_s->open)
        return nullptr;
    // A session the server dropped (restart, idle cut) is opened again once; the caller goes on without it.
    if (PQstatus(m_s->conn) != CONNECTION_OK) {
        PQreset(m_s->conn);
        if (PQstatus(m_s->conn) != CONNECTION_OK)
            return nullptr;
        setUpSession(m_s->conn);
    }
    m_s->waitMs = commandTimeout > 0 ? commandTimeout * 1000 : -1;
    if (!PQsendQuery(m_s->conn, sql.toUtf8().constData()))
        return nullptr;
    PQsetSingleRowMode(m_s->conn);
    bool timedOut = false;
    PGresult* first = m_s->result(&timedOut);
    if (timedOut) {
        *error = noAnswerText(commandTimeout);
        *outcome = Outcome::Failed;
        return nullptr;
    }
    const ExecStatusType status = first ? PQresultStatus(first) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        *error = QString::fromUtf8(first ? PQresultErrorMessage(first) : PQerrorMessage(m_s->conn)).trimmed();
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
    const int cols = PQnfields(first);
    for (int c = 0; c < cols; ++c) {
        ColumnKind kind = ColumnKind::Other;
        if (!kindOf(PQftype(first, c), &kind)) {
            PQclear(first);
            if (status == PGRES_SINGLE_TUPLE)
                m_s->cancel();
            m_s->drain();
            return nullptr;
        }
        names.append(QString::fromUtf8(PQfname(first, c)));
        kinds.append(kind);
    }
    *outcome = Outcome::Rows;
    return std::make_unique<PgRecordset>(m_s.get(), first, std::move(names), std::move(kinds));
}

} // namespace orl
