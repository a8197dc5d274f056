/*
 * Runs the parsed SQL subset against an Access file held by the jet engine. run() parses the text,
 * reloads the file if another program replaced it, then hands the statement to select, insert,
 * remove or the transaction steps. WHERE literals are converted to each column's type before rows
 * are filtered, and SELECT results are copied into an in-memory recordset of QVariants. Outside a
 * transaction each write is committed at once; inside one, COMMIT writes them together, and a
 * failing INSERT or DELETE rolls the whole transaction back.
 */
#include "posdb/MdbConnection.h"
#include "posdb/MdbConnectionSql.h"

#include "jet/JetCsv.h"
#include "jet/JetDatabase.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace orl {

namespace {

using jet::ColType;
using jet::Value;
using mdbsql::Condition;
using mdbsql::Literal;
using mdbsql::Statement;


std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Reads YYYY/MM/DD or YYYY-MM-DD with an optional hh:mm or hh:mm:ss after spaces or a T. Time
// parts left out read as 0, and a day the calendar lacks, such as the 30th of February, or an hour
// over 23 fails.
bool parseDateText(const QString& text, double& ole)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})[/-](\\d{1,2})[/-](\\d{1,2})(?:[ T]+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int y = m.captured(1).toInt(), mo = m.captured(2).toInt(), d = m.captured(3).toInt();
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!QDate(y, mo, d).isValid() || h > 23 || mi > 59 || s > 59)
        return false;
    ole = jet::toOleDate(y, mo, d, h, mi, s);
    return true;
}

// Local time, to whole seconds.
double nowOle()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return jet::toOleDate(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

/// The literal as a value for the column; false (with the reason) when it does not fit.
bool toValue(const jet::Column& c, const Literal& lit, Value& out, QString* error)
{
    // error must not be null on the failing paths. Text and Memo columns keep date, number and
    // text literals exactly as written.
    const bool textCol = c.type == ColType::Text || c.type == ColType::Memo;
    switch (lit.kind) {
    case Literal::Null:
        out = Value::null();
        return true;
    case Literal::Now: {
        const double now = nowOle();
        if (textCol) {
            int y, mo, d, h, mi, s;
            jet::fromOleDate(now, y, mo, d, h, mi, s);
            // Stored as text with a four-digit year and two-digit month, day, hour, minute and
            // second, zero-padded, joined by / and :.
            out = Value::str(utf8(QStringLiteral("%1/%2/%3 %4:%5:%6")
                                      .arg(y, 4, 10, QLatin1Char('0')).arg(mo, 2, 10, QLatin1Char('0'))
                                      .arg(d, 2, 10, QLatin1Char('0')).arg(h, 2, 10, QLatin1Char('0'))
                                      .arg(mi, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))));
        } else {
            out = Value::dateTime(now);
        }
        return true;
    }
    case Literal::Date: {
        if (textCol) {
            out = Value::str(utf8(lit.text));
            return true;
        }
        double ole = 0;
        if (!parseDateText(lit.text, ole)) {
            *error = QStringLiteral("#%1# is not a date").arg(lit.text);
            return false;
        }
        // A date literal in a column that is not DateTime stores its OLE day number as a real.
        out = c.type == ColType::DateTime ? Value::dateTime(ole) : Value::real(ole);
        return true;
    }
    case Literal::Number:
    case Literal::Text: {
        if (textCol) {
            out = Value::str(utf8(lit.text));
            return true;
        }
        if (lit.kind == Literal::Text && lit.text.trimmed().isEmpty()) {
            out = Value::null(); // '' in a number or date column stores nothing
            return true;
        }
        if (c.type == ColType::DateTime) {
            double ole = 0;
            // A text literal is tried as a date first; a number literal, or text that is no date,
            // is read as an OLE day count, so '1.5' stores noon of day 1.
            if (lit.kind == Literal::Text && parseDateText(lit.text, ole)) {
                out = Value::dateTime(ole);
                return true;
            }
            bool ok = false;
            const double d = lit.text.toDouble(&ok);
            if (!ok) {
                *error = QStringLiteral("'%1' is not a date (column %2)").arg(lit.text, qs(c.name));
                return false;
            }
            out = Value::dateTime(d);
            return true;
        }
        std::string why;
        // Other columns pass the trimmed text to jet::parseValue, which supplies its own reason on
        // failure.
        const QString text = lit.text.trimmed();
        if (!jet::parseValue(c, utf8(text), out, &why)) {
            *error = qs(why);
            return false;
        }
        return true;
    }
    }
    return false;
}

