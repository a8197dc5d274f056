/*
 * Keeps the process-wide POS connection and the shared helpers built on it. ConnectADO and
 * ConnectMDB open a connection into a caller's slot. SetDBType then picks its Dialect, which later
 * helpers read for the kind, the date quoting and the now expression, so it has to run before
 * them. SqlStr, QuotDate and plainNumber turn values into text that is spliced straight into
 * statements. The xxPARAM, xxCODE and xxAPLOG helpers each come as a connection form plus a
 * wrapper on posConnection that logs and fails when the slot is empty, and SaveRST2CSV writes a
 * recordset row by row through csvValue.
 */
#include "posdb/PosDb.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/MdbFactory.h"
#include "posdb/OdbcConnection.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace orl {
namespace {

/// What a connection slot holds when nothing could be opened: answers every call with the failure.
class ClosedConnection : public Connection {
public:
    ClosedConnection(QString connStr, QString error)
        : m_connStr(std::move(connStr))
        , m_error(std::move(error))
    {
    }
    bool isOpen() const override { return false; }
    std::unique_ptr<Recordset> query(const QString&) override { return nullptr; }
    bool execute(const QString&, qint64* affected) override
    {
        if (affected)
            *affected = 0;
        return false;
    }
    QString lastError() const override { return m_error; }
    QString connectionString() const override { return m_connStr; }
    // SetDBType on this object finds no PostgreSQL in its connection string, so it takes the first
    // seven letters of this provider, "MICROSO".
    QString provider() const override { return QStringLiteral("Microsoft.Jet.OLEDB.4.0"); }
    bool ping() override { return false; }

private:
    QString m_connStr;
    QString m_error;
};

QString noPosConnection()
{
    return QStringLiteral("POS資料庫沒有連線");
}

bool isPg(const Connection& c)
{
    // Reads the kind that SetDBType stored in the dialect.
    return c.dialect().kind == QStringLiteral("PG_SQL");
}

// With pgForm on a PostgreSQL connection, the id is matched without regard to case: id "OpDate"
// gives WHERE upper(ParamID) = 'OPDATE'. Otherwise ParamID must equal the id as SqlStr writes it.
QString paramQuery(const Connection& c, const QString& id, bool pgForm)
{
    QString sql = QStringLiteral("Select * ") + QStringLiteral(" from xxPARAM");
    if (pgForm && isPg(c))
        sql += QStringLiteral(" WHERE upper(ParamID) = ") + SqlStr(id.toUpper());
    else
        sql += QStringLiteral(" WHERE ParamID = ") + SqlStr(id);
    return sql;
}

} // namespace

