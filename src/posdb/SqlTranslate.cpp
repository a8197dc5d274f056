/*
 * Rewrites a SQL Server statement into PostgreSQL syntax in three stages: mask hides every
 * literal, quoted identifier and comment behind a numbered placeholder, a series of regex and call
 * rewrites then edits only the visible code, and unmask puts the saved texts back. The pieces list
 * is state shared by the stages, and the alias pass edits a piece in place so that only that piece
 * comes back changed. Calls with arguments go through rewriteCalls, which relies on callArguments
 * to find each argument list by counting parentheses. translateSql rewrites only for the PG_SQL
 * dialect kind.
 */
#include "posdb/SqlTranslate.h"

#include "posdb/Connection.h"

#include <QHash>
#include <functional>
#include <QRegularExpression>
#include <QStringList>

namespace orl {
namespace {

// Literals, quoted identifiers and comments are swapped for placeholders while the rewrite runs, so that no
// pattern can match inside them. The placeholder characters cannot occur in a statement.
constexpr char16_t kMark = u'\x01';

// Result of mask: code holds the statement with each hidden span replaced by a mark, a number and
// a mark, and that number is the span's index in pieces.
struct Masked {
    QString code;
    QStringList pieces; // original text of each placeholder
};

// For index 3 this yields the mark character, then "3", then the mark again, which is the form
// that both unmask and the alias pattern parse.
QString placeholder(qsizetype index)
{
    return QString(QChar(kMark)) + QString::number(index) + QChar(kMark);
}

// Scans left to right: at a quote or a comment opener it finds where the span ends, stores the
// whole span as a piece and emits a placeholder; at any other character it copies that one
// character.
Masked mask(const QString& sql)
{
    Masked m;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        qsizetype end = -1;
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside is part of the text.
            qsizetype k = i + 1;
            while (k < n) {
                if (sql.at(k) == c) {
                    // Two quote characters in a row are stepped over as a pair, so 'it''s' stays
                    // one literal instead of ending after "it".
                    if (k + 1 < n && sql.at(k + 1) == c) {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            // An unterminated literal runs to the end of the text, so an unclosed quote hides
            // everything after it from the rewrites.
            end = k < n ? k + 1 : n;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype nl = sql.indexOf(u'\n', i);
            // A line comment ends before the newline, which stays in the code.
            end = nl < 0 ? n : nl;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed block comment also takes in the rest of the text.
            end = close < 0 ? n : close + 2;
        }
        if (end < 0) {
            m.code += c;
            ++i;
            continue;
        }
        m.code += placeholder(m.pieces.size());
        m.pieces.append(sql.mid(i, end - i));
        i = end;
    }
    return m;
}

// Copies the code and, at each opening mark, reads the digits up to the next mark and inserts that
// piece; an index with no piece inserts nothing.
QString unmask(const QString& code, const QStringList& pieces)
{
    QString out;
    out.reserve(code.size());
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (code.at(i) != QChar(kMark)) {
            out += code.at(i);
            continue;
        }
        const qsizetype close = code.indexOf(QChar(kMark), i + 1);
        const int index = code.mid(i + 1, close - i - 1).toInt();
        out += pieces.value(index);
        i = close;
    }
    return out;
}

/// Splits the arguments of a call whose "(" is at `open`; `close` receives the index of the matching ")".
QStringList callArguments(const QString& code, qsizetype open, qsizetype* close)
{
    // Depth starts at 0 and the loop starts on the "(" itself, so that bracket makes depth 1 and
    // only commas at depth 1 split. For "convert(numeric(19,4), x)" the arguments are
    // "numeric(19,4)" and " x", with their spaces kept. With no matching ")" the result is empty
    // and close is -1.
    QStringList args;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
            if (depth == 0) {
                args.append(code.mid(start, i - start));
                *close = i;
                return args;
            }
        } else if (c == u',' && depth == 1) {
            args.append(code.mid(start, i - start));
            start = i + 1;
        }
    }
    *close = -1;
    return {};
}

