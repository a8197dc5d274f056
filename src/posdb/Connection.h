#pragma once
#include "core/Money.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace orl {

/// What kind of value a result column holds (decides how CSV writers and exporters format it).
enum class ColumnKind { Text, Integer, Decimal, Float, Date, DateTime, Time, Bool, Binary, Other };

/// A forward-only, read-only result. Call next() before reading the first row.
class Recordset {
public:
    virtual ~Recordset() = default;
    /// Moves to the next row; false at the end (also right away for an empty result).
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    virtual ColumnKind columnKind(int i) const = 0;
    /// The value of the current row; a null QVariant for SQL NULL.
    /// Text as QString, integers as qlonglong, exact decimals/currency as their plain decimal text (QString),
    /// floating-point columns as double, dates as QDate/QDateTime.
    virtual QVariant value(int i) const = 0;

    /// Column index by name, letter case ignored; -1 when missing.
    int columnIndex(const QString& name) const;
    QVariant value(const QString& name) const;
    /// The value as text; NULL and a missing column give "". Dates read "YYYY/MM/DD" (at midnight) or
    /// "YYYY/MM/DD hh:mm:ss", numbers in plain decimal form.
    QString text(const QString& name) const;
    /// Virtual so that a driver's recordset can print its own time values without making a QDateTime first.
    virtual QString text(int i) const;
    /// The value as a number; NULL, empty or not numeric gives 0.
    double number(const QString& name) const;
    /// The value as an exact amount; NULL, empty or not numeric gives 0.
    Money money(const QString& name) const;
    /// Virtual so that a driver's recordset can read an amount straight from its own text.
    virtual Money money(int i) const;
    bool isNull(const QString& name) const;
    /// Why next() stopped early: the driver's message when a row of a streamed result could not be fetched,
    /// empty when the rows simply ended.
    virtual QString error() const { return {}; }

private:
    /// Columns found by name so far, under the name as it was asked for: exporters ask for the same few
    /// names on every row.
    mutable QHash<QString, int> m_indexByName;
};

/// A date and time of a fetched row as Recordset::text writes it ("YYYY/MM/DD" at midnight, else
/// "YYYY/MM/DD hh:mm:ss"), written straight from its fields: a local QDateTime would ask the C library for the time
/// zone for every row of a day's export. The fields must form a valid date and time.
QString timestampText(int year, int month, int day, int hour, int minute, int second, int ms);

/// Why a statement failed when the database stayed silent for `seconds`.
QString noAnswerText(int seconds);

/// A decimal as a driver gives it as text ("128.30", ".50", "-0.00") in plain form ("128.3", "0.5", "0"),
/// digit for digit; text that is no decimal number gives "0".
QString plainDecimalText(QStringView text);

/// SQL dialect values of one connection (never process-wide: the POS and an Access file differ).
struct Dialect {
    QString kind = QStringLiteral("SQL_DB");        ///< "PG_SQL", "MS_SQL", "ORACLE", "ACCESS", "SQL_DB"
    QString now = QStringLiteral("getDate()");      ///< current-time expression
    QString wildcard = QStringLiteral("%");
    QString dateQuote = QStringLiteral("'");        ///< "'", "#" or "TO_DATE"
    QString newRowNoQuery = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");

    /// The values for a detected kind: "POSTGRE", "SQLOLED", "MSDAORA", "MSDASQL", "MICROSO", anything else.
    static Dialect forKind(const QString& detected);
};

/// Values for the "?" markers of a statement, in order: QString (text), integers, QDate/QDateTime; a null QVariant
/// is NULL. Decimals travel as text, never as double.
using SqlParams = QVariantList;

/// One open database connection (ODBC, or the Access engine).
class Connection {
public:
    virtual ~Connection() = default;

    virtual bool isOpen() const = 0;
    /// Runs a query; nullptr on failure (lastError() then holds the database's own message).
    virtual std::unique_ptr<Recordset> query(const QString& sql) = 0;
    /// Runs a statement; `affected` receives the affected-row count when given.
    virtual bool execute(const QString& sql, qint64* affected = nullptr) = 0;
    /// The same with values bound to its "?" markers, so that typed text never becomes part of the statement.
    /// The default writes the values in as quoted literals (inlineParams); ODBC binds them.
    virtual std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& params);
    virtual bool executeBound(const QString& sql, const SqlParams& params, qint64* affected = nullptr);
    /// A query whose rows are fetched as next() moves on instead of all at once, so a large result never sits in
    /// memory whole. While it is open no other statement may run on this connection (SQL Server drivers allow one
    /// active result per connection): read everything else first. The default reads the result at once (query).
    virtual std::unique_ptr<Recordset> queryStreamed(const QString& sql) { return query(sql); }
    /// Starts a query so that the server works on it while other statements run (where the connection has a
    /// session for it); take() gives its rows and takes as long as the rest needs. Held, the whole result is read
    /// meanwhile (for results of moderate size); streamed, the server gets as far as its first rows and the rest
    /// is read as next() moves on, as queryStreamed's. Elsewhere the query runs at take(), streamed.
    enum class AheadRows { Held, Streamed };
    virtual std::unique_ptr<class AheadQuery> queryAhead(const QString& sql, AheadRows rows = AheadRows::Held);

    /// Starts a transaction: the following statements take effect together at commit() or not at all after
    /// rollback(). False when one is already open or the connection cannot hold one (the default).
    virtual bool beginTransaction() { return false; }
    virtual bool commit() { return false; }
    virtual bool rollback() { return false; }
    virtual bool inTransaction() const { return false; }

    virtual QString lastError() const = 0;
    virtual int lastErrorCode() const { return -1; }
    /// The connection string as given (it may hold a password: mask it before logging).
    virtual QString connectionString() const = 0;
    /// Provider name of the connection string ("SQLOLEDB", "MSDASQL", "Microsoft.Jet.OLEDB.4.0" …).
    virtual QString provider() const = 0;
    /// True when the connection still answers (a cycle reconnects when it does not).
    virtual bool ping() { return isOpen(); }

    Dialect& dialect() { return m_dialect; }
    const Dialect& dialect() const { return m_dialect; }

protected:
    Dialect m_dialect;
};

/// A query started by Connection::queryAhead.
class AheadQuery {
public:
    virtual ~AheadQuery() = default;
    /// Its rows, once; nullptr on failure (the connection's lastError()). As for queryStreamed, no other streamed
    /// result may be open on the connection then. A query left untaken is stopped.
    virtual std::unique_ptr<Recordset> take() = 0;
};

/// `sql` with every "?" outside literals, quoted names and comments replaced by the literal of its value: text
/// with apostrophes doubled (never trimmed), integers plain, dates in `dialect`'s form, NULL. Empty when the
/// count of markers and values differ.
QString inlineParams(const QString& sql, const SqlParams& params, const Dialect& dialect);

/// `text` for a LIKE pattern with "ESCAPE '!'": "!", "%", "_" and "[" lose their special meaning.
QString escapeLike(const QString& text);

/// A transaction that is rolled back unless commit() is called; ok() is false when none could be started.
class Transaction {
public:
    explicit Transaction(Connection& c)
        : m_conn(c)
        , m_open(c.beginTransaction())
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_conn.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return m_open; }
    /// Makes the changes final; false (everything undone) when the database refuses.
    [[nodiscard]] bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        return m_conn.commit();
    }

private:
    Connection& m_conn;
    bool m_open;
};

} // namespace orl
