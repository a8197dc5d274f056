#include "posdb/Connection.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

namespace orl {

int Recordset::columnIndex(const QString& name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant Recordset::value(const QString& name) const
{
    const int i = columnIndex(name);
    return i < 0 ? QVariant() : value(i);
}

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
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : 0;
}

QString plainDecimalText(const QString& text)
{
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s.remove(0, 1);
    }
    const qsizetype dot = s.indexOf(u'.');
    QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    const auto digitsOnly = [](const QString& t) {
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if ((whole.isEmpty() && frac.isEmpty()) || !digitsOnly(whole) || !digitsOnly(frac))
        return QStringLiteral("0");
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (frac.endsWith(u'0'))
        frac.chop(1);
    QString out = frac.isEmpty() ? whole : whole + u'.' + frac;
    if (negative && out != QStringLiteral("0"))
        out.prepend(u'-');
    return out;
}

Money Recordset::money(const QString& name) const
{
    return Money::fromVariant(value(name));
}

bool Recordset::isNull(const QString& name) const
{
    return value(name).isNull();
}

Dialect Dialect::forKind(const QString& detected)
{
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

} // namespace orl
