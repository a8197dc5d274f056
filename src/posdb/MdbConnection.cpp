#include "posdb/MdbConnection.h"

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

struct Token {
    enum Kind { Word, Text, Number, Date, Symbol, End } kind = End;
    QString text; ///< word as written (brackets removed), literal text, number text, date text or symbol
};

/// Splits a statement into words, literals and symbols; false on an unterminated literal.
bool tokenize(const QString& sql, std::vector<Token>& out, QString* error)
{
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        if (c == u'\'') {
            t.kind = Token::Text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (sql[i] == u'\'') {
                    if (i + 1 < n && sql[i + 1] == u'\'') {
                        t.text += u'\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                t.text += sql[i++];
            }
            if (!closed) {
                *error = QStringLiteral("unterminated text literal");
                return false;
            }
        } else if (c == u'#') {
            t.kind = Token::Date;
            const int end = sql.indexOf(u'#', i + 1);
            if (end < 0) {
                *error = QStringLiteral("unterminated date literal");
                return false;
            }
            t.text = sql.mid(i + 1, end - i - 1).trimmed();
            i = end + 1;
        } else if (c == u'[') {
            t.kind = Token::Word;
            const int end = sql.indexOf(u']', i + 1);
            if (end < 0) {
                *error = QStringLiteral("unterminated [name]");
                return false;
            }
            t.text = sql.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            t.kind = Token::Number;
            while (i < n && (sql[i].isDigit() || sql[i] == u'.' || sql[i] == u'e' || sql[i] == u'E'
                             || ((sql[i] == u'-' || sql[i] == u'+') && (sql[i - 1] == u'e' || sql[i - 1] == u'E'))))
                t.text += sql[i++];
        } else if (c.isLetter() || c == u'_' || c == u'@') {
            t.kind = Token::Word;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'@' || sql[i] == u'$'))
                t.text += sql[i++];
        } else {
            t.kind = Token::Symbol;
            const QString two = sql.mid(i, 2);
            if (two == QStringLiteral("<>") || two == QStringLiteral("<=") || two == QStringLiteral(">=")
                || two == QStringLiteral("!=")) {
                t.text = two;
                i += 2;
            } else {
                t.text = QString(c);
                ++i;
            }
        }
        out.push_back(t);
    }
    out.push_back(Token{});
    return true;
}

struct Literal {
    enum Kind { Null, Text, Number, Date, Now } kind = Null;
    QString text;
};

struct Condition {
    QString column;
    QString op; ///< = <> < > <= >= ISNULL NOTNULL
    Literal value;
};

