/*
 * Table-driven checks of DBDateDisp and DBDateSave. DBDateDisp formats a date-like QVariant by a
 * calendar format and a separator. DBDateSave parses calendar text back into yyyy/MM/dd. Each row
 * goes through the function, and a mismatch prints the format and the input. A separate test shows
 * that the defaults come from globals().calendar and globals().dateSep, and it restores the
 * globals afterwards.
 */
#include "core/Globals.h"
#include "io/Dates.h"

#include <gtest/gtest.h>

using namespace orl;

TEST(DBDateDisp, EveryCalendarForm)
{
    const QDate jan31(2024, 1, 31);
    // Each row holds an input value, a format, a separator and the expected text, where empty text
    // means refused. CC is the year minus 1911, without padding: 2024 gives 113 and 2010 gives 99.
    // The separator replaces / in the format, but a format written with - keeps it. Invalid dates,
    // non-date text, a null QVariant, an invalid QDate and an int all give empty text.
    const struct {
        QVariant date;
        const char* format;
        const char* sep;
        const char* expected;
    } cases[] = {
        {jan31, "CCMMDD", "/", "1130131"},
        {QDate(2011, 1, 1), "CCMMDD", "/", "1000101"},
        {QDate(2010, 5, 6), "CCMMDD", "/", "990506"},
        {jan31, "YYYY/MM", "/", "2024/01"},
        {jan31, "YYYY/MM", "-", "2024-01"},
        {jan31, "YYMMDD", "/", "240131"},
        {QDate(2009, 3, 4), "YYMMDD", "/", "090304"},
        {jan31, "CC/MM/DD", "/", "113/01/31"},
        {QDate(2010, 5, 6), "CC/MM/DD", ".", "99.05.06"},
        {jan31, "YYYY/MM/DD", "/", "2024/01/31"},
        {jan31, "YYYY/MM/DD", "-", "2024-01-31"},
        {jan31, "YY/MM/DD", "/", "24/01/31"},
        {jan31, "yyyymmdd", "/", "20240131"},
        {jan31, "YYYY-MM-DD", "/", "2024-01-31"},
        {jan31, "mm/dd", "/", "01/31"},
        {jan31, "m/d", "/", "1/31"},
        {QDateTime(jan31, QTime(13, 5, 7)), "YYYY/MM/DD", "/", "2024/01/31"},
        {QStringLiteral("2024/01/31 13:05:07"), "YYMMDD", "/", "240131"},
        {QStringLiteral("2024-1-31"), "YYYY/MM/DD", "/", "2024/01/31"},
        {QStringLiteral("2024/02/30"), "YYYY/MM/DD", "/", ""},
        {QStringLiteral("not a date"), "YYYY/MM/DD", "/", ""},
        {QVariant(), "YYYY/MM/DD", "/", ""},
        {QDate(), "CCMMDD", "/", ""},
        {42, "YYYY/MM/DD", "/", ""},
    };
    // A QDateTime or a date-time string drops its time part, and a text date such as 2024-1-31 is
    // read in before formatting.
    for (const auto& c : cases) {
        EXPECT_EQ(DBDateDisp(c.date, QString::fromUtf8(c.format), QString::fromUtf8(c.sep)),
                  QString::fromUtf8(c.expected))
            << c.format << " " << c.date.toString().toStdString();
    }
}

TEST(DBDateDisp, DefaultsComeFromTheConfiguredCalendar)
{
    // A full copy, so the assignment at the end puts calendar and dateSep back for later tests.
    const Globals saved = globals();
    globals().calendar = QStringLiteral("CC/MM/DD");
    globals().dateSep = QStringLiteral("-");
    // With no format given, CC/MM/DD comes from globals and the separator becomes -, so 2024/01/31
    // becomes 113-01-31.
    EXPECT_EQ(DBDateDisp(QDate(2024, 1, 31)), QStringLiteral("113-01-31"));
    // With an explicit format, the separator still comes from globals: 2024-01.
    EXPECT_EQ(DBDateDisp(QDate(2024, 1, 31), QStringLiteral("YYYY/MM")), QStringLiteral("2024-01"));
    // Parsing follows the configured CC/MM/DD calendar even though this text uses slashes while
    // dateSep is -.
    EXPECT_EQ(DBDateSave(QStringLiteral("113/01/31")), QStringLiteral("2024/01/31"));
    globals() = saved;
}

TEST(DBDateSave, EveryCalendarRule)
{
    // The rows pin these rules. CC takes two or three digits but not one, so 9/5/6 fails.
    // YYYY/MM/DD needs two-digit month and day and no trailing space. YY/MM/DD tolerates
    // surrounding spaces. Impossible dates such as 02/30 or month 13 fail. Compact text like
    // 1130131 or 240131 gives empty. Example: 99/05/06 is 99 + 1911, which gives 2010/05/06.
    const struct {
        const char* calendar;
        const char* text;
        const char* expected;
    } cases[] = {
        {"CC/MM/DD", "99/05/06", "2010/05/06"},
        {"CC/MM/DD", "113/01/31", "2024/01/31"}, // era years past 99 have three digits
        {"CC/MM/DD", "99/02/30", ""},
        {"CC/MM/DD", "9/5/6", ""},
        {"CC/MM/DD", "1130131", ""},
        {"CC/MM/DD", "ab/cd/ef", ""},
        {"YYYY/MM/DD", "2024/01/31", "2024/01/31"},
        {"YYYY/MM/DD", "2024/1/31", ""},
        {"YYYY/MM/DD", "2024/02/30", ""},
        {"YYYY/MM/DD", "2024/01/31 ", ""},
        {"YYYY/MM/DD", "", ""},
        {"YY/MM/DD", "24/01/31", "2024/01/31"},
        {"YY/MM/DD", " 24/01/31 ", "2024/01/31"},
        {"YY/MM/DD", "24/13/01", ""},
        {"YYMMDD", "240131", ""},
        {"YY/MM/DD", "", ""},
    };
    for (const auto& c : cases) {
        // On a mismatch, the brackets around the text make leading and trailing spaces visible.
        EXPECT_EQ(DBDateSave(QString::fromUtf8(c.text), QString::fromUtf8(c.calendar)), QString::fromUtf8(c.expected))
            << c.calendar << " [" << c.text << "]";
    }
}
