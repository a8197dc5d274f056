/*
 * Converts between date values and date texts of the business calendar. dateTimeOfValue turns a
 * QDate, a QDateTime or a "year/month/day [hh:mm[:ss]]" text into one QDateTime. DBDateDisp
 * formats that value, either by one of the six fixed calendar formats or by formatByPattern for
 * any other format. DBDateSave reads typed text back into the stored "yyyy/MM/dd" form. The
 * overloads without calendar or separator take them from globals().
 */
#include "io/Dates.h"

#include "core/Globals.h"

#include <QDateTime>
#include <QRegularExpression>

namespace orl {
namespace {

QString twoDigits(int n)
{
    // Pads on the left to two digits; a longer number stays whole, so 113 gives "113".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString rocYear(const QDate& d)
{
    // Era year: 2024 gives "113", 2005 gives "94".
    return twoDigits(d.year() - 1911);
}

/// Date patterns as the settings write them ("yyyymmdd", "YYYY-MM-DD", "mm/dd"): letters are not
/// case-sensitive, and "m" right after an hour means minutes.
QString formatByPattern(const QDateTime& dt, const QString& pattern)
{
    QString out;
    bool afterHour = false;
    int i = 0;
    const int n = static_cast<int>(pattern.size());
    while (i < n) {
        // A run of the same letter, case ignored, is one field: in "yyyy" the run is 4.
        const QChar c = pattern[i].toLower();
        int run = 1;
        while (i + run < n && pattern[i + run].toLower() == c)
            ++run;
        const QDate d = dt.date();
        const QTime t = dt.time();
        switch (c.unicode()) {
        case u'y':
            // A run of one or two letters gives two year digits (2024 → "24"); three or more give
            // four.
            out += run <= 2 ? twoDigits(d.year() % 100) : QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            afterHour = false;
            break;
        case u'm':
            // "m" means minutes only straight after an hour run or after the ":" that follows it;
            // "hh-mm" still gives the month, because "-" clears the flag.
            if (afterHour)
                out += run >= 2 ? twoDigits(t.minute()) : QString::number(t.minute());
            else
                out += run >= 2 ? twoDigits(d.month()) : QString::number(d.month());
            afterHour = false;
            break;
        case u'd':
            out += run >= 2 ? twoDigits(d.day()) : QString::number(d.day());
            afterHour = false;
            break;
        case u'h':
            out += run >= 2 ? twoDigits(t.hour()) : QString::number(t.hour());
            afterHour = true;
            break;
        case u'n':
            out += run >= 2 ? twoDigits(t.minute()) : QString::number(t.minute());
            afterHour = false;
            break;
        case u's':
            out += run >= 2 ? twoDigits(t.second()) : QString::number(t.second());
            afterHour = false;
            break;
        case u':':
            out += QString(run, QLatin1Char(':'));
            break; // keeps "hh:mm" meaning minutes
        default:
            // Any other character run is copied as it stands: "yyyy.mm.dd" on 31 Jan 2024 gives
            // "2024.01.31".
            out += pattern.mid(i, run);
            afterHour = false;
            break;
        }
        i += run;
    }
    return out;
}

QDateTime dateTimeOfValue(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().isValid() ? QDateTime(value.toDate(), QTime(0, 0)) : QDateTime();
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Four-digit year; "/", "-" or "." between parts; optional time after spaces or "T",
        // seconds optional. "2024-1-31 13:05" gives 2024-01-31 13:05:00.
        static const QRegularExpression re(QStringLiteral(
            R"(^\s*(\d{4})[/\-.](\d{1,2})[/\-.](\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
        const QRegularExpressionMatch m = re.match(value.toString());
        if (!m.hasMatch())
            return {};
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // Out-of-range parts make an invalid QDate, so "2024/02/30" gives an empty result.
        if (!d.isValid())
            return {};
        QTime t(0, 0);
        if (m.hasCaptured(4)) {
            t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
            if (!t.isValid())
                return {};
        }
        return QDateTime(d, t);
    }
    default:
        // Numbers and any other type are no date.
        return {};
    }
}

/// Leading digits after optional blanks, as a number (0 when there are none).
int leadingNumber(const QString& s)
{
    int i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    int v = 0;
    int digits = 0;
    // At most six digits are read, so the value always fits an int; " 113x" gives 113.
    while (i < s.size() && s[i].isDigit() && digits < 6) {
        v = v * 10 + s[i].digitValue();
        ++i;
        ++digits;
    }
    return v;
}

QString stored(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

} // namespace

QDate dateOfValue(const QVariant& value)
{
    // An invalid QDateTime gives an invalid QDate.
    return dateTimeOfValue(value).date();
}

QString DBDateDisp(const QVariant& date, const QString& format, const QString& sep)
{
    const QDateTime dt = dateTimeOfValue(date);
    if (!dt.isValid() || !dt.date().isValid())
        return {};
    const QDate d = dt.date();
    // The names are compared exactly, letter case included; a lower-case "yyyy/mm/dd" goes to
    // formatByPattern, where "/" stays literal instead of becoming `sep`.
    if (format == QStringLiteral("CCMMDD"))
        return rocYear(d) + twoDigits(d.month()) + twoDigits(d.day());
    if (format == QStringLiteral("YYYY/MM"))
        return QString::number(d.year()) + sep + twoDigits(d.month());
    if (format == QStringLiteral("YYMMDD"))
        return twoDigits(d.year() % 100) + twoDigits(d.month()) + twoDigits(d.day());
    if (format == QStringLiteral("CC/MM/DD"))
        return rocYear(d) + sep + twoDigits(d.month()) + sep + twoDigits(d.day());
    if (format == QStringLiteral("YYYY/MM/DD"))
        return QString::number(d.year()) + sep + twoDigits(d.month()) + sep + twoDigits(d.day());
    if (format == QStringLiteral("YY/MM/DD"))
        return twoDigits(d.year() % 100) + sep + twoDigits(d.month()) + sep + twoDigits(d.day());
    // The time is set to midnight, so hh, nn and ss fields always print zeros.
    return formatByPattern(QDateTime(d, QTime(0, 0)), format);
}

QString DBDateDisp(const QVariant& date, const QString& format)
{
    return DBDateDisp(date, format, globals().dateSep);
}

QString DBDateDisp(const QVariant& date)
{
    return DBDateDisp(date, globals().calendar, globals().dateSep);
}

QString DBDateSave(const QString& text, const QString& calendar)
{
    if (calendar == QStringLiteral("CC/MM/DD")) {
        // Two-digit era years (before 2011) give 8 characters, three-digit ones 9; both are read.
        if (text.size() != 8 && text.size() != 9)
            return {};
        // "113/01/31": ccLen 3, month mid(4, 2) = "01", day "31", year 113 + 1911, giving
        // "2024/01/31". The separator characters are never checked.
        const int ccLen = static_cast<int>(text.size()) - 6;
        const QString month = text.mid(ccLen + 1, 2);
        const QString day = text.right(2);
        bool okM = false;
        bool okD = false;
        const int m = month.toInt(&okM);
        const int d = day.toInt(&okD);
        if (!okM || !okD)
            return {};
        return stored(QDate(leadingNumber(text.left(ccLen)) + 1911, m, d));
    }
    if (calendar == QStringLiteral("YYYY/MM/DD")) {
        // Exactly ten characters, so "2024/1/31" is refused here even though the text pattern
        // would accept it.
        if (text.size() != 10)
            return {};
        return stored(dateOfValue(text.trimmed()));
    }
    // For any other calendar the text is taken as a two-digit year: "24/01/31" becomes
    // "2024/01/31".
    return stored(dateOfValue(QString(QStringLiteral("20") + text.trimmed())));
}

QString DBDateSave(const QString& text)
{
    return DBDateSave(text, globals().calendar);
}

} // namespace orl
