/*
 * Turns one statement of the SQL subset MdbConnection runs into a Statement. tokenize splits the
 * text into words, quoted texts, #dates#, numbers and symbols, and ends the list with an End
 * token. Parser walks that list with peek, accept and expect helpers, keeping only the first
 * failure. parseStatement picks the statement type from its first word and hands the rest to
 * parseSelect, parseInsert or parseDelete, or handles the transaction words itself. Every path
 * must reach the End token, with an optional ';' before it.
 */
#include "posdb/MdbConnectionSql.h"

namespace orl::mdbsql {

namespace {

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
        // Inside quotes two quotes in a row stand for one, so 'it''s' gives it's.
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
            // The inner text is kept trimmed; whether it is a date is checked only when it is
            // bound to a column.
            t.text = sql.mid(i + 1, end - i - 1).trimmed();
            i = end + 1;
        } else if (c == u'[') {
            t.kind = Token::Word;
            const int end = sql.indexOf(u']', i + 1);
            if (end < 0) {
                *error = QStringLiteral("unterminated [name]");
                return false;
            }
            // A bracketed name is taken verbatim, spaces included, and is a Word like any bare
            // name.
            t.text = sql.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            t.kind = Token::Number;
            // A sign belongs to a number only right after e or E, so 1e-5 is one token, while a
            // leading minus is a separate Symbol that literal() joins back.
            while (i < n && (sql[i].isDigit() || sql[i] == u'.' || sql[i] == u'e' || sql[i] == u'E'
                             || ((sql[i] == u'-' || sql[i] == u'+') && (sql[i - 1] == u'e' || sql[i - 1] == u'E'))))
                t.text += sql[i++];
        } else if (c.isLetter() || c == u'_' || c == u'@') {
            t.kind = Token::Word;
            // $ may follow the first character and @ may appear anywhere, so @@IDENTITY is one
            // word.
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'@' || sql[i] == u'$'))
                t.text += sql[i++];
        } else {
            t.kind = Token::Symbol;
            const QString two = sql.mid(i, 2);
            // Only these pairs form one symbol; any other character is a symbol by itself.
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
    // Every token list ends with one End token, which atEnd() looks for.
    out.push_back(Token{});
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> t) : m_t(std::move(t)) {}
    // Positions past the end return that final End token.
    const Token& peek(int k = 0) const { return m_t[std::min(m_pos + k, m_t.size() - 1)]; }
    bool isWord(const char* w, int k = 0) const
    {
        // Keywords match case-insensitively, and a bracketed word matches them too, since it is a
        // Word as well.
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
    // Keeps the last part of a dotted name, so dbo.Orders yields Orders; a dot not followed by a
    // word is left unread.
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
        // A + or - counts only before a number; + is dropped and - is prefixed to the number's
        // text, so - 5 gives Number -5.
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
                // TRUE and YES become the number -1, FALSE and NO the number 0.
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
        // Steps past the value token for every case that breaks out of the switch.
        ++m_pos;
        return true;
    }
    bool where(std::vector<Condition>& out)
    {
        if (!acceptWord("WHERE"))
            return true;
        return conjunction(out);
    }
    // Parentheses only group: their conditions join the same flat AND list, so (a = 1 AND b = 2)
    // AND c = 3 yields three conditions.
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
                // != is stored as <>, so matching sees one spelling.
                c.op = op.text == QLatin1String("!=") ? QStringLiteral("<>") : op.text;
                ++m_pos;
                if (!literal(c.value))
                    return false;
            }
            out.push_back(c);
        } while (acceptWord("AND"));
        // An OR after the last condition gets its own message instead of atEnd's unexpected token.
        if (isWord("OR")) {
            fail(QStringLiteral("OR is not supported"));
            return false;
        }
        return true;
    }
    // Allows one trailing ; before the End token.
    bool atEnd()
    {
        acceptSymbol(";");
        if (peek().kind == Token::End)
            return true;
        fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        return false;
    }
    // Later failures leave the first message in place.
    void fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }
    const QString& error() const { return m_error; }
    void skip() { ++m_pos; }

private:
    std::vector<Token> m_t;
    size_t m_pos = 0;
    QString m_error;
};

