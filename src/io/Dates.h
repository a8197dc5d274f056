#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

namespace orl {

/// The date of a value: a QDate, a QDateTime (time dropped) or a text such as "2024/01/31", "2024-1-31" or
/// "2024/01/31 13:05:07". An invalid date when the value is no date.
QDate dateOfValue(const QVariant& value);

/// Display text of a date by the business calendar: "" when the value is no date.
/// Formats "CCMMDD", "YYYY/MM", "YYMMDD", "CC/MM/DD", "YYYY/MM/DD", "YY/MM/DD" ("CC" is the year minus 1911,
/// at least two digits; "/" stands for `sep`); any other format is a date pattern (yyyy, yy, mm/m month,
/// dd/d day, case-insensitive, hh/nn/ss time) applied to the date.
QString DBDateDisp(const QVariant& date, const QString& format, const QString& sep);
/// As above with the configured separator (globals().dateSep).
QString DBDateDisp(const QVariant& date, const QString& format);
/// As above with the configured calendar and separator (globals().calendar, globals().dateSep).
QString DBDateDisp(const QVariant& date);

/// Stored form "YYYY/MM/DD" of a date typed by the business calendar `calendar`; "" when not valid.
QString DBDateSave(const QString& text, const QString& calendar);
/// As above with the configured calendar (globals().calendar).
QString DBDateSave(const QString& text);

} // namespace orl
