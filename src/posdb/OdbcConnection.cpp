#include "posdb/OdbcConnection.h"

#include "core/Log.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/DriverSockets.h"
#include "posdb/PgStream.h"
#include "posdb/SqlTranslate.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QTime>
#include <QWaitCondition>

#ifdef _WIN32
#include <windows.h> // the ODBC headers need it there
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <vector>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "text is exchanged as UTF-16");

Q_DECLARE_METATYPE(SQL_TIMESTAMP_STRUCT)

namespace orl {

struct OdbcConnection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    /// The statement of the open streamed result, freed with the connection when that closes first.
    SQLHSTMT* openStream = nullptr;
    DriverSockets sockets;
    /// psqlODBC runs every query as a server-side cursor (UseDeclareFetch in the connection string).
    bool declareFetch = false;
    /// The driver reads the columns of a fetched row in any order, each once (SQLGetData).
    bool readsAnyOrder = false;
};

namespace {

// psqlODBC's connection attributes for its server-side cursor settings (UseDeclareFetch, Fetch).
constexpr SQLINTEGER kPgDeclareFetch = 65539;
constexpr SQLINTEGER kPgFetchRows = 65541;
/// Rows per round trip of a streamed result: few round trips on a slow link, little memory.
constexpr SQLLEN kStreamBlockRows = 2000;

} // namespace

/// Cuts the connection's sockets when a statement outlives its limit, so that a frozen network path (where
/// neither the server's time-out nor its cancel can arrive) ends the blocked call with an error.
class OdbcConnection::Watchdog {
public:
    explicit Watchdog(const DriverSockets& sockets)
        : m_sockets(sockets)
        , m_thread(this)
    {
        m_thread.start();
    }
    ~Watchdog()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_quit = true;
        }
        m_wake.wakeAll();
        m_thread.wait();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void arm(int seconds)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_deadline = QDeadlineTimer(std::chrono::seconds(seconds));
            m_armed = true;
            m_fired = false;
        }
        m_wake.wakeAll();
    }

    bool disarm()
    {
        QMutexLocker lock(&m_mutex);
        m_armed = false;
        return m_fired;
    }

private:
    void loop()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_wake.wait(&m_mutex);
                continue;
            }
            if (!m_deadline.hasExpired()) {
                m_wake.wait(&m_mutex, m_deadline);
                continue;
            }
            m_armed = false;
            m_fired = true;
            m_sockets.cut();
        }
    }

    const DriverSockets& m_sockets;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QDeadlineTimer m_deadline;
    bool m_armed = false;
    bool m_fired = false;
    bool m_quit = false;

    // QThread::create needs std::async, which MinGW's win32 thread model lacks.
    class Thread : public QThread {
    public:
        explicit Thread(Watchdog* owner) : m_owner(owner) {}

    protected:
        void run() override { m_owner->loop(); }

    private:
        Watchdog* m_owner;
    };
    Thread m_thread; // last: runs once the members above exist
};

namespace {

std::vector<SQLWCHAR> toWide(const QString& s)
{
    std::vector<SQLWCHAR> w(static_cast<size_t>(s.size()) + 1, 0);
    for (qsizetype i = 0; i < s.size(); ++i)
        w[static_cast<size_t>(i)] = static_cast<SQLWCHAR>(s.at(i).unicode());
    return w;
}

QString fromWide(const SQLWCHAR* w, qsizetype len)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(w), len);
}

/// The diagnostic records of a handle, joined; `native` receives the first native error code.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle, int* native)
{
    QString text;
    *native = -1;
    for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER code = 0;
        SQLWCHAR msg[2048];
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &code, msg, 2048, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (rec == 1)
            *native = static_cast<int>(code);
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += fromWide(msg, qMin<qsizetype>(len, 2047)).trimmed();
    }
    return text;
}

ColumnKind kindOf(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
        return ColumnKind::Text;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return ColumnKind::Integer;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return ColumnKind::Decimal;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return ColumnKind::Float;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return ColumnKind::Date;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return ColumnKind::DateTime;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154: // SQL Server time(n)
        return ColumnKind::Time;
    case SQL_BIT:
        return ColumnKind::Bool;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return ColumnKind::Binary;
    default:
        return ColumnKind::Other;
    }
}