/// SELECT @@IDENTITY [AS alias] | SELECT */cols FROM t [WHERE] [ORDER BY], after the SELECT word.
bool parseSelect(Parser& p, Statement& s)
{
    // The alias is Expr1000 unless AS names one, which may be a word or a quoted text.
    if (p.isWord("@@IDENTITY")) {
        p.acceptWord("@@IDENTITY");
        s.kind = Statement::Identity;
        s.alias = QStringLiteral("Expr1000");
        if (p.acceptWord("AS")) {
            const Token a = p.peek();
            if (a.kind != Token::Word && a.kind != Token::Text) {
                p.fail(QStringLiteral("expected a name after AS"));
                return false;
            }
            s.alias = a.text;
            p.skip();
        }
        return p.atEnd();
    }
    s.kind = Statement::Select;
    if (p.acceptWord("TOP")) {
        p.fail(QStringLiteral("TOP is not supported"));
        return false;
    }
    if (p.acceptSymbol("*")) {
        s.star = true;
    } else {
        do {
            OutColumn c;
            if (!p.name(c.name))
                return false;
            // A ( after a name marks a function call, which is refused.
            if (p.isSymbol("(")) {
                p.fail(QStringLiteral("functions in the column list are not supported"));
                return false;
            }
            // Without AS the alias equals the name, which select() treats as no alias.
            c.alias = c.name;
            if (p.acceptWord("AS") && !p.name(c.alias))
                return false;
            s.columns.push_back(c);
        } while (p.acceptSymbol(","));
    }
    if (!p.expectWord("FROM") || !p.name(s.table) || !p.where(s.where))
        return false;
    if (p.acceptWord("ORDER")) {
        if (!p.expectWord("BY"))
            return false;
        do {
            OrderTerm o;
            if (!p.name(o.column))
                return false;
            // ASC is optional and changes nothing.
            if (p.acceptWord("DESC"))
                o.ascending = false;
            else
                p.acceptWord("ASC");
            s.order.push_back(o);
        } while (p.acceptSymbol(","));
    }
    return p.atEnd();
}

/// INSERT INTO t (cols) VALUES (literals), after the INSERT word.
bool parseInsert(Parser& p, Statement& s)
{
    s.kind = Statement::Insert;
    if (!p.expectWord("INTO") || !p.name(s.table) || !p.expectSymbol("("))
        return false;
    do {
        QString n;
        if (!p.name(n))
            return false;
        s.insertColumns << n;
    } while (p.acceptSymbol(","));
    if (!p.expectSymbol(")") || !p.expectWord("VALUES") || !p.expectSymbol("("))
        return false;
    do {
        Literal l;
        if (!p.literal(l))
            return false;
        s.values.push_back(l);
    } while (p.acceptSymbol(","));
    if (!p.expectSymbol(")") || !p.atEnd())
        return false;
    // Counts are compared only after the statement parsed fully, so (a, b) VALUES (1) fails with
    // "2 columns but 1 values".
    if (s.values.size() != size_t(s.insertColumns.size())) {
        p.fail(QStringLiteral("%1 columns but %2 values").arg(s.insertColumns.size()).arg(s.values.size()));
        return false;
    }
    return true;
}

/// DELETE [*] FROM t [WHERE ...], after the DELETE word.
bool parseDelete(Parser& p, Statement& s)
{
    s.kind = Statement::Delete;
    // The optional * of DELETE * FROM t is skipped.
    p.acceptSymbol("*");
    return p.expectWord("FROM") && p.name(s.table) && p.where(s.where) && p.atEnd();
}

} // namespace

bool parseStatement(const QString& sql, Statement& out, QString* error)
{
    // Resets out, so no field of an earlier statement carries over; error must not be null on
    // failure.
    out = Statement{};
    std::vector<Token> tokens;
    QString why;
    if (!tokenize(sql, tokens, &why)) {
        *error = why;
        return false;
    }
    Parser p(std::move(tokens));
    bool ok = false;
    if (p.acceptWord("SELECT")) {
        ok = parseSelect(p, out);
    } else if (p.acceptWord("INSERT")) {
        ok = parseInsert(p, out);
    } else if (p.acceptWord("DELETE")) {
        ok = parseDelete(p, out);
    } else if (p.acceptWord("BEGIN") || p.acceptWord("START")) {
        out.kind = Statement::Begin;
        if (!p.acceptWord("TRANSACTION"))
            p.acceptWord("WORK");
        ok = p.atEnd();
    } else if (p.acceptWord("COMMIT")) {
        out.kind = Statement::Commit;
        if (!p.acceptWord("TRANSACTION"))
            p.acceptWord("WORK");
        ok = p.atEnd();
    } else if (p.acceptWord("ROLLBACK")) {
        out.kind = Statement::Rollback;
        if (!p.acceptWord("TRANSACTION"))
            p.acceptWord("WORK");
        ok = p.atEnd();
    } else {
        p.fail(QStringLiteral("only SELECT, INSERT and DELETE statements are supported"));
    }
    // Parser failures get the trimmed statement appended; a tokenizer failure is passed on without
    // it.
    if (ok)
        return true;
    *error = (p.error().isEmpty() ? QStringLiteral("syntax error") : p.error()) + QStringLiteral(" in: ")
             + sql.trimmed();
    return false;
}

} // namespace orl::mdbsql