// Maps a datepart unit, in any case, to a PostgreSQL extract field; an unknown unit gives an empty
// string, and the datepart rewrite then leaves the call unchanged.
QString datePartUnit(const QString& unit)
{
    static const QHash<QString, QString> units = {
        {QStringLiteral("yy"), QStringLiteral("year")},      {QStringLiteral("yyyy"), QStringLiteral("year")},
        {QStringLiteral("year"), QStringLiteral("year")},    {QStringLiteral("qq"), QStringLiteral("quarter")},
        {QStringLiteral("q"), QStringLiteral("quarter")},    {QStringLiteral("quarter"), QStringLiteral("quarter")},
        {QStringLiteral("mm"), QStringLiteral("month")},     {QStringLiteral("m"), QStringLiteral("month")},
        {QStringLiteral("month"), QStringLiteral("month")},  {QStringLiteral("dd"), QStringLiteral("day")},
        {QStringLiteral("d"), QStringLiteral("day")},        {QStringLiteral("day"), QStringLiteral("day")},
        {QStringLiteral("dy"), QStringLiteral("doy")},       {QStringLiteral("y"), QStringLiteral("doy")},
        {QStringLiteral("dayofyear"), QStringLiteral("doy")}, {QStringLiteral("dw"), QStringLiteral("dow")},
        {QStringLiteral("weekday"), QStringLiteral("dow")},  {QStringLiteral("wk"), QStringLiteral("week")},
        {QStringLiteral("ww"), QStringLiteral("week")},      {QStringLiteral("week"), QStringLiteral("week")},
        {QStringLiteral("hh"), QStringLiteral("hour")},      {QStringLiteral("hour"), QStringLiteral("hour")},
        {QStringLiteral("mi"), QStringLiteral("minute")},    {QStringLiteral("n"), QStringLiteral("minute")},
        {QStringLiteral("minute"), QStringLiteral("minute")}, {QStringLiteral("ss"), QStringLiteral("second")},
        {QStringLiteral("s"), QStringLiteral("second")},     {QStringLiteral("second"), QStringLiteral("second")},
    };
    return units.value(unit.trimmed().toLower());
}

// Splits a type at its first "(" into a lowercased base and the size text: "nvarchar(50)" gives
// varchar(50), "nvarchar(max)" gives plain varchar, and any type not listed comes back trimmed as
// written.
QString pgType(const QString& sqlServerType)
{
    const QString t = sqlServerType.trimmed();
    const QString base = t.section(u'(', 0, 0).trimmed().toLower();
    const QString size = t.contains(u'(') ? u'(' + t.section(u'(', 1) : QString();
    if (base == QStringLiteral("datetime") || base == QStringLiteral("smalldatetime") ||
        base == QStringLiteral("datetime2"))
        return QStringLiteral("timestamp");
    if (base == QStringLiteral("nvarchar") || base == QStringLiteral("varchar"))
        return size.contains(QStringLiteral("max"), Qt::CaseInsensitive) ? QStringLiteral("varchar")
                                                                          : QStringLiteral("varchar") + size;
    if (base == QStringLiteral("nchar") || base == QStringLiteral("char"))
        return QStringLiteral("char") + size;
    if (base == QStringLiteral("int"))
        return QStringLiteral("integer");
    if (base == QStringLiteral("tinyint"))
        return QStringLiteral("smallint");
    if (base == QStringLiteral("money") || base == QStringLiteral("smallmoney"))
        return QStringLiteral("numeric(19,4)");
    if (base == QStringLiteral("float"))
        return QStringLiteral("double precision");
    if (base == QStringLiteral("bit"))
        return QStringLiteral("boolean");
    return t;
}

// Maps a Convert style number to a to_char pattern, for example 111 to YYYY/MM/DD; any other style
// gives an empty string, and the Convert rewrite then writes a plain cast.
QString toCharFormat(const QString& style)
{
    static const QHash<QString, QString> styles = {
        {QStringLiteral("23"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("101"), QStringLiteral("MM/DD/YYYY")},
        {QStringLiteral("102"), QStringLiteral("YYYY.MM.DD")},
        {QStringLiteral("103"), QStringLiteral("DD/MM/YYYY")},
        {QStringLiteral("108"), QStringLiteral("HH24:MI:SS")},
        {QStringLiteral("111"), QStringLiteral("YYYY/MM/DD")},
        {QStringLiteral("112"), QStringLiteral("YYYYMMDD")},
        {QStringLiteral("120"), QStringLiteral("YYYY-MM-DD HH24:MI:SS")},
        {QStringLiteral("121"), QStringLiteral("YYYY-MM-DD HH24:MI:SS.MS")},
    };
    return styles.value(style.trimmed());
}

// Repeatedly finds the next match at or after from, hands the call's arguments to build and
// splices the result over the whole call, from the name to its closing parenthesis.
void rewriteCalls(QString& code, const QRegularExpression& re,
                  const std::function<QString(const QStringList&, bool*)>& build)
{
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch m = re.match(code, from);
        if (!m.hasMatch())
            return;
        // Every pattern passed here ends in "(", so the last matched character is the opening
        // parenthesis of the call.
        const qsizetype open = m.capturedEnd() - 1;
        qsizetype close = -1;
        const QStringList args = callArguments(code, open, &close);
        bool ok = false;
        // A call with no matching ")" or one that build refuses stays as it is, and the search
        // resumes after it so the loop moves on.
        const QString replacement = close < 0 ? QString() : build(args, &ok);
        if (!ok) {
            from = m.capturedEnd();
            continue;
        }
        code.replace(m.capturedStart(), close + 1 - m.capturedStart(), replacement);
        from = m.capturedStart(); // nested calls inside the arguments are rewritten on the next pass
    }
}