/// Reads a text column in pieces (long texts come in several calls).
bool readText(SQLHSTMT stmt, SQLUSMALLINT col, QVariant* out)
{
    QString text;
    SQLWCHAR buf[4096];
    while (true) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (ind == SQL_NULL_DATA) {
            *out = QVariant();
            return true;
        }
        const qsizetype capacity = static_cast<qsizetype>(sizeof buf / sizeof buf[0]) - 1;
        const qsizetype got = (ind == SQL_NO_TOTAL || ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)) > capacity)
                                  ? capacity
                                  : static_cast<qsizetype>(ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
        text += fromWide(buf, got);
        if (rc == SQL_SUCCESS)
            break;
    }
    *out = text;
    return true;
}

bool readBinary(SQLHSTMT stmt, SQLUSMALLINT col, QVariant* out)
{
    QByteArray bytes;
    char buf[8192];
    while (true) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_BINARY, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (ind == SQL_NULL_DATA) {
            *out = QVariant();
            return true;
        }
        const SQLLEN got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf)) ? sizeof buf : ind;
        bytes.append(buf, static_cast<qsizetype>(got));
        if (rc == SQL_SUCCESS)
            break;
    }
    *out = bytes;
    return true;
}

bool readValue(SQLHSTMT stmt, SQLUSMALLINT col, ColumnKind kind, QVariant* out)
{
    SQLLEN ind = 0;
    switch (kind) {
    case ColumnKind::Integer: {
        SQLBIGINT v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_SBIGINT, &v, sizeof v, &ind)))
            return false;
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant(static_cast<qlonglong>(v));
        return true;
    }
    case ColumnKind::Decimal: {
        // As text: no driver rounds it on the way, and money and numeric read alike. A number fits the buffer
        // and is made plain from it; a longer text is read whole first.
        SQLWCHAR buf[64];
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) {
            *out = plainDecimalText(QStringView());
            return true;
        }
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (ind == SQL_NULL_DATA) {
            *out = QVariant();
            return true;
        }
        if (ind >= 0 && ind < static_cast<SQLLEN>(sizeof buf)) {
            *out = plainDecimalText(
                QStringView(reinterpret_cast<const char16_t*>(buf), static_cast<qsizetype>(ind) / 2));
            return true;
        }
        QVariant rest;
        if (!readText(stmt, col, &rest))
            return false;
        *out = plainDecimalText(fromWide(buf, static_cast<qsizetype>(sizeof buf / sizeof buf[0]) - 1) +
                                rest.toString());
        return true;
    }
    case ColumnKind::Float: {
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_DOUBLE, &v, sizeof v, &ind)))
            return false;
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant(v);
        return true;
    }
    case ColumnKind::Date: {
        SQL_DATE_STRUCT d{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_TYPE_DATE, &d, sizeof d, &ind)))
            return false;
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant(QDate(d.year, d.month, d.day));
        return true;
    }
    case ColumnKind::DateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind)))
            return false;
        // Kept as read: a local QDateTime asks the C library for the time zone each time one is made, and most
        // "Select *" time columns are never looked at.
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant::fromValue(t);
        return true;
    }
    case ColumnKind::Time: {
        SQL_TIME_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_TYPE_TIME, &t, sizeof t, &ind)))
            return false;
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant(QTime(t.hour, t.minute, t.second));
        return true;
    }
    case ColumnKind::Bool: {
        unsigned char b = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_BIT, &b, sizeof b, &ind)))
            return false;
        *out = ind == SQL_NULL_DATA ? QVariant() : QVariant(b != 0);
        return true;
    }
    case ColumnKind::Binary:
        return readBinary(stmt, col, out);
    case ColumnKind::Text:
    case ColumnKind::Other:
        return readText(stmt, col, out);
    }
    return false;
}

/// A cell as the recordsets hand it out: a time column read as the driver's struct becomes a QDateTime here.
QVariant cellValue(const QVariant& cell)
{
    if (cell.typeId() != qMetaTypeId<SQL_TIMESTAMP_STRUCT>())
        return cell;
    const auto* t = static_cast<const SQL_TIMESTAMP_STRUCT*>(cell.constData());
    return QDateTime(QDate(t->year, t->month, t->day),
                     QTime(t->hour, t->minute, t->second, static_cast<int>(t->fraction / 1000000)));
}

/// A time column read as the driver's struct as Recordset::text writes it (see timestampText of Connection.h).
/// Empty when the cell is no such struct or holds no valid date and time (the caller then goes the general way).
QString cellTimestampText(const QVariant& cell)
{
    if (cell.typeId() != qMetaTypeId<SQL_TIMESTAMP_STRUCT>())
        return {};
    const auto* t = static_cast<const SQL_TIMESTAMP_STRUCT*>(cell.constData());
    if (t->year < 1 || t->year > 9999 || !QDate::isValid(t->year, t->month, t->day) ||
        !QTime::isValid(t->hour, t->minute, t->second))
        return {};
    return timestampText(t->year, t->month, t->day, t->hour, t->minute, t->second,
                         static_cast<int>(t->fraction / 1000000));
}