// Chooses the text by the column's kind: texts are quoted with SqlStr, dates are reformatted and
// quoted, and numbers go out in plain decimal. Everything else is written as the recordset's own
// text, unquoted.
QString csvValue(const Recordset& rs, int i)
{
    const QVariant v = rs.value(i);
    switch (rs.columnKind(i)) {
    case ColumnKind::Text:
        return SqlStr(rs.text(i));
    case ColumnKind::Date:
    case ColumnKind::DateTime:
    case ColumnKind::Time: {
        // A null or empty date column becomes the bare keyword NULL, not a quoted empty text.
        if (v.isNull() || rs.text(i).isEmpty())
            return QStringLiteral("NULL");
        QDateTime dt;
        if (v.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(1899, 12, 30), v.toTime()); // a bare time reads as on day zero
        else if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else {
            // Any other value type goes through parseDateValue; text it cannot read is written
            // quoted as it stands.
            bool ok = false;
            dt = parseDateValue(v, &ok);
            if (!ok)
                return SqlStr(rs.text(i));
        }
        return SqlStr(dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    }
    case ColumnKind::Integer:
    case ColumnKind::Decimal:
        // Unlike a date, a null number is written as 0.
        if (v.isNull())
            return QStringLiteral("0");
        return v.typeId() == QMetaType::QString ? plainDecimalText(v.toString()) : Money::fromVariant(v).plain();
    case ColumnKind::Float: {
        if (v.isNull())
            return QStringLiteral("0");
        bool ok = false;
        // A value that does not convert to double is written as 0 as well.
        const double d = v.toDouble(&ok);
        return plainNumber(ok ? d : 0);
    }
    case ColumnKind::Bool:
    case ColumnKind::Binary:
    case ColumnKind::Other:
        return rs.text(i);
    }
    // Reached only by a kind value outside the listed enumerators.
    return rs.text(i);
}

// ---- Connections -------------------------------------------------------------------------------------------

std::unique_ptr<Connection>& posConnectionSlot()
{
    // Function-local static: it is built on first use, and the connection it still holds is
    // destroyed at process exit.
    static std::unique_ptr<Connection> slot;
    return slot;
}

Connection* posConnection()
{
    return posConnectionSlot().get();
}

void setPosConnection(std::unique_ptr<Connection> c)
{
    // Assigning destroys the previous connection, if any.
    posConnectionSlot() = std::move(c);
}

bool ConnectADO(const QString& connStr, std::unique_ptr<Connection>& slot, int commandTimeout)
{
    // The old connection is released before the new one is opened, so a failed open never leaves
    // the previous connection in the slot.
    slot.reset();
    auto c = std::make_unique<OdbcConnection>();
    // 9 is the connection time-out in seconds.
    const bool ok = c->open(connStr, 9, commandTimeout);
    if (!ok)
        WriteErrLogSilent(QStringLiteral("ConnectADO"), c->lastError(), c->lastErrorCode());
    // Even a failed OdbcConnection is stored, so callers can read its lastError; ConnectMDB stores
    // a ClosedConnection instead.
    slot = std::move(c);
    return ok;
}

bool ConnectMDB(const QString& path, std::unique_ptr<Connection>& slot)
{
    slot.reset();
    QString error;
    std::unique_ptr<Connection> c;
    if (settings().mdbDriver.trimmed().compare(QStringLiteral("ODBC"), Qt::CaseInsensitive) == 0) {
        // An installed Access ODBC driver instead of the own engine (Windows installations that ask for it).
        auto odbc = std::make_unique<OdbcConnection>();
        // 3 is the connection time-out in seconds for the Access ODBC driver.
        if (!odbc->open(accessConnectionString(path), 3))
            error = odbc->lastError();
        c = std::move(odbc);
    } else {
        c = openMdb(path, &error);
    }
    if (!c || !c->isOpen()) {
        // The message comes from the open call first, then from the connection's lastError, then
        // from a fixed text.
        if (c && error.isEmpty())
            error = c->lastError();
        if (error.isEmpty())
            error = QStringLiteral("無法連線到備份資料檔");
        WriteErrLog(QStringLiteral("ConnectMDB"), error);
        // The closed slot reports the message through lastError and has an empty connection
        // string.
        slot = std::make_unique<ClosedConnection>(QString(), error);
        return false;
    }
    slot = std::move(c);
    return true;
}

void SetDBType(Connection& c, const QString& kind)
{
    QString detected;
    // "PostgreSQL" anywhere after the first character: the ODBC string of the PostgreSQL driver.
    if (c.connectionString().indexOf(QStringLiteral("PostgreSQL"), 1, Qt::CaseInsensitive) > 0)
        detected = QStringLiteral("POSTGRE");
    else
        detected = c.provider().left(7).toUpper();
    // A given kind wins over detection, trimmed and upper-cased; a blank kind is ignored. With no
    // kind, provider "SQLOLEDB.1" gives "SQLOLED"; kind " msdaora " gives "MSDAORA".
    if (!kind.trimmed().isEmpty())
        detected = kind.trimmed().toUpper();
    c.dialect() = Dialect::forKind(detected);
}

void SetDBType(const QString& kind)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLog(QStringLiteral("SetDBType"), noPosConnection());
        return;
    }
    SetDBType(*c, kind);
}

// ---- SQL literals ------------------------------------------------------------------------------------------

QString SqlStr(const QString& value)
{
    // Apostrophes are doubled before trimming, and since they are not blanks the order does not
    // change the result: " O'Neil " gives 'O''Neil'.
    QString v = value;
    v.replace(QStringLiteral("'"), QStringLiteral("''"));
    return QStringLiteral("'") + v.trimmed() + QStringLiteral("'");
}