/// Compares a stored value with a literal of the condition; NULL never matches a comparison.
bool matches(const jet::Column& c, const Value& v, const Condition& cond, const Value& lit)
{
    if (cond.op == QLatin1String("ISNULL"))
        return v.isNull();
    if (cond.op == QLatin1String("NOTNULL"))
        return !v.isNull();
    // Any comparison with NULL on either side is false, so Qty = '' against a number column, which
    // binds to NULL, matches no row.
    if (v.isNull() || lit.isNull())
        return false;
    int cmp = 0;
    if (c.type == ColType::Text || c.type == ColType::Memo) {
        // Access compares text without regard to letter case.
        cmp = qs(v.text).compare(qs(lit.text), Qt::CaseInsensitive);
    } else if (c.type == ColType::Binary || c.type == ColType::Ole || c.type == ColType::Guid) {
        // Binary, OLE and GUID values compare byte by byte, case mattering.
        cmp = v.text.compare(lit.text);
    } else {
        const double a = v.toDouble(), b = lit.toDouble();
        cmp = a < b ? -1 : a > b ? 1 : 0;
        // Two Currency values replace the double comparison with one on their exact integer units.
        if (c.type == ColType::Money && v.kind == Value::Kind::Currency && lit.kind == Value::Kind::Currency)
            cmp = v.i < lit.i ? -1 : v.i > lit.i ? 1 : 0;
    }
    const QString& op = cond.op;
    if (op == QLatin1String("="))
        return cmp == 0;
    if (op == QLatin1String("<>"))
        return cmp != 0;
    if (op == QLatin1String("<"))
        return cmp < 0;
    if (op == QLatin1String(">"))
        return cmp > 0;
    if (op == QLatin1String("<="))
        return cmp <= 0;
    // Any other operator is read as >=; the parser turns != into <> and admits no others.
    return cmp >= 0;
}

ColumnKind kindOf(ColType t)
{
    switch (t) {
    case ColType::Text:
    case ColType::Memo: return ColumnKind::Text;
    case ColType::Byte:
    case ColType::Int:
    case ColType::Long: return ColumnKind::Integer;
    case ColType::Money:
    case ColType::Numeric: return ColumnKind::Decimal;
    case ColType::Float:
    case ColType::Double: return ColumnKind::Float;
    case ColType::DateTime: return ColumnKind::DateTime;
    case ColType::Bool: return ColumnKind::Bool;
    case ColType::Binary:
    case ColType::Ole: return ColumnKind::Binary;
    case ColType::Guid: return ColumnKind::Other;
    }
    return ColumnKind::Other;
}

QVariant toVariant(const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Null: return {};
    case Value::Kind::Bool: return v.b;
    case Value::Kind::Int: return qlonglong(v.i);
    case Value::Kind::Double: return v.d;
    // Exact decimals as their plain text, as the ODBC connections give them.
    case Value::Kind::Currency: return Money::fromUnits(v.i).plain();
    case Value::Kind::Decimal: return plainDecimalText(QString::fromStdString(v.text));
    case Value::Kind::DateTime: {
        int y, mo, d, h, mi, s;
        jet::fromOleDate(v.d, y, mo, d, h, mi, s);
        // Built from a date and time alone, so the QDateTime is in local time.
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    }
    case Value::Kind::Text:
    case Value::Kind::Guid: return qs(v.text);
    case Value::Kind::Binary: return QByteArray(v.text.data(), qsizetype(v.text.size()));
    }
    return {};
}