class Parser {
public:
    explicit Parser(std::vector<Token> t) : m_t(std::move(t)) {}
    const Token& peek(int k = 0) const { return m_t[std::min(m_pos + k, m_t.size() - 1)]; }
    bool isWord(const char* w, int k = 0) const
    {
        return peek(k).kind == Token::Word && peek(k).text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const char* s) const { return peek().kind == Token::Symbol && peek().text == QLatin1String(s); }
    bool acceptWord(const char* w)
    {
        if (!isWord(w))
            return false;
        ++m_pos;
        return true;
    }
    bool acceptSymbol(const char* s)
    {
        if (!isSymbol(s))
            return false;
        ++m_pos;
        return true;
    }
    bool expectWord(const char* w)
    {
        if (acceptWord(w))
            return true;
        fail(QStringLiteral("expected %1").arg(QLatin1String(w)));
        return false;
    }
    bool expectSymbol(const char* s)
    {
        if (acceptSymbol(s))
            return true;
        fail(QStringLiteral("expected '%1'").arg(QLatin1String(s)));
        return false;
    }
    bool name(QString& out)
    {
        if (peek().kind != Token::Word) {
            fail(QStringLiteral("expected a name"));
            return false;
        }
        out = m_t[m_pos++].text;
        // owner.table or table.column: keep the last part
        while (isSymbol(".") && peek(1).kind == Token::Word) {
            m_pos++;
            out = m_t[m_pos++].text;
        }
        return true;
    }
    bool literal(Literal& out)
    {
        const Token& t = peek();
        bool negative = false;
        if (t.kind == Token::Symbol && (t.text == QLatin1String("-") || t.text == QLatin1String("+"))
            && peek(1).kind == Token::Number) {
            negative = t.text == QLatin1String("-");
            ++m_pos;
        }
        const Token& v = peek();
        switch (v.kind) {
        case Token::Text: out = {Literal::Text, v.text}; break;
        case Token::Number: out = {Literal::Number, (negative ? QStringLiteral("-") : QString()) + v.text}; break;
        case Token::Date: out = {Literal::Date, v.text}; break;
        case Token::Word:
            if (isWord("NULL")) {
                out = {Literal::Null, {}};
            } else if ((isWord("now") || isWord("getdate") || isWord("date")) && peek(1).text == QLatin1String("(")) {
                out = {Literal::Now, {}};
                m_pos += 2;
                if (!expectSymbol(")"))
                    return false;
                return true;
            } else if (isWord("TRUE") || isWord("YES")) {
                out = {Literal::Number, QStringLiteral("-1")};
            } else if (isWord("FALSE") || isWord("NO")) {
                out = {Literal::Number, QStringLiteral("0")};
            } else {
                fail(QStringLiteral("expected a value, found %1").arg(v.text));
                return false;
            }
            break;
        default:
            fail(QStringLiteral("expected a value"));
            return false;
        }
        ++m_pos;
        return true;
    }
    bool where(std::vector<Condition>& out)
    {
        if (!acceptWord("WHERE"))
            return true;
        return conjunction(out);
    }
    bool conjunction(std::vector<Condition>& out)
    {
        do {
            if (acceptSymbol("(")) {
                if (!conjunction(out) || !expectSymbol(")"))
                    return false;
                continue;
            }
            Condition c;
            if (!name(c.column))
                return false;
            if (acceptWord("IS")) {
                const bool negate = acceptWord("NOT");
                if (!expectWord("NULL"))
                    return false;
                c.op = negate ? QStringLiteral("NOTNULL") : QStringLiteral("ISNULL");
            } else {
                const Token& op = peek();
                static const QStringList ops = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("!="),
                                                QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("<="),
                                                QStringLiteral(">=")};
                if (op.kind != Token::Symbol || !ops.contains(op.text)) {
                    fail(QStringLiteral("only comparisons of a column with a value joined by AND are supported"));
                    return false;
                }
                c.op = op.text == QLatin1String("!=") ? QStringLiteral("<>") : op.text;
                ++m_pos;
                if (!literal(c.value))
                    return false;
            }
            out.push_back(c);
        } while (acceptWord("AND"));
        if (isWord("OR")) {
            fail(QStringLiteral("OR is not supported"));
            return false;
        }
        return true;
    }
    bool atEnd()
    {
        acceptSymbol(";");
        if (peek().kind == Token::End)
            return true;
        fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        return false;
    }
    void fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }
    const QString& error() const { return m_error; }

private:
    std::vector<Token> m_t;
    size_t m_pos = 0;
    QString m_error;
};

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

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
        QString text = lit.text.trimmed();
        if (c.type == ColType::Long || c.type == ColType::Int || c.type == ColType::Byte) {
            // Whole-number columns take the value rounded, as the database does.
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (ok && std::isfinite(d))
                text = QString::number(std::llround(d));
        }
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
    if (v.isNull() || lit.isNull())
        return false;
    int cmp = 0;
    if (c.type == ColType::Text || c.type == ColType::Memo) {
        // Access compares text without regard to letter case.
        cmp = qs(v.text).compare(qs(lit.text), Qt::CaseInsensitive);
    } else if (c.type == ColType::Binary || c.type == ColType::Ole || c.type == ColType::Guid) {
        cmp = v.text.compare(lit.text);
    } else {
        const double a = v.toDouble(), b = lit.toDouble();
        cmp = a < b ? -1 : a > b ? 1 : 0;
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
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    }
    case Value::Kind::Text:
    case Value::Kind::Guid: return qs(v.text);
    case Value::Kind::Binary: return QByteArray(v.text.data(), qsizetype(v.text.size()));
    }
    return {};
}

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
    const QFileInfo fi(path);
    c->m_size = fi.size();
    c->m_stamp = fi.lastModified().toMSecsSinceEpoch();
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

