/*
 * Backend-independent parts of the database layer: Recordset helpers that find columns by name
 * regardless of case and turn values into the text, numbers and Money the POS programs show; a
 * Dialect chosen from a detected provider name; and a fallback for parameterised SQL. queryBound
 * and executeBound pass through inlineParams, which replaces each ? outside quotes, brackets and
 * comments with a literal. When the count of ? differs from the count of parameters, inlineParams
 * returns empty text, and both callers then report failure without sending anything. queryAhead
 * runs no query itself: its query runs only when take is called.
 */
#include "posdb/Connection.h"

#include "posdb/PosDb.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace orl {

// An exact-name hit comes from the cache; otherwise a case-insensitive scan takes the first
// matching column and caches it under the name as asked, so "price" and "PRICE" get separate
// entries. Misses are not cached and rescan on every call.
int Recordset::columnIndex(const QString& name) const
{
    const auto known = m_indexByName.constFind(name);
    if (known != m_indexByName.cend())
        return known.value();
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0) {
            m_indexByName.insert(name, i);
            return i;
        }
    }
    return -1;
}

QVariant Recordset::value(const QString& name) const
{
    const int i = columnIndex(name);
    return i < 0 ? QVariant() : value(i);
}

// An index out of range and a null value both read as empty text.
QString Recordset::text(int i) const
{
    if (i < 0 || i >= columnCount())
        return QString();
    const QVariant v = value(i);
    if (v.isNull())
        return QString();
    // Dates read as text the way the POS programs show them.
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at exactly midnight prints with the date part only, without " 00:00:00".
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy/MM/dd"));
        return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double: {
        // Plain decimal, no exponent, no trailing zeros.
        QString s = QString::number(v.toDouble(), 'f', 6);
        while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
            s.chop(1);
        if (s == QStringLiteral("-0"))
            s = QStringLiteral("0");
        return s;
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

QString Recordset::text(const QString& name) const
{
    return text(columnIndex(name));
}

double Recordset::number(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0;
    bool ok = false;
    // String values are trimmed before parsing; null or unparsable values read as 0.
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : 0;
}

QString timestampText(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // Milliseconds only decide whether the time counts as midnight; they never appear in the text.
    const bool midnight = hour == 0 && minute == 0 && second == 0 && ms == 0;
    char buf[24];
    const int n = midnight ? std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, day)
                           : std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour,
                                           minute, second);
    return QString::fromLatin1(buf, n);
}

QString noAnswerText(int seconds)
{
    return QStringLiteral("資料庫在 ") + QString::number(seconds) + QStringLiteral(" 秒內沒有回應,連線已中斷");
}

QString plainDecimalText(QStringView text)
{
    // Read on every amount of every row: one view over the text, one string made at the end.
    QStringView s = text.trimmed();
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s = s.sliced(1);
    }
    const qsizetype dot = s.indexOf(u'.');
    QStringView whole = dot < 0 ? s : s.first(dot);
    QStringView frac = dot < 0 ? QStringView() : s.sliced(dot + 1);
    const auto digitsOnly = [](QStringView t) {
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if ((whole.isEmpty() && frac.isEmpty()) || !digitsOnly(whole) || !digitsOnly(frac))
        return QStringLiteral("0");
    // Leading zeros are dropped except the last one, so "007" becomes "7" and "000" stays "0".
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole = whole.sliced(1);
    while (frac.endsWith(u'0'))
        frac.chop(1);
    const bool zero = (whole.isEmpty() || whole == u"0") && frac.isEmpty();
    if (zero)
        return QStringLiteral("0");
    QString out;
    out.reserve(1 + whole.size() + 1 + frac.size());
    if (negative)
        out += u'-';
    if (whole.isEmpty())
        out += u'0';
    else
        out += whole;
    if (!frac.isEmpty()) {
        out += u'.';
        out += frac;
    }
    return out;
}

Money Recordset::money(const QString& name) const
{
    return money(columnIndex(name));
}

Money Recordset::money(int i) const
{
    // An unknown column (index -1) gives a default-constructed Money.
    return i < 0 ? Money() : Money::fromVariant(value(i));
}

bool Recordset::isNull(const QString& name) const
{
    return value(name).isNull();
}