// Rows held fully in memory. The cursor starts before the first row, so next() must be called
// before value() returns anything; outside the rows or columns value() gives an invalid QVariant.
class MemoryRecordset : public Recordset {
public:
    QStringList names;
    std::vector<ColumnKind> kinds;
    std::vector<std::vector<QVariant>> rows;

    bool next() override { return ++m_row < qsizetype(rows.size()); }
    int columnCount() const override { return int(names.size()); }
    QString columnName(int i) const override { return i >= 0 && i < names.size() ? names[i] : QString(); }
    ColumnKind columnKind(int i) const override
    {
        return i >= 0 && i < int(kinds.size()) ? kinds[size_t(i)] : ColumnKind::Other;
    }
    QVariant value(int i) const override
    {
        if (m_row < 0 || m_row >= qsizetype(rows.size()) || i < 0 || i >= int(rows[size_t(m_row)].size()))
            return {};
        return rows[size_t(m_row)][size_t(i)];
    }

private:
    qsizetype m_row = -1;
};

} // namespace

MdbConnection::~MdbConnection() = default;

// error may be null; on failure it gets the engine's reason.
std::unique_ptr<MdbConnection> MdbConnection::open(const QString& path, QString* error)
{
    std::unique_ptr<MdbConnection> c(new MdbConnection());
    c->m_path = path;
    c->m_dialect = Dialect::forKind(QStringLiteral("MICROSO"));
    std::string why;
    c->m_db = jet::Database::open(path.toUtf8().toStdString(), &why);
    if (!c->m_db) {
        if (error)
            *error = qs(why);
        return nullptr;
    }
    return c;
}

std::unique_ptr<Connection> openMdb(const QString& path, QString* error)
{
    return MdbConnection::open(path, error);
}

bool MdbConnection::isOpen() const { return m_db != nullptr; }

QString MdbConnection::connectionString() const
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_path
           + QStringLiteral(";Jet OLEDB:Database Password=;");
}

QString MdbConnection::provider() const { return QStringLiteral("Microsoft.Jet.OLEDB.4.0"); }

// True only while a database is loaded and its file still exists; the content is not checked.
bool MdbConnection::ping() { return m_db && QFileInfo::exists(m_path); }

// Another program (or a template copy) may have replaced the file since it was read: read it again then.
bool MdbConnection::refreshIfReplaced()
{
    if (!m_db) {
        m_error = QStringLiteral("the connection is closed");
        return false;
    }
    if (!QFileInfo::exists(m_path)) {
        m_error = QStringLiteral("%1 no longer exists").arg(m_path);
        return false;
    }
    if (!m_db->changedOnDisk())
        return true;
    // Reading the file again would drop the statements made since BEGIN, so it fails instead.
    if (m_inTransaction) {
        m_error = QStringLiteral("%1 was changed by another program during the transaction").arg(m_path);
        return false;
    }
    std::string why;
    // Reloads in place when nothing is pending. With pending changes, or when reload fails, a
    // fresh Database is opened, and it replaces m_db only if that open succeeds.
    if (m_db->hasChanges() || !m_db->reload(&why)) {
        auto fresh = jet::Database::open(m_path.toUtf8().toStdString(), &why);
        if (!fresh) {
            m_error = qs(why);
            return false;
        }
        m_db = std::move(fresh);
    }
    return true;
}

// nullptr on failure, with the reason in lastError(); on success a recordset, empty for statements
// that give no rows.
std::unique_ptr<Recordset> MdbConnection::query(const QString& sql)
{
    std::unique_ptr<Recordset> rows;
    if (!run(sql, true, &rows, nullptr))
        return nullptr;
    return rows;
}