void describeColumns(SQLHSTMT stmt, QStringList& names, QList<ColumnKind>& kinds)
{
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLen = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLDescribeColW(stmt, c, name, 256, &nameLen, &type, &size, &digits, &nullable);
        names.append(fromWide(name, qMin<qsizetype>(nameLen, 255)));
        kinds.append(kindOf(type));
    }
}

/// Appends the values of the fetched row to `row`; false when one cannot be read.
bool readRow(SQLHSTMT stmt, const QList<ColumnKind>& kinds, QVariantList& row)
{
    for (qsizetype c = 0; c < kinds.size(); ++c) {
        QVariant v;
        if (!readValue(stmt, static_cast<SQLUSMALLINT>(c + 1), kinds.at(c), &v))
            return false;
        row.append(v);
    }
    return true;
}

class BufferedRecordset : public Recordset {
public:
    QStringList names;
    QList<ColumnKind> kinds;
    /// Every row's values one after the other (one allocation for the result, not one per row).
    QVariantList cells;

    qsizetype rowCount() const { return names.isEmpty() ? 0 : cells.size() / names.size(); }
    bool next() override
    {
        if (m_pos + 1 >= rowCount()) {
            m_pos = rowCount();
            return false;
        }
        ++m_pos;
        return true;
    }
    int columnCount() const override { return static_cast<int>(names.size()); }
    QString columnName(int i) const override { return names.value(i); }
    ColumnKind columnKind(int i) const override { return kinds.value(i, ColumnKind::Other); }
    QVariant value(int i) const override
    {
        if (m_pos < 0 || m_pos >= rowCount() || i < 0 || i >= names.size())
            return QVariant();
        return cellValue(cells.at(m_pos * names.size() + i));
    }
    using Recordset::value;
    QString text(int i) const override
    {
        if (m_pos >= 0 && m_pos < rowCount() && i >= 0 && i < names.size()) {
            const QString t = cellTimestampText(cells.at(m_pos * names.size() + i));
            if (!t.isEmpty())
                return t;
        }
        return Recordset::text(i);
    }
    using Recordset::text;

private:
    qsizetype m_pos = -1;
};

} // namespace

OdbcConnection::OdbcConnection()
    : m_h(new Handles)
{
}

OdbcConnection::~OdbcConnection()
{
    m_watchdog.reset();
    close();
    delete m_h;
}

int OdbcConnection::watchdogSeconds(int commandTimeout)
{
    return commandTimeout > 0 ? commandTimeout + std::max(2, commandTimeout / 4) : 0;
}

void OdbcConnection::watchStart(int seconds)
{
    if (seconds <= 0)
        return;
    if (!m_watchdog)
        m_watchdog = std::make_unique<Watchdog>(m_h->sockets);
    m_watchdog->arm(seconds);
}

bool OdbcConnection::watchEnd()
{
    return m_watchdog && m_watchdog->disarm();
}

void OdbcConnection::timedOut(int seconds)
{
    m_broken = true;
    m_lastError = noAnswerText(seconds);
    m_lastErrorCode = -1;
    WriteLog(m_lastError);
}

bool OdbcConnection::fail(short handleType, void* handle, const QString& fallback)
{
    int native = -1;
    const QString text = handle ? diagnostics(handleType, handle, &native) : QString();
    m_lastError = text.isEmpty() ? fallback : text;
    m_lastErrorCode = native;
    return false;
}