QDateTime parseDateValue(const QVariant& value, bool* ok)
{
    *ok = false;
    if (value.isNull())
        return {};
    // A QDate or QDateTime is judged by its validity alone; every other type is read through its
    // text.
    switch (value.typeId()) {
    case QMetaType::QDate:
        *ok = value.toDate().isValid();
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        *ok = value.toDateTime().isValid();
        return value.toDateTime();
    default:
        break;
    }
    // Static, so the pattern is compiled once. It accepts one- or two-digit month, day, hour and
    // minute; fractional seconds are matched and dropped.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.\d+)?)?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(value.toString());
    if (!m.hasMatch())
        return {};
    // Missing seconds capture as empty text, whose toInt is 0: "2024-1-5 8:3" gives 2024/01/05
    // 08:03:00. Out-of-range parts such as 2024/02/30 or 25:00 make the date or time invalid.
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t = m.captured(4).isEmpty()
                        ? QTime(0, 0)
                        : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    *ok = true;
    return QDateTime(d, t);
}

QString QuotDate(const QVariant& value, const Dialect& dialect, const QString& kind)
{
    bool ok = false;
    const QDateTime dt = parseDateValue(value, &ok);
    if (!ok)
        return QStringLiteral("NULL");
    const QString text = dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    // When dateQuote is TO_DATE or the kind is MSDAORA, the text goes into TO_DATE(...,'YYYY/MM/DD
    // HH24:MI:SS'). Otherwise dateQuote wraps it: "#" gives #2024/01/31 00:00:00#.
    if (dialect.dateQuote == QStringLiteral("TO_DATE") || kind.trimmed().toUpper() == QStringLiteral("MSDAORA"))
        return QStringLiteral("TO_DATE('") + text + QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
    return dialect.dateQuote + text + dialect.dateQuote;
}

QString QuotDate(const QVariant& value, const QString& kind)
{
    const Connection* c = posConnection();
    return QuotDate(value, c ? c->dialect() : Dialect(), kind);
}

QString plainNumber(double value)
{
    // NaN and the infinities become 0.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Whole numbers below 1e15 take the integer path, which keeps the cast within qlonglong range:
    // 3.0 gives "3".
    if (std::fabs(value) < 1e15 && value == std::floor(value))
        return QString::number(static_cast<qlonglong>(value));
    // Otherwise the number gets eight decimals, then trailing zeros and a bare point are removed:
    // 1.5 gives "1.50000000", then "1.5". 1e20 ends as its 21 digits.
    QString s = QString::number(value, 'f', 8);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    // A tiny negative such as -1e-9 prints as "-0.00000000", trims to "-0" and is returned as "0".
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

// ---- xxPARAM, xxCODE, xxAPLOG ------------------------------------------------------------------------------

bool getParamValue(Connection& c, const QString& id, QString& value)
{
    // Uses the case-insensitive form on PostgreSQL; a failed query is logged silently.
    auto rs = c.query(paramQuery(c, id, true));
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("getParamValue"), c.lastError(), c.lastErrorCode());
        return false;
    }
    // Only the first matching row is read.
    if (!rs->next())
        return false;
    value = rs->text(QStringLiteral("ParamValue"));
    // A row with an empty value sets value to "" yet gives false.
    return !value.isEmpty();
}

bool getParamValue(const QString& id, QString& value)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLogSilent(QStringLiteral("getParamValue"), noPosConnection());
        return false;
    }
    return getParamValue(*c, id, value);
}

QString ParamValue(Connection& c, const QString& id)
{
    // Unlike getParamValue, ParamID must match exactly on every database, and a failure is logged
    // with WriteErrLog.
    auto rs = c.query(paramQuery(c, id, false));
    if (!rs) {
        WriteErrLog(QStringLiteral("ParamValue"), c.lastError(), c.lastErrorCode());
        return QString();
    }
    return rs->next() ? rs->text(QStringLiteral("ParamValue")) : QString();
}

QString ParamValue(const QString& id)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLog(QStringLiteral("ParamValue"), noPosConnection());
        return QString();
    }
    return ParamValue(*c, id);
}