bool MdbConnection::execute(const QString& sql, qint64* affected)
{
    return run(sql, false, nullptr, affected);
}


bool MdbConnection::run(const QString& sql, bool wantRows, std::unique_ptr<Recordset>* rowsOut, qint64* affected)
{
    // Cleared first, so a failure reports 0 rows and only this statement's reason.
    m_error.clear();
    if (affected)
        *affected = 0;
    Statement s;
    // Parsing precedes refreshIfReplaced, so a malformed statement never reloads the file.
    if (!mdbsql::parseStatement(sql, s, &m_error))
        return false;
    if (!refreshIfReplaced())
        return false;
    std::unique_ptr<Recordset> rows;
    bool ok = false;
    switch (s.kind) {
    case Statement::Identity: ok = selectIdentity(s, rows); break;
    case Statement::Select: ok = select(s, rows); break;
    case Statement::Insert: ok = insert(s, affected); break;
    case Statement::Delete: ok = remove(s, affected); break;
    case Statement::Begin: ok = begin(); break;
    case Statement::Commit: ok = commitTransaction(); break;
    case Statement::Rollback: ok = rollbackTransaction(); break;
    }
    if (!ok) {
        // Only a failed INSERT or DELETE ends the transaction; a failed SELECT leaves it open.
        if (m_inTransaction && (s.kind == Statement::Insert || s.kind == Statement::Delete)) {
            // The engine dropped every uncommitted change: the transaction is over.
            std::string ignored;
            m_db->rollback(&ignored);
            m_inTransaction = false;
            m_error += QStringLiteral("; the transaction was rolled back");
        }
        return false;
    }
    if (wantRows && rowsOut)
        *rowsOut = rows ? std::move(rows) : std::make_unique<MemoryRecordset>();
    return true;
}

const jet::Table* MdbConnection::findTable(const QString& name)
{
    const jet::Table* t = m_db->table(utf8(name));
    if (!t)
        m_error = QStringLiteral("no table %1 in %2").arg(name, m_path);
    return t;
}

namespace {

/// A WHERE condition bound to its column and value.
struct Bound {
    int column;
    Condition cond;
    Value value;
};

// Resolves each condition's column and converts its literal with toValue against that column's
// type; the first unknown column or unconvertible literal stops with the reason in error. IS [NOT]
// NULL conditions keep a default Value.
bool bindConditions(const jet::Table& t, const std::vector<Condition>& conds, std::vector<Bound>& out, QString& error)
{
    for (const auto& c : conds) {
        const int ci = t.columnIndex(utf8(c.column));
        if (ci < 0) {
            error = QStringLiteral("no column %1 in table %2").arg(c.column, qs(t.name));
            return false;
        }
        Value v;
        if (c.op != QLatin1String("ISNULL") && c.op != QLatin1String("NOTNULL")
            && !toValue(t.columns[size_t(ci)], c.value, v, &error))
            return false;
        out.push_back({ci, c, v});
    }
    return true;
}

// Every condition must hold, as the parser joins them only by AND; with none, every row matches.
bool rowMatches(const jet::Table& t, const std::vector<Bound>& bound, const std::vector<Value>& row)
{
    for (const auto& b : bound)
        if (!matches(t.columns[size_t(b.column)], row[size_t(b.column)], b.cond, b.value))
            return false;
    return true;
}

// NULL sorts before any value; text compares case-insensitively, chosen by the first value's kind,
// and everything else by its double.
int compareForOrder(const Value& x, const Value& y)
{
    if (x.isNull() || y.isNull())
        return x.isNull() == y.isNull() ? 0 : x.isNull() ? -1 : 1;
    if (x.kind == Value::Kind::Text)
        return qs(x.text).compare(qs(y.text), Qt::CaseInsensitive);
    return x.toDouble() < y.toDouble() ? -1 : x.toDouble() > y.toDouble() ? 1 : 0;
}

} // namespace