bool OdbcConnection::open(const QString& connStr, int loginTimeout, int commandTimeout)
{
    close();
    m_connStr = connStr;
    m_commandTimeout = commandTimeout;
    m_loginTimeout = loginTimeout;
    m_lastError.clear();
    m_lastErrorCode = -1;

    QString error;
    m_odbcString = toOdbcConnectionString(connStr, &error);
    if (m_odbcString.isEmpty())
        return fail(0, nullptr, error.isEmpty() ? QStringLiteral("連線字串是空的") : error);
    // psqlODBC ignores the login time-out attribute; libpq takes it as an option. Keepalives and the TCP user
    // time-out let a dead network path fail a waiting statement instead of leaving it waiting for ever.
    const QString driver = connectionStringValue(m_odbcString, QStringLiteral("DRIVER"));
    if (driver.contains(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) &&
        connectionStringValue(m_odbcString, QStringLiteral("pqopt")).isEmpty()) {
        if (!m_odbcString.endsWith(u';'))
            m_odbcString += u';';
        QString options = QStringLiteral("keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3 "
                                         "tcp_user_timeout=30000");
        if (loginTimeout > 0)
            options = QStringLiteral("connect_timeout=") + QString::number(loginTimeout) + u' ' + options;
        m_odbcString += QStringLiteral("pqopt={") + options + QStringLiteral("};");
    }

    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_h->env)))
        return fail(0, nullptr, QStringLiteral("ODBC 環境無法建立"));
    SQLSetEnvAttr(m_h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_h->env, &m_h->dbc)))
        return fail(SQL_HANDLE_ENV, m_h->env, QStringLiteral("ODBC 連線無法建立"));
    if (loginTimeout > 0) {
        SQLSetConnectAttr(m_h->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
        SQLSetConnectAttr(m_h->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
    }
    std::vector<SQLWCHAR> in = toWide(m_odbcString);
    SQLWCHAR outBuf[2048];
    SQLSMALLINT outLen = 0;
    m_h->sockets.before();
    const SQLRETURN rc = SQLDriverConnectW(m_h->dbc, nullptr, in.data(), SQL_NTS, outBuf, 2048, &outLen,
                                           SQL_DRIVER_NOPROMPT);
    m_h->sockets.after();
    if (!SQL_SUCCEEDED(rc)) {
        fail(SQL_HANDLE_DBC, m_h->dbc, QStringLiteral("無法連線到資料庫"));
        SQLFreeHandle(SQL_HANDLE_DBC, m_h->dbc);
        m_h->dbc = SQL_NULL_HDBC;
        SQLFreeHandle(SQL_HANDLE_ENV, m_h->env);
        m_h->env = SQL_NULL_HENV;
        m_h->sockets.clear();
        return false;
    }
    m_h->connected = true;
    m_broken = false;

    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLen = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(m_h->dbc, SQL_DBMS_NAME, name, sizeof name, &nameLen)))
        m_dbmsName = fromWide(name, nameLen / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
    m_postgres = m_dbmsName.contains(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive);
    m_h->declareFetch = false;
    SQLUINTEGER getData = 0;
    const bool gotInfo =
        SQL_SUCCEEDED(SQLGetInfoW(m_h->dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr));
    m_h->readsAnyOrder = gotInfo && (getData & SQL_GD_ANY_ORDER) && (getData & SQL_GD_ANY_COLUMN);
    if (m_postgres) {
        SQLINTEGER value = 0;
        if (SQL_SUCCEEDED(SQLGetConnectAttr(m_h->dbc, kPgDeclareFetch, &value, sizeof value, nullptr)))
            m_h->declareFetch = value != 0;
        // The block size only counts for cursors, and without UseDeclareFetch in the string only streamed
        // results are cursors; with it the string's own Fetch stays.
        if (!m_h->declareFetch)
            SQLSetConnectAttr(m_h->dbc, kPgFetchRows,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(kStreamBlockRows)), 0);
        // A day's reads are simple scans and sorts, yet large enough for the server to compile them to machine
        // code first, which costs more than it saves. A server without that setting (before 11) refuses it; the
        // connection is the same either way.
        if (!execute(QStringLiteral("SET jit = off")) && !m_broken) {
            m_lastError.clear();
            m_lastErrorCode = -1;
        }
    }
    return true;
}

void OdbcConnection::close()
{
    m_pg.reset();
    m_pgTried = false;
    m_ahead.clear();
    m_pgAheadTried = false;
    if (m_inTransaction && m_h->connected)
        SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
    m_inTransaction = false;
    if (m_h->openStream) {
        SQLFreeHandle(SQL_HANDLE_STMT, *m_h->openStream);
        *m_h->openStream = SQL_NULL_HSTMT;
        m_h->openStream = nullptr;
    }
    if (m_h->dbc != SQL_NULL_HDBC) {
        if (m_h->connected)
            SQLDisconnect(m_h->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_h->dbc);
        m_h->dbc = SQL_NULL_HDBC;
    }
    if (m_h->env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_h->env);
        m_h->env = SQL_NULL_HENV;
    }
    m_h->connected = false;
    m_h->sockets.clear();
}

bool OdbcConnection::isOpen() const
{
    return m_h->connected;
}

QString OdbcConnection::provider() const
{
    const QString p = connectionStringValue(m_connStr, QStringLiteral("Provider")).trimmed();
    // ADO takes a string without a provider as one for its ODBC bridge.
    return p.isEmpty() ? QStringLiteral("MSDASQL") : p;
}