// Order matters: the plain name swaps run first, so the arguments inside datepart and convert are
// already translated, and the alias and top passes work on the finished code.
QString rewrite(const QString& sql)
{
    Masked m = mask(sql);
    QString& code = m.code;
    const auto ci = QRegularExpression::CaseInsensitiveOption;

    static const QRegularExpression getDate(QStringLiteral(R"(\bgetdate\s*\(\s*\))"), ci);
    code.replace(getDate, QStringLiteral("now()"));
    static const QRegularExpression identity(QStringLiteral(R"(@@identity\b)"), ci);
    code.replace(identity, QStringLiteral("lastval()"));
    // Only the name and its "(" are swapped, so the arguments stay in place and need no parsing.
    static const QRegularExpression isNull(QStringLiteral(R"(\bisnull\s*\()"), ci);
    code.replace(isNull, QStringLiteral("coalesce("));
    static const QRegularExpression len(QStringLiteral(R"(\blen\s*\()"), ci);
    code.replace(len, QStringLiteral("length("));
    // Only simple identifiers lose their brackets; a bracketed name containing a space keeps them.
    static const QRegularExpression bracketName(QStringLiteral(R"(\[([A-Za-z_][A-Za-z0-9_]*)\])"));
    code.replace(bracketName, QStringLiteral("\\1"));

    static const QRegularExpression datePart(QStringLiteral(R"(\bdatepart\s*\()"), ci);
    rewriteCalls(code, datePart, [](const QStringList& args, bool* ok) {
        // Example: arguments "hh" and " x" give unit hour and the text extract(hour from x); a
        // call without exactly two arguments, or with an unknown unit, is refused.
        const QString unit = args.size() == 2 ? datePartUnit(args.at(0)) : QString();
        *ok = !unit.isEmpty();
        return QStringLiteral("extract(") + unit + QStringLiteral(" from ") + args.value(1).trimmed() + u')';
    });

    static const QRegularExpression convert(QStringLiteral(R"(\bconvert\s*\()"), ci);
    rewriteCalls(code, convert, [](const QStringList& args, bool* ok) {
        *ok = args.size() == 2 || args.size() == 3;
        if (!*ok)
            return QString();
        const QString type = pgType(args.at(0));
        const QString expr = args.at(1).trimmed();
        const QString format = args.size() == 3 ? toCharFormat(args.at(2)) : QString();
        // A style is used only when the target type is varchar; for any other target it is dropped
        // and a cast is written.
        if (!format.isEmpty() && type.startsWith(QStringLiteral("varchar"), Qt::CaseInsensitive))
            return QStringLiteral("to_char(") + expr + QStringLiteral(", '") + format + QStringLiteral("')");
        return QStringLiteral("cast(") + expr + QStringLiteral(" as ") + type + u')';
    });

    // SQL Server lets a column alias be written as a text literal; PostgreSQL does not.
    static const QRegularExpression aliasLiteral(QStringLiteral("\\bAS(\\s+)\\x01(\\d+)\\x01"), ci);
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch am = aliasLiteral.match(code, from);
        if (!am.hasMatch())
            break;
        // The pattern sees AS followed by a placeholder; the placeholder's number picks the hidden
        // piece, and only pieces that begin with a single quote, that is text literals, are
        // changed.
        const int index = am.captured(2).toInt();
        QString piece = m.pieces.value(index);
        if (!piece.startsWith(u'\'')) {
            from = am.capturedEnd();
            continue;
        }
        // Strips the outer quotes and undoubles the inner ones: 'Total' becomes Total, while 'Net
        // Sales' fails the identifier test and becomes "Net Sales", with any inner double quote
        // doubled.
        QString name = piece.mid(1, piece.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        static const QRegularExpression simple(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_]*$)"));
        if (!simple.match(name).hasMatch())
            name = u'"' + name.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        // The piece is replaced rather than the code, so unmask writes the alias where the literal
        // was.
        m.pieces[index] = name;
        from = am.capturedEnd();
    }

    // Anchored to the start of the whole statement, so a TOP in a later select is left alone.
    static const QRegularExpression top(QStringLiteral(R"(^(\s*select\s+(?:distinct\s+)?)top\s+(\d+)\s+)"), ci);
    const QRegularExpressionMatch tm = top.match(code);
    if (tm.hasMatch()) {
        const QString limit = tm.captured(2);
        // Example: "select top 5 * from t;" keeps "select " and drops "top 5 ", then the loop
        // below steps back over the trailing ";" so the text becomes "select * from t limit 5;".
        code.replace(0, tm.capturedLength(), tm.captured(1));
        qsizetype end = code.size();
        while (end > 0 && (code.at(end - 1).isSpace() || code.at(end - 1) == u';'))
            --end;
        code.insert(end, QStringLiteral(" limit ") + limit);
    }

    return unmask(code, m.pieces);
}

} // namespace

QString translateSqlServerToPostgres(const QString& sql)
{
    return rewrite(sql);
}

QString translateSql(const QString& sql, const Dialect& dialect)
{
    // Any kind other than PG_SQL gets the text back without masking.
    if (dialect.kind != QStringLiteral("PG_SQL"))
        return sql;
    return rewrite(sql);
}

} // namespace orl