bool SetParamValue(Connection& c, const QString& id, const QString& value)
{
    qint64 n = 0;
    // The value passes through SqlStr, so it is stored trimmed; UpdDate takes the dialect's now
    // expression unquoted.
    const QString update = QStringLiteral("Update xxPARAM ") + QStringLiteral(" Set ParamValue = ") + SqlStr(value) +
                           QStringLiteral(" , UpdDate = ") + c.dialect().now + QStringLiteral(" WHERE ParamID = ") +
                           SqlStr(id);
    if (!c.execute(update, &n)) {
        WriteErrLog(QStringLiteral("SetParamValue"), c.lastError(), c.lastErrorCode());
        return false;
    }
    // An update that succeeded but changed no row means the parameter does not exist yet, so it is
    // inserted with FileDate instead.
    if (n > 0)
        return true;
    const QString insert = QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue, FileDate) ") +
                           QStringLiteral(" VALUES ( ") + SqlStr(id) + QStringLiteral(" , ") + SqlStr(value) +
                           QStringLiteral(" , ") + c.dialect().now + QStringLiteral(")");
    if (!c.execute(insert, &n)) {
        WriteErrLog(QStringLiteral("SetParamValue"), c.lastError(), c.lastErrorCode());
        return false;
    }
    return n > 0;
}

bool SetParamValue(const QString& id, const QString& value)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLog(QStringLiteral("SetParamValue"), noPosConnection());
        return false;
    }
    return SetParamValue(*c, id, value);
}

QString codeTypeIs(const Connection& c, const QString& type)
{
    if (isPg(c))
        return QStringLiteral(" upper(CodeType) = ") + SqlStr(type.toUpper()) + QStringLiteral(" ");
    return QStringLiteral(" CodeType = ") + SqlStr(type) + QStringLiteral(" ");
}

bool getCodeDscp(Connection& c, const QString& type, const QString& code, QString& dscp, QString* remark)
{
    // The type condition is the same as codeTypeIs builds; the code itself is compared exactly,
    // and only the first row is read.
    QString sql = QStringLiteral("Select * ") + QStringLiteral(" from xxCODE ");
    if (isPg(c))
        sql += QStringLiteral(" WHERE upper(CodeType) = ") + SqlStr(type.toUpper());
    else
        sql += QStringLiteral(" WHERE CodeType = ") + SqlStr(type);
    sql += QStringLiteral("   AND Code = ") + SqlStr(code);
    auto rs = c.query(sql);
    if (!rs) {
        WriteErrLog(QStringLiteral("getCodeDscp"), c.lastError(), c.lastErrorCode());
        return false;
    }
    if (!rs->next())
        return false;
    dscp = rs->text(QStringLiteral("Dscp"));
    if (remark)
        *remark = rs->text(QStringLiteral("Remark"));
    return true;
}

bool getCodeDscp(const QString& type, const QString& code, QString& dscp, QString* remark)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLog(QStringLiteral("getCodeDscp"), noPosConnection());
        return false;
    }
    return getCodeDscp(*c, type, code, dscp, remark);
}

void WriteAPLog(Connection& c, const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark)
{
    // Column names and values are appended in the same order, and FileDate takes the dialect's now
    // expression unquoted, so the dialect must already be set.
    QString sql = QStringLiteral("INSERT INTO xxAPLOG ( ") + QStringLiteral(" UserID, ") + QStringLiteral(" LoginWS, ") +
                  QStringLiteral(" ProgID, ") + QStringLiteral(" ActionID, ") + QStringLiteral(" LogMsg, ");
    if (remark)
        sql += QStringLiteral(" Remark, ");
    sql += QStringLiteral(" FileDate ") + QStringLiteral(" ) VALUES ( ");
    sql += SqlStr(globals().userId) + QStringLiteral(", ") + SqlStr(globals().workstation) + QStringLiteral(", ") +
           SqlStr(progId) + QStringLiteral(", ") + SqlStr(actionId) + QStringLiteral(", ") + SqlStr(message) +
           QStringLiteral(", ");
    if (remark)
        sql += SqlStr(*remark) + QStringLiteral(", ");
    sql += c.dialect().now + QStringLiteral(") ");
    // A failure is only logged silently; the caller gets no result.
    if (!c.execute(sql))
        WriteErrLogSilent(QStringLiteral("WriteAPLog"), c.lastError(), c.lastErrorCode());
}