QString OdbcConnection::prepareSql(const QString& sql) const
{
    return m_postgres ? translateSqlServerToPostgres(sql) : sql;
}

void* OdbcConnection::newStatement()
{
    if (!m_h->connected) {
        fail(0, nullptr, QStringLiteral("資料庫沒有連線"));
        return nullptr;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_h->dbc, &stmt))) {
        fail(SQL_HANDLE_DBC, m_h->dbc, QStringLiteral("資料庫沒有連線"));
        return nullptr;
    }
    if (m_commandTimeout > 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_commandTimeout)), 0);
    return stmt;
}

namespace {

/// The value of one "?" marker, kept alive until the statement has run.
struct BoundValue {
    std::vector<SQLWCHAR> text;
    SQLBIGINT integer = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLLEN indicator = 0;
};

} // namespace

bool OdbcConnection::run(void* handle, const QString& sql, const SqlParams& params, bool* noData,
                         const QString& failText)
{
    SQLHSTMT stmt = handle;
    std::vector<BoundValue> values(static_cast<size_t>(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        BoundValue& b = values[static_cast<size_t>(i)];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_ERROR;
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            b.integer = v.toLongLong();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0,
                                  &b.indicator);
            break;
        case QMetaType::Double:
            b.real = v.toDouble();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0,
                                  &b.indicator);
            break;
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
            b.stamp.year = static_cast<SQLSMALLINT>(dt.date().year());
            b.stamp.month = static_cast<SQLUSMALLINT>(dt.date().month());
            b.stamp.day = static_cast<SQLUSMALLINT>(dt.date().day());
            b.stamp.hour = static_cast<SQLUSMALLINT>(dt.time().hour());
            b.stamp.minute = static_cast<SQLUSMALLINT>(dt.time().minute());
            b.stamp.second = static_cast<SQLUSMALLINT>(dt.time().second());
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                                  &b.stamp, sizeof b.stamp, &b.indicator);
            break;
        }
        case QMetaType::UnknownType:
            b.text = toWide(QString());
            b.indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, b.text.data(),
                                  static_cast<SQLLEN>(sizeof(SQLWCHAR)), &b.indicator);
            break;
        default: {
            const QString text = v.toString();
            b.text = toWide(text);
            b.indicator = static_cast<SQLLEN>(text.size() * static_cast<qsizetype>(sizeof(SQLWCHAR)));
            // SQL Server takes at most 4000 characters as nvarchar.
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                  text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                  static_cast<SQLULEN>(qMax<qsizetype>(text.size(), 1)), 0, b.text.data(),
                                  static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR)), &b.indicator);
            break;
        }
        }
        if (!SQL_SUCCEEDED(rc))
            return fail(SQL_HANDLE_STMT, stmt, failText);
    }
    std::vector<SQLWCHAR> text = toWide(prepareSql(sql));
    const SQLRETURN rc = SQLExecDirectW(stmt, text.data(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        return fail(SQL_HANDLE_STMT, stmt, failText);
    *noData = rc == SQL_NO_DATA;
    return true;
}

std::unique_ptr<Recordset> OdbcConnection::query(const QString& sql)
{
    return queryBound(sql, {});
}

std::unique_ptr<Recordset> OdbcConnection::queryBound(const QString& sql, const SqlParams& params)
{
    const int limit = watchdogSeconds(m_commandTimeout);
    watchStart(limit);
    auto rs = runQuery(sql, params);
    if (watchEnd()) {
        timedOut(limit);
        return nullptr;
    }
    return rs;
}

std::unique_ptr<Recordset> OdbcConnection::runQuery(const QString& sql, const SqlParams& params)
{
    SQLHSTMT stmt = newStatement();
    if (!stmt)
        return nullptr;
    bool noData = false;
    if (!run(stmt, sql, params, &noData, QStringLiteral("查詢失敗"))) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return nullptr;
    }
    auto rs = std::make_unique<BufferedRecordset>();
    if (!noData)
        describeColumns(stmt, rs->names, rs->kinds);
    const auto cols = static_cast<SQLUSMALLINT>(rs->names.size());
    while (cols > 0) {
        const SQLRETURN f = SQLFetch(stmt);
        if (f == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(f) || !readRow(stmt, rs->kinds, rs->cells)) {
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("讀取資料失敗"));
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return nullptr;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rs;
}

namespace {

/// A result fetched row by row from its own statement; only the current row is held. Where the driver lets
/// columns be read in any order, a column is read when it is first asked for: "Select *" rows have many columns
/// an export never looks at, and each read converts the text.
class StreamingRecordset : public Recordset {
public:
    StreamingRecordset(SQLHSTMT stmt, SQLHSTMT** openStream, bool readOnDemand)
        : m_stmt(stmt)
        , m_openStream(openStream)
        , m_onDemand(readOnDemand)
    {
        describeColumns(m_stmt, names, kinds);
        *m_openStream = &m_stmt;
    }
    ~StreamingRecordset() override { release(); }
    StreamingRecordset(const StreamingRecordset&) = delete;
    StreamingRecordset& operator=(const StreamingRecordset&) = delete;

    bool next() override
    {
        m_row.clear();
        m_read.clear();
        // A column that could not be read ends the rows: the caller finds the reason in error().
        if (!m_stmt || names.isEmpty() || !m_error.isEmpty())
            return false;
        const SQLRETURN f = SQLFetch(m_stmt);
        if (f == SQL_NO_DATA) {
            release();
            return false;
        }
        bool ok = SQL_SUCCEEDED(f);
        if (ok && m_onDemand) {
            m_row.resize(names.size());
            m_read.assign(static_cast<size_t>(names.size()), false);
        } else if (ok) {
            ok = readRow(m_stmt, kinds, m_row);
        }
        if (!ok) {
            failed();
            m_row.clear();
            m_read.clear();
            return false;
        }
        return true;
    }
    int columnCount() const override { return static_cast<int>(names.size()); }
    QString columnName(int i) const override { return names.value(i); }
    ColumnKind columnKind(int i) const override { return kinds.value(i, ColumnKind::Other); }
    QVariant value(int i) const override
    {
        if (i < 0 || i >= m_row.size())
            return QVariant();
        return cellValue(cell(i));
    }
    using Recordset::value;
    QString text(int i) const override
    {
        if (i >= 0 && i < m_row.size()) {
            const QString t = cellTimestampText(cell(i));
            if (!t.isEmpty())
                return t;
        }
        return Recordset::text(i);
    }
    using Recordset::text;
    QString error() const override { return m_error; }

    QStringList names;
    QList<ColumnKind> kinds;

private:
    /// The current row's cell as read, reading it first where columns are read on demand.
    const QVariant& cell(int i) const
    {
        if (m_onDemand && !m_read[static_cast<size_t>(i)]) {
            m_read[static_cast<size_t>(i)] = true;
            if (!m_stmt || !readValue(m_stmt, static_cast<SQLUSMALLINT>(i + 1), kinds.at(i), &m_row[i])) {
                m_row[i] = QVariant();
                failed();
            }
        }
        return m_row.at(i);
    }

    void failed() const
    {
        int native = -1;
        if (m_error.isEmpty() && m_stmt)
            m_error = diagnostics(SQL_HANDLE_STMT, m_stmt, &native);
        if (m_error.isEmpty())
            m_error = QStringLiteral("讀取資料失敗");
    }

    void release()
    {
        // A null handle means the connection closed first and freed it.
        if (!m_stmt)
            return;
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = SQL_NULL_HSTMT;
        *m_openStream = nullptr;
    }

    SQLHSTMT m_stmt;
    SQLHSTMT** m_openStream;
    bool m_onDemand;
    mutable QVariantList m_row;
    mutable std::vector<bool> m_read;
    mutable QString m_error;
};

} // namespace

std::unique_ptr<Recordset> OdbcConnection::directResult(std::unique_ptr<Recordset> rs, PgStream::Outcome outcome,
                                                       const QString& error)
{
    if (outcome == PgStream::Outcome::Failed) {
        fail(0, nullptr, error.isEmpty() ? QStringLiteral("查詢失敗") : error);
        return nullptr;
    }
    m_lastStreamDirect = true;
    return rs ? std::move(rs) : std::make_unique<BufferedRecordset>();
}

bool OdbcConnection::directStreamsNow() const
{
    // The driver's session alone sees the work of its own open transaction.
    return m_postgres && m_directStreams && !m_inTransaction && m_h->connected;
}

/// A query of queryAhead running on one of the connection's sessions for them.
class OdbcConnection::AheadHandle : public AheadQuery {
public:
    AheadHandle(OdbcConnection* c, quint64 ticket, QString sql)
        : m_conn(c)
        , m_alive(c->m_alive)
        , m_ticket(ticket)
        , m_sql(std::move(sql))
    {
    }
    ~AheadHandle() override
    {
        if (!m_taken && !m_alive.expired())
            m_conn->dropAhead(m_ticket);
    }
    AheadHandle(const AheadHandle&) = delete;
    AheadHandle& operator=(const AheadHandle&) = delete;

    std::unique_ptr<Recordset> take() override
    {
        if (m_taken || m_alive.expired())
            return nullptr;
        m_taken = true;
        return m_conn->takeAhead(m_ticket, m_sql);
    }

private:
    OdbcConnection* m_conn;
    std::weak_ptr<char> m_alive;
    quint64 m_ticket;
    QString m_sql;
    bool m_taken = false;
};

OdbcConnection::AheadSlot* OdbcConnection::aheadSlot(quint64 ticket)
{
    for (AheadSlot& slot : m_ahead) {
        if (slot.ticket == ticket)
            return &slot;
    }
    return nullptr;
}

OdbcConnection::AheadSlot* OdbcConnection::freeAheadSlot()
{
    // A run starts its few longest reads at once; the server's cores, not more sessions, set the pace.
    constexpr size_t kSessions = 3;
    for (AheadSlot& slot : m_ahead) {
        if (slot.ticket == 0 && !slot.session->streamOpen())
            return &slot;
    }
    if (m_ahead.size() < kSessions)
        return &m_ahead.emplace_back(AheadSlot{std::make_unique<PgStream>(), 0});
    return nullptr;
}

std::unique_ptr<AheadQuery> OdbcConnection::queryAhead(const QString& sql, AheadRows rows)
{
    if (directStreamsNow() && !m_pgTried && !m_pgAheadTried) {
        AheadSlot* slot = freeAheadSlot();
        // A session not open yet (or closed after a time-out or a query left) is opened by the query's own
        // thread, so that the sessions open side by side while this one goes on.
        if (slot && slot->session->startAhead(prepareSql(sql), m_commandTimeout, m_odbcString, m_loginTimeout,
                                              rows == AheadRows::Streamed)) {
            slot->ticket = ++m_aheadIssued;
            return std::make_unique<AheadHandle>(this, slot->ticket, sql);
        }
    }
    return Connection::queryAhead(sql, rows);
}

std::unique_ptr<Recordset> OdbcConnection::takeAhead(quint64 ticket, const QString& sql)
{
    AheadSlot* slot = aheadSlot(ticket);
    // The connection was closed since: it runs here and now.
    if (!slot || !slot->session->aheadPending())
        return queryStreamed(sql);
    slot->ticket = 0;
    PgStream::Outcome outcome = PgStream::Outcome::Declined;
    QString error;
    auto rs = slot->session->takeAhead(&outcome, &error);
    if (outcome != PgStream::Outcome::Declined)
        return directResult(std::move(rs), outcome, error);
    // A session that cannot be opened is not tried again for this connection.
    if (!slot->session->isOpen() && !error.isEmpty()) {
        m_pgAheadTried = true;
        WriteLog(QStringLiteral("PostgreSQL 預讀連線無法建立,改為依序讀取:") + error);
    }
    // A column type only the driver reads alike, or the session broke: the driver runs it.
    return queryStreamed(sql);
}

void OdbcConnection::dropAhead(quint64 ticket)
{
    // Closing the session stops the statement; the next one opens it again.
    if (AheadSlot* slot = aheadSlot(ticket)) {
        slot->session->close();
        slot->ticket = 0;
    }
}

std::unique_ptr<Recordset> OdbcConnection::queryStreamed(const QString& sql)
{
    if (m_h->openStream || (m_pg && m_pg->streamOpen())) {
        fail(0, nullptr, QStringLiteral("另一個查詢結果尚未讀完"));
        return nullptr;
    }
    m_lastStreamDirect = false;
    if (directStreamsNow()) {
        if (!m_pg)
            m_pg = std::make_unique<PgStream>();
        // Opened again after it was closed (a time-out, a result left part way); a string it cannot honour or a
        // refused login is not retried.
        if (!m_pg->isOpen() && !m_pgTried) {
            QString why;
            m_pgTried = !m_pg->open(m_odbcString, &why);
            if (m_pgTried && !why.isEmpty())
                WriteLog(QStringLiteral("PostgreSQL 串流連線無法建立,改由 ODBC 讀取:") + why);
        }
        if (m_pg->isOpen()) {
            PgStream::Outcome outcome = PgStream::Outcome::Declined;
            QString error;
            auto rs = m_pg->query(prepareSql(sql), m_commandTimeout, &outcome, &error);
            if (outcome != PgStream::Outcome::Declined)
                return directResult(std::move(rs), outcome, error);
            // Declined: a column type only the driver reads alike, or the session is gone.
        }
    }
    SQLHSTMT stmt = newStatement();
    if (!stmt)
        return nullptr;
    bool noData = false;
    // psqlODBC keeps a whole result in memory unless the statement runs as a server-side cursor that is fetched
    // in blocks. The choice is made when a statement runs, so it is switched on for this one only: ordinary
    // queries keep their single round trip.
    // The block size is read at every fetch, so it stays set (see open).
    const bool cursor = m_postgres && !m_h->declareFetch;
    if (cursor)
        SQLSetConnectAttr(m_h->dbc, kPgDeclareFetch, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
    const bool ran = run(stmt, sql, {}, &noData, QStringLiteral("查詢失敗"));
    if (cursor)
        SQLSetConnectAttr(m_h->dbc, kPgDeclareFetch, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(0)), 0);
    if (!ran) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return nullptr;
    }
    if (noData) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return std::make_unique<BufferedRecordset>();
    }
    return std::make_unique<StreamingRecordset>(stmt, &m_h->openStream, m_h->readsAnyOrder);
}