Dialect Dialect::forKind(const QString& detected)
{
    // Matching uses the leading letters of the trimmed, upper-cased provider name. MS_SQL sets
    // only kind, and an unmatched name leaves every field at Dialect's defaults.
    const QString k = detected.trimmed().toUpper();
    Dialect d;
    if (k.startsWith(QStringLiteral("POSTGRE")) || k.startsWith(QStringLiteral("MSDASQL"))) {
        d.kind = QStringLiteral("PG_SQL");
        d.now = QStringLiteral("now()");
        d.newRowNoQuery = QStringLiteral(" SELECT lastval() AS NewRNo ");
    } else if (k.startsWith(QStringLiteral("SQLOLED"))) {
        d.kind = QStringLiteral("MS_SQL");
    } else if (k.startsWith(QStringLiteral("MSDAORA"))) {
        d.kind = QStringLiteral("ORACLE");
        d.now = QStringLiteral("SYSDATE");
        d.dateQuote = QStringLiteral("TO_DATE");
    } else if (k.startsWith(QStringLiteral("MICROSO"))) {
        d.kind = QStringLiteral("ACCESS");
        d.now = QStringLiteral("now()");
        d.dateQuote = QStringLiteral("#");
    }
    return d;
}

namespace {

/// Runs its query when taken: for connections without a session to run one beside the others.
class DeferredQuery : public AheadQuery {
public:
    DeferredQuery(Connection& c, QString sql)
        : m_conn(c)
        , m_sql(std::move(sql))
    {
    }
    // The stored SQL runs on the same connection only when take is called, streamed.
    std::unique_ptr<Recordset> take() override { return m_conn.queryStreamed(m_sql); }

private:
    Connection& m_conn;
    QString m_sql;
};

} // namespace

std::unique_ptr<AheadQuery> Connection::queryAhead(const QString& sql, AheadRows)
{
    // The AheadRows argument is not used here.
    return std::make_unique<DeferredQuery>(*this, sql);
}

std::unique_ptr<Recordset> Connection::queryBound(const QString& sql, const SqlParams& params)
{
    const QString text = inlineParams(sql, params, m_dialect);
    // Empty text means the placeholders and parameters did not match, so no query is sent and null
    // is returned.
    return text.isEmpty() ? nullptr : query(text);
}

bool Connection::executeBound(const QString& sql, const SqlParams& params, qint64* affected)
{
    // Zeroed first so the caller reads 0 when inlining fails and execute is never called.
    if (affected)
        *affected = 0;
    const QString text = inlineParams(sql, params, m_dialect);
    return !text.isEmpty() && execute(text, affected);
}

namespace {

// Booleans become 1 or 0 and integer types plain digits; dates go through QuotDate for the
// dialect; any other type, doubles included, becomes a quoted string with single quotes doubled,
// so it's becomes 'it''s'.
QString literal(const QVariant& v, const Dialect& dialect)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toString();
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return QuotDate(v, dialect);
    default: {
        QString text = v.toString();
        text.replace(u'\'', QStringLiteral("''"));
        return u'\'' + text + u'\'';
    }
    }
}

} // namespace

QString inlineParams(const QString& sql, const SqlParams& params, const Dialect& dialect)
{
    QString out;
    out.reserve(sql.size() + 16 * params.size());
    qsizetype used = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        QChar close;
        if (c == u'\'' || c == u'"')
            close = c;
        else if (c == u'[')
            close = u']';
        if (!close.isNull()) {
            // A literal or quoted name runs to its closing mark; a doubled mark stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == close) {
                    // A doubled quote mark stays inside the literal; brackets have no doubling.
                    // Without a closing mark, j reaches n, the rest of the text is copied
                    // unchanged, and setting i to j ends the loop.
                    if (close != u']' && j + 1 < n && sql.at(j + 1) == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            // A line comment is copied through its newline, or to the end of the text, so a ?
            // inside it is kept.
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype j = end < 0 ? n - 1 : end;
            out += sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype j = end < 0 ? n - 1 : end + 1;
            out += sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u'?') {
            // More ? marks than parameters aborts at once; too few marks are caught after the
            // loop.
            if (used >= params.size())
                return QString();
            out += literal(params.at(used++), dialect);
        } else {
            out += c;
        }
    }
    return used == params.size() ? out : QString();
}

// Puts ! before !, %, _ and [, so "50%_off" becomes "50!%!_off"; these characters match literally
// only in a LIKE pattern that declares ! as its escape character.
QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[')
            out += u'!';
        out += c;
    }
    return out;
}

} // namespace orl