// One row, one Integer column under the alias, holding the identity saved by the last successful
// INSERT on this connection, 0 before any.
bool MdbConnection::selectIdentity(const mdbsql::Statement& s, std::unique_ptr<Recordset>& rows)
{
    auto rs = std::make_unique<MemoryRecordset>();
    rs->names << s.alias;
    rs->kinds.push_back(ColumnKind::Integer);
    rs->rows.push_back({qlonglong(m_identity)});
    rows = std::move(rs);
    return true;
}

bool MdbConnection::select(const mdbsql::Statement& s, std::unique_ptr<Recordset>& rows)
{
    const jet::Table* t = findTable(s.table);
    if (!t)
        return false;
    // pick maps each output column to its index in a table row; ORDER BY columns are resolved
    // separately and need not be selected.
    std::vector<int> pick;
    auto rs = std::make_unique<MemoryRecordset>();
    if (s.star) {
        for (size_t i = 0; i < t->columns.size(); ++i) {
            pick.push_back(int(i));
            rs->names << qs(t->columns[i].name);
            rs->kinds.push_back(kindOf(t->columns[i].type));
        }
    } else {
        for (const auto& c : s.columns) {
            const int ci = t->columnIndex(utf8(c.name));
            if (ci < 0) {
                m_error = QStringLiteral("no column %1 in table %2").arg(c.name, qs(t->name));
                return false;
            }
            pick.push_back(ci);
            // Without a real alias the column takes the table's own spelling, so SELECT price is
            // named as the table stores it, such as Price.
            rs->names << (c.alias.compare(c.name, Qt::CaseInsensitive) == 0 ? qs(t->columns[size_t(ci)].name)
                                                                            : c.alias);
            rs->kinds.push_back(kindOf(t->columns[size_t(ci)].type));
        }
    }
    std::vector<std::pair<int, bool>> orderCols;
    for (const auto& o : s.order) {
        const int ci = t->columnIndex(utf8(o.column));
        if (ci < 0) {
            m_error = QStringLiteral("no column %1 in table %2").arg(o.column, qs(t->name));
            return false;
        }
        orderCols.push_back({ci, o.ascending});
    }
    std::vector<Bound> bound;
    if (!bindConditions(*t, s.where, bound, m_error))
        return false;
    std::vector<std::vector<Value>> picked;
    std::string err;
    // Whole rows are kept, not just the picked columns, so ORDER BY can use columns outside the
    // output list.
    if (!m_db->readRows(*t, [&](const std::vector<Value>& row) {
            if (rowMatches(*t, bound, row))
                picked.push_back(row);
            return true;
        }, &err)) {
        m_error = qs(err);
        return false;
    }
    if (!orderCols.empty()) {
        // Keys compare in turn, so ORDER BY a DESC, b sorts by a descending and breaks ties by b
        // ascending; stable_sort keeps full ties in the order the file gave them.
        std::stable_sort(picked.begin(), picked.end(), [&](const auto& a, const auto& b) {
            for (const auto& [ci, asc] : orderCols) {
                const int cmp = compareForOrder(a[size_t(ci)], b[size_t(ci)]);
                if (cmp != 0)
                    return asc ? cmp < 0 : cmp > 0;
            }
            return false;
        });
    }
    for (const auto& row : picked) {
        std::vector<QVariant> out;
        out.reserve(pick.size());
        for (int ci : pick)
            out.push_back(toVariant(row[size_t(ci)]));
        rs->rows.push_back(std::move(out));
    }
    rows = std::move(rs);
    return true;
}