bool OdbcConnection::execute(const QString& sql, qint64* affected)
{
    return executeBound(sql, {}, affected);
}

bool OdbcConnection::executeBound(const QString& sql, const SqlParams& params, qint64* affected)
{
    const int limit = watchdogSeconds(m_commandTimeout);
    watchStart(limit);
    const bool ok = runExecute(sql, params, affected);
    if (watchEnd()) {
        timedOut(limit);
        return false;
    }
    return ok;
}

bool OdbcConnection::runExecute(const QString& sql, const SqlParams& params, qint64* affected)
{
    if (affected)
        *affected = 0;
    SQLHSTMT stmt = newStatement();
    if (!stmt)
        return false;
    bool noData = false;
    if (!run(stmt, sql, params, &noData, QStringLiteral("執行失敗"))) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return false;
    }
    if (affected && !noData) {
        SQLLEN rows = 0;
        if (SQL_SUCCEEDED(SQLRowCount(stmt, &rows)) && rows > 0)
            *affected = rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return true;
}

bool OdbcConnection::beginTransaction()
{
    if (!m_h->connected)
        return fail(0, nullptr, QStringLiteral("資料庫沒有連線"));
    if (m_inTransaction)
        return fail(0, nullptr, QStringLiteral("交易已經開始"));
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(m_h->dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)),
                                         SQL_IS_UINTEGER)))
        return fail(SQL_HANDLE_DBC, m_h->dbc, QStringLiteral("無法開始交易"));
    m_inTransaction = true;
    return true;
}