bool MdbConnection::ping() { return m_db && QFileInfo::exists(m_path); }

// Another program (or a template copy) may have replaced the file since it was read: read it again then.
bool MdbConnection::refreshIfReplaced()
{
    if (!m_db) {
        m_error = QStringLiteral("the connection is closed");
        return false;
    }
    const QFileInfo fi(m_path);
    if (!fi.exists()) {
        m_error = QStringLiteral("%1 no longer exists").arg(m_path);
        return false;
    }
    if (fi.size() == m_size && fi.lastModified().toMSecsSinceEpoch() == m_stamp)
        return true;
    std::string why;
    auto fresh = jet::Database::open(m_path.toUtf8().toStdString(), &why);
    if (!fresh) {
        m_error = qs(why);
        return false;
    }
    m_db = std::move(fresh);
    m_size = fi.size();
    m_stamp = fi.lastModified().toMSecsSinceEpoch();
    return true;
}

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
    m_error.clear();
    if (affected)
        *affected = 0;
    if (!refreshIfReplaced())
        return false;
    std::vector<Token> tokens;
    QString why;
    if (!tokenize(sql, tokens, &why)) {
        m_error = why;
        return false;
    }
    Parser p(std::move(tokens));
    auto failed = [&](const QString& msg) {
        m_error = msg.isEmpty() ? QStringLiteral("syntax error") : msg;
        m_error += QStringLiteral(" in: ") + sql.trimmed();
        return false;
    };
    auto findTable = [&](const QString& name) -> const jet::Table* {
        const jet::Table* t = m_db->table(utf8(name));
        if (!t)
            m_error = QStringLiteral("no table %1 in %2").arg(name, m_path);
        return t;
    };
    // Binds conditions to columns and values.
    struct Bound {
        int column;
        Condition cond;
        Value value;
    };
    auto bind = [&](const jet::Table& t, const std::vector<Condition>& conds, std::vector<Bound>& out) {
        for (const auto& c : conds) {
            const int ci = t.columnIndex(utf8(c.column));
            if (ci < 0) {
                m_error = QStringLiteral("no column %1 in table %2").arg(c.column, qs(t.name));
                return false;
            }
            Value v;
            if (c.op != QLatin1String("ISNULL") && c.op != QLatin1String("NOTNULL")) {
                QString e;
                if (!toValue(t.columns[size_t(ci)], c.value, v, &e)) {
                    m_error = e;
                    return false;
                }
            }
            out.push_back({ci, c, v});
        }
        return true;
    };
    auto rowMatches = [](const jet::Table& t, const std::vector<Bound>& bound, const std::vector<Value>& row) {
        for (const auto& b : bound)
            if (!matches(t.columns[size_t(b.column)], row[size_t(b.column)], b.cond, b.value))
                return false;
        return true;
    };

    if (p.acceptWord("SELECT")) {
        if (p.isWord("@@IDENTITY")) {
            p.acceptWord("@@IDENTITY");
            QString alias = QStringLiteral("Expr1000");
            if (p.acceptWord("AS")) {
                const Token& a = p.peek();
                if (a.kind != Token::Word && a.kind != Token::Text)
                    return failed(QStringLiteral("expected a name after AS"));
                alias = a.text;
                p.acceptWord(a.text.toLatin1().constData());
                if (a.kind == Token::Text) {
                    Literal ignored;
                    p.literal(ignored);
                }
            }
            if (!p.atEnd())
                return failed(p.error());
            auto rs = std::make_unique<MemoryRecordset>();
            rs->names << alias;
            rs->kinds.push_back(ColumnKind::Integer);
            rs->rows.push_back({qlonglong(m_identity)});
            if (rowsOut)
                *rowsOut = std::move(rs);
            return true;
        }
        if (p.acceptWord("TOP"))
            return failed(QStringLiteral("TOP is not supported"));
        // Column list: * or names with optional aliases.
        struct OutCol {
            QString name, alias;
        };
        std::vector<OutCol> cols;
        bool star = false;
        if (p.acceptSymbol("*")) {
            star = true;
        } else {
            do {
                OutCol c;
                if (!p.name(c.name))
                    return failed(p.error());
                if (p.isSymbol("("))
                    return failed(QStringLiteral("functions in the column list are not supported"));
                c.alias = c.name;
                if (p.acceptWord("AS") && !p.name(c.alias))
                    return failed(p.error());
                cols.push_back(c);
            } while (p.acceptSymbol(","));
        }
        QString tableName;
        if (!p.expectWord("FROM") || !p.name(tableName))
            return failed(p.error());
        std::vector<Condition> conds;
        if (!p.where(conds))
            return failed(p.error());
        std::vector<std::pair<QString, bool>> order;
        if (p.acceptWord("ORDER")) {
            if (!p.expectWord("BY"))
                return failed(p.error());
            do {
                QString n;
                if (!p.name(n))
                    return failed(p.error());
                bool asc = true;
                if (p.acceptWord("DESC"))
                    asc = false;
                else
                    p.acceptWord("ASC");
                order.push_back({n, asc});
            } while (p.acceptSymbol(","));
        }
        if (!p.atEnd())
            return failed(p.error());
        const jet::Table* t = findTable(tableName);
        if (!t)
            return false;
        std::vector<int> pick;
        auto rs = std::make_unique<MemoryRecordset>();
        if (star) {
            for (size_t i = 0; i < t->columns.size(); ++i) {
                pick.push_back(int(i));
                rs->names << qs(t->columns[i].name);
                rs->kinds.push_back(kindOf(t->columns[i].type));
            }
        } else {
            for (const auto& c : cols) {
                const int ci = t->columnIndex(utf8(c.name));
                if (ci < 0) {
                    m_error = QStringLiteral("no column %1 in table %2").arg(c.name, qs(t->name));
                    return false;
                }
                pick.push_back(ci);
                rs->names << (c.alias.compare(c.name, Qt::CaseInsensitive) == 0 ? qs(t->columns[size_t(ci)].name)
                                                                                : c.alias);
                rs->kinds.push_back(kindOf(t->columns[size_t(ci)].type));
            }
        }
        std::vector<std::pair<int, bool>> orderCols;
        for (const auto& [n, asc] : order) {
            const int ci = t->columnIndex(utf8(n));
            if (ci < 0) {
                m_error = QStringLiteral("no column %1 in table %2").arg(n, qs(t->name));
                return false;
            }
            orderCols.push_back({ci, asc});
        }
        std::vector<Bound> bound;
        if (!bind(*t, conds, bound))
            return false;
        std::vector<std::vector<Value>> picked;
        std::string err;
        if (!m_db->readRows(*t, [&](const std::vector<Value>& row) {
                if (rowMatches(*t, bound, row))
                    picked.push_back(row);
                return true;
            }, &err)) {
            m_error = qs(err);
            return false;
        }
        if (!orderCols.empty()) {
            std::stable_sort(picked.begin(), picked.end(), [&](const auto& a, const auto& b) {
                for (const auto& [ci, asc] : orderCols) {
                    const Value& x = a[size_t(ci)];
                    const Value& y = b[size_t(ci)];
                    int cmp;
                    if (x.isNull() || y.isNull())
                        cmp = x.isNull() == y.isNull() ? 0 : x.isNull() ? -1 : 1;
                    else if (x.kind == Value::Kind::Text)
                        cmp = qs(x.text).compare(qs(y.text), Qt::CaseInsensitive);
                    else
                        cmp = x.toDouble() < y.toDouble() ? -1 : x.toDouble() > y.toDouble() ? 1 : 0;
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
        if (rowsOut)
            *rowsOut = std::move(rs);
        return true;
    }

    auto commit = [&]() {
        std::string err;
        if (!m_db->commit(&err)) {
            m_error = qs(err);
            return false;
        }
        const QFileInfo fi(m_path);
        m_size = fi.size();
        m_stamp = fi.lastModified().toMSecsSinceEpoch();
        return true;
    };
    auto emptyResult = [&]() {
        if (wantRows && rowsOut)
            *rowsOut = std::make_unique<MemoryRecordset>();
    };

    if (p.acceptWord("INSERT")) {
        QString tableName;
        if (!p.expectWord("INTO") || !p.name(tableName) || !p.expectSymbol("("))
            return failed(p.error());
        QStringList names;
        do {
            QString n;
            if (!p.name(n))
                return failed(p.error());
            names << n;
        } while (p.acceptSymbol(","));
        if (!p.expectSymbol(")") || !p.expectWord("VALUES") || !p.expectSymbol("("))
            return failed(p.error());
        std::vector<Literal> values;
        do {
            Literal l;
            if (!p.literal(l))
                return failed(p.error());
            values.push_back(l);
        } while (p.acceptSymbol(","));
        if (!p.expectSymbol(")") || !p.atEnd())
            return failed(p.error());
        if (values.size() != size_t(names.size()))
            return failed(QStringLiteral("%1 columns but %2 values").arg(names.size()).arg(values.size()));
        const jet::Table* t = findTable(tableName);
        if (!t)
            return false;
        std::vector<Value> row(t->columns.size());
        std::vector<bool> given(t->columns.size(), false);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int ci = t->columnIndex(utf8(names[i]));
            if (ci < 0) {
                m_error = QStringLiteral("no column %1 in table %2").arg(names[i], qs(t->name));
                return false;
            }
            if (given[size_t(ci)]) {
                m_error = QStringLiteral("column %1 given twice").arg(names[i]);
                return false;
            }
            given[size_t(ci)] = true;
            QString e;
            if (!toValue(t->columns[size_t(ci)], values[size_t(i)], row[size_t(ci)], &e)) {
                m_error = e + QStringLiteral(" (column %1)").arg(names[i]);
                return false;
            }
        }
        std::string err;
        if (!m_db->insertRow(t->name, row, &err)) {
            m_error = qs(err);
            return false;
        }
        const qint64 identity = m_db->lastIdentity();
        if (!commit())
            return false;
        m_identity = identity;
        if (affected)
            *affected = 1;
        emptyResult();
        return true;
    }

    if (p.acceptWord("DELETE")) {
        p.acceptSymbol("*");
        QString tableName;
        if (!p.expectWord("FROM") || !p.name(tableName))
            return failed(p.error());
        std::vector<Condition> conds;
        if (!p.where(conds) || !p.atEnd())
            return failed(p.error());
        const jet::Table* t = findTable(tableName);
        if (!t)
            return false;
        std::vector<Bound> bound;
        if (!bind(*t, conds, bound))
            return false;
        const jet::Table table = *t;
        std::function<bool(const std::vector<Value>&)> match;
        if (!bound.empty())
            match = [&](const std::vector<Value>& row) { return rowMatches(table, bound, row); };
        int64_t n = 0;
        std::string err;
        if (!m_db->deleteRows(table.name, match, &n, &err)) {
            m_error = qs(err);
            return false;
        }
        if (!commit())
            return false;
        if (affected)
            *affected = n;
        emptyResult();
        return true;
    }
    return failed(QStringLiteral("only SELECT, INSERT and DELETE statements are supported"));
}

} // namespace orl
