/*
 * Drives a DeliveryCalendar against a real ledger kept in a temporary directory. Day-close runs of
 * mode UNV are recorded with different results. The widget is then pointed at February 2024 and
 * refreshed, and the test checks each day's background colour and the file table of the selected
 * day. The widget reads the ledger and the mode through the two lambdas given to its constructor,
 * so refresh has to come after the page and selection are set for the checks to see them.
 */
#include "core/DeliveryLedger.h"
#include "gui/DeliveryCalendar.h"

#include <QFile>
#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <gtest/gtest.h>

using namespace orl;

namespace {

TEST(DeliveryCalendar, ColoursTheMonthAndListsADaysFiles)
{
    // QTemporaryDir removes the ledger database and the data file when the test ends.
    QTemporaryDir tmp;
    DeliveryLedger ledger(QDir(tmp.path()).filePath(QStringLiteral("l.sqlite")));
    const QString file = QDir(tmp.path()).filePath(QStringLiteral("B0120240202.TXT"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Begins a run and finishes it at once with the result that the calendar colours the day by.
    // It returns the id so that a delivery attempt can be tied to that run.
    auto run = [&](const QDate& d, const QString& result) {
        const qint64 id = ledger.beginRun(QStringLiteral("UNV"), d, RunKind::DayClose);
        ledger.finishRun(id, result);
        return id;
    };
    run(QDate(2024, 2, 1), QStringLiteral("delivered"));
    const qint64 failed = run(QDate(2024, 2, 2), QStringLiteral("failed"));
    // Ties the file to the failed run. The table row for this file is expected to show "failed" in
    // column 1 and this error text in column 5.
    ledger.deliveryAttempt(failed, file, QStringLiteral("ftp://mall/in"), false, false, QStringLiteral("550 denied"));
    run(QDate(2024, 2, 3), QStringLiteral("nothing"));
    run(QDate(2024, 2, 4), QStringLiteral("delivered"));
    (void)ledger.beginRun(QStringLiteral("TMALL"), QDate(2024, 2, 5), RunKind::DayClose); // another mode

    // Both providers are lambdas, so the widget sees this same ledger and always the mode UNV;
    // TMALL's run on the 5th must stay uncoloured.
    gui::DeliveryCalendar cal([&]() -> DeliveryLedger& { return ledger; }, [] { return QStringLiteral("UNV"); });
    cal.calendar()->setCurrentPage(2024, 2);
    cal.calendar()->setSelectedDate(QDate(2024, 2, 2));
    cal.refresh();

    const QCalendarWidget& c = *cal.calendar();
    EXPECT_EQ(c.dateTextFormat(QDate(2024, 2, 1)).background().color(),
              gui::DeliveryCalendar::stateColor(QStringLiteral("delivered")));
    EXPECT_EQ(c.dateTextFormat(QDate(2024, 2, 2)).background().color(),
              gui::DeliveryCalendar::stateColor(QStringLiteral("failed")));
    EXPECT_EQ(c.dateTextFormat(QDate(2024, 2, 3)).background().color(),
              gui::DeliveryCalendar::stateColor(QStringLiteral("nothing")));
    EXPECT_NE(c.dateTextFormat(QDate(2024, 2, 1)).background().color(),
              c.dateTextFormat(QDate(2024, 2, 2)).background().color());
    EXPECT_EQ(c.dateTextFormat(QDate(2024, 2, 5)).background().style(), Qt::NoBrush); // TMALL's day

    // The chosen day's files.
    ASSERT_EQ(cal.files()->rowCount(), 1);
    EXPECT_EQ(cal.files()->item(0, 0)->text(), QStringLiteral("B0120240202.TXT"));
    EXPECT_EQ(cal.files()->item(0, 1)->text(), QStringLiteral("failed"));
    EXPECT_EQ(cal.files()->item(0, 5)->text(), QStringLiteral("550 denied"));
    EXPECT_TRUE(cal.dayLabel()->text().contains(QStringLiteral("failed")));

    // Clicking another day lists it.
    emit cal.calendar()->clicked(QDate(2024, 2, 1));
    // The 1st has a run but no delivery attempt, so the table empties while the day label still
    // carries that run's result.
    EXPECT_EQ(cal.files()->rowCount(), 0);
    EXPECT_TRUE(cal.dayLabel()->text().contains(QStringLiteral("delivered")));
}

} // namespace