bool MdbConnection::insert(const mdbsql::Statement& s, qint64* affected)
{
    const jet::Table* t = findTable(s.table);
    if (!t)
        return false;
    // Columns not listed keep a default-constructed Value.
    std::vector<Value> row(t->columns.size());
    std::vector<bool> given(t->columns.size(), false);
    for (qsizetype i = 0; i < s.insertColumns.size(); ++i) {
        const QString& name = s.insertColumns[i];
        const int ci = t->columnIndex(utf8(name));
        if (ci < 0) {
            m_error = QStringLiteral("no column %1 in table %2").arg(name, qs(t->name));
            return false;
        }
        if (given[size_t(ci)]) {
            m_error = QStringLiteral("column %1 given twice").arg(name);
            return false;
        }
        given[size_t(ci)] = true;
        QString e;
        if (!toValue(t->columns[size_t(ci)], s.values[size_t(i)], row[size_t(ci)], &e)) {
            // Adds the column name unless the reason already mentions it.
            m_error = e.contains(name, Qt::CaseInsensitive) ? e : e + QStringLiteral(" (column %1)").arg(name);
            return false;
        }
    }
    std::string err;
    if (!m_db->insertRow(t->name, row, &err)) {
        m_error = qs(err);
        return false;
    }
    // Read before the commit but saved to m_identity only once the statement succeeded, so a
    // failed commit leaves SELECT @@IDENTITY at its previous value.
    const qint64 identity = m_db->lastIdentity();
    if (!commitStatement())
        return false;
    m_identity = identity;
    if (affected)
        *affected = 1;
    return true;
}

bool MdbConnection::remove(const mdbsql::Statement& s, qint64* affected)
{
    const jet::Table* t = findTable(s.table);
    if (!t)
        return false;
    std::vector<Bound> bound;
    if (!bindConditions(*t, s.where, bound, m_error))
        return false;
    // The match callback and deleteRows both use this copy of the table description rather than t.
    const jet::Table table = *t;
    std::function<bool(const std::vector<Value>&)> match;
    // Without WHERE, match stays an empty std::function rather than one that accepts every row.
    if (!bound.empty())
        match = [&](const std::vector<Value>& row) { return rowMatches(table, bound, row); };
    int64_t n = 0;
    std::string err;
    if (!m_db->deleteRows(table.name, match, &n, &err)) {
        m_error = qs(err);
        return false;
    }
    // affected is set only after the commit succeeded; on failure it stays at the 0 run() gave it.
    if (!commitStatement())
        return false;
    if (affected)
        *affected = n;
    return true;
}

// Outside a transaction every statement is made durable at once; inside one, at COMMIT.
bool MdbConnection::commitStatement()
{
    if (m_inTransaction)
        return true;
    return commitNow();
}

bool MdbConnection::commitNow()
{
    std::string err;
    if (!m_db->commit(&err)) {
        m_error = qs(err);
        return false;
    }
    return true;
}

// Reloads a replaced file first, so the transaction starts from the file's current content.
bool MdbConnection::beginTransaction()
{
    m_error.clear();
    return refreshIfReplaced() && begin();
}

bool MdbConnection::commit()
{
    m_error.clear();
    // The COMMIT and ROLLBACK statements go straight to commitTransaction and rollbackTransaction
    // without this check.
    if (!m_db || !m_inTransaction) {
        m_error = QStringLiteral("no transaction is open");
        return false;
    }
    return commitTransaction();
}

bool MdbConnection::rollback()
{
    m_error.clear();
    if (!m_db || !m_inTransaction) {
        m_error = QStringLiteral("no transaction is open");
        return false;
    }
    return rollbackTransaction();
}

bool MdbConnection::begin()
{
    if (m_inTransaction) {
        m_error = QStringLiteral("a transaction is already open");
        return false;
    }
    m_inTransaction = true;
    return true;
}

bool MdbConnection::commitTransaction()
{
    // Cleared before writing, so even a failed commit ends the transaction.
    m_inTransaction = false;
    return commitNow();
}

bool MdbConnection::rollbackTransaction()
{
    // Likewise a failed rollback still leaves no transaction open.
    m_inTransaction = false;
    std::string err;
    if (!m_db->rollback(&err)) {
        m_error = qs(err);
        return false;
    }
    return true;
}

} // namespace orl