bool OdbcConnection::endTransaction(bool commit)
{
    if (!m_inTransaction)
        return fail(0, nullptr, QStringLiteral("沒有進行中的交易"));
    bool ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
    if (!ok) {
        fail(SQL_HANDLE_DBC, m_h->dbc, commit ? QStringLiteral("交易無法完成") : QStringLiteral("交易無法復原"));
        // A refused commit must not leave half of the work pending for the next statement.
        if (commit)
            SQLEndTran(SQL_HANDLE_DBC, m_h->dbc, SQL_ROLLBACK);
    }
    SQLSetConnectAttr(m_h->dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), SQL_IS_UINTEGER);
    m_inTransaction = false;
    return ok;
}

bool OdbcConnection::commit()
{
    return endTransaction(true);
}

bool OdbcConnection::rollback()
{
    return endTransaction(false);
}

bool OdbcConnection::ping()
{
    if (!m_h->connected || m_broken)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(m_h->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE)
        return false;
    // The attribute only knows of failures seen so far; a round trip finds a server that went away since.
    if (m_dialect.kind == QStringLiteral("ACCESS"))
        return true;
    const QString savedError = m_lastError;
    const int savedCode = m_lastErrorCode;
    // The round trip itself must not hang on a frozen path: it gets a short limit of its own.
    constexpr int kPingSeconds = 10;
    const int savedTimeout = m_commandTimeout;
    m_commandTimeout = kPingSeconds - 2;
    watchStart(kPingSeconds);
    bool ok = runQuery(QStringLiteral("SELECT 1"), {}) != nullptr;
    m_commandTimeout = savedTimeout;
    if (watchEnd()) {
        timedOut(kPingSeconds);
        ok = false;
    }
    if (ok) {
        m_lastError = savedError;
        m_lastErrorCode = savedCode;
    }
    return ok;
}

} // namespace orl