void WriteAPLogRows(Connection& c, const QString& progId, const QList<ApLogEntry>& rows)
{
    // Dialects other than PG_SQL and MS_SQL get one WriteAPLog per row.
    const QString kind = c.dialect().kind;
    if (kind != QStringLiteral("PG_SQL") && kind != QStringLiteral("MS_SQL")) {
        for (const ApLogEntry& row : rows)
            WriteAPLog(c, progId, row.action, row.message, row.remark);
        return;
    }
    constexpr qsizetype kRowsPerStatement = 500; // SQL Server takes at most 1,000
    // The user, workstation and program parts are the same for every row, so they are quoted once.
    const QString fixed = SqlStr(globals().userId) + QStringLiteral(", ") + SqlStr(globals().workstation) +
                          QStringLiteral(", ") + SqlStr(progId) + QStringLiteral(", ");
    // 1,234 rows become statements of 500, 500 and 234 rows; an empty list executes nothing.
    for (qsizetype from = 0; from < rows.size(); from += kRowsPerStatement) {
        const qsizetype to = qMin(rows.size(), from + kRowsPerStatement);
        // The Remark column is named for a batch only if some row in that batch has a remark, so
        // different batches can have different column lists.
        bool remarks = false;
        for (qsizetype i = from; i < to; ++i)
            remarks = remarks || rows.at(i).remark.has_value();
        QString sql = QStringLiteral("INSERT INTO xxAPLOG ( UserID, LoginWS, ProgID, ActionID, LogMsg, ") +
                      (remarks ? QStringLiteral("Remark, ") : QString()) + QStringLiteral("FileDate ) VALUES ");
        for (qsizetype i = from; i < to; ++i) {
            const ApLogEntry& row = rows.at(i);
            if (i > from)
                sql += QStringLiteral(", ");
            sql += QStringLiteral("( ") + fixed + SqlStr(row.action) + QStringLiteral(", ") + SqlStr(row.message) +
                   QStringLiteral(", ");
            if (remarks)
                sql += (row.remark ? SqlStr(*row.remark) : QStringLiteral("DEFAULT")) + QStringLiteral(", ");
            sql += c.dialect().now + QStringLiteral(") ");
        }
        // A failed batch is logged, and the next batch still runs.
        if (!c.execute(sql))
            WriteErrLogSilent(QStringLiteral("WriteAPLog"), c.lastError(), c.lastErrorCode());
    }
}

void WriteAPLog(const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark)
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLogSilent(QStringLiteral("WriteAPLog"), noPosConnection());
        return;
    }
    WriteAPLog(*c, progId, actionId, message, remark);
}

// ---- CSV ---------------------------------------------------------------------------------------------------

bool SaveRST2CSV(Recordset& rs, const QString& path, bool append, bool positioned)
{
    // Advancing first means an empty result returns false before the file is created or truncated.
    if (!positioned && !rs.next())
        return false;
    QFile f(path);
    if (!f.open(append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate))) {
        WriteErrLog(QStringLiteral("SaveRST2CSV"), f.errorString() + QStringLiteral(": ") + path);
        return false;
    }
    const int n = rs.columnCount();
    // Skips column 0 when it is named RNO in any letter case; the header and every row start from
    // the same index.
    const int first = (n > 0 && rs.columnName(0).compare(QStringLiteral("RNO"), Qt::CaseInsensitive) == 0) ? 1 : 0;
    QStringList header;
    for (int i = first; i < n; ++i)
        header.append(rs.columnName(i));
    auto writeLine = [&f](const QString& line) {
        // Each line is Big5-encoded and ends in CR LF; a short write counts as a failure.
        const QByteArray bytes = toBig5(line) + QByteArrayLiteral("\r\n");
        return f.write(bytes) == bytes.size();
    };
    bool ok = writeLine(header.join(u','));
    while (ok) {
        QStringList values;
        for (int i = first; i < n; ++i)
            values.append(csvValue(rs, i));
        ok = writeLine(values.join(u','));
        // The loop writes the current row, then advances. It stops at the end of the rows or at
        // the first failed write, which may leave part of the output in the file.
        if (ok && !rs.next())
            break;
    }
    if (!ok)
        WriteErrLog(QStringLiteral("SaveRST2CSV"), f.errorString() + QStringLiteral(": ") + path);
    f.close();
    return ok;
}

} // namespace orl
