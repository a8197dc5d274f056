// Mode POS: the per-cycle window and the whole-day copy into the host database, on two real PostgreSQL databases.
#include "HostSyncTestSupport.h"

#include "core/Log.h"
#include "hostsync/PosUpload.h"

#include <gtest/gtest.h>

using namespace orl;
using namespace orl::test;

namespace {

class PosUploadTest : public HostSyncTest {};

TEST_F(PosUploadTest, TheCycleCopiesTheChangedBilledChecksOfTheWindowExactly)
{
    // An empty opDate marks an open check and an empty billTime an unbilled one. Each check
    // records whether the window run and the first run should copy it.
    const struct {
        const char* no;
        const char* opDate;
        const char* stamp;
        const char* billTime;
        bool inWindow;     // last check 09:00 .. check time 11:00
        bool withoutLast;  // first cycle (no last check time)
    } checks[] = {
        {"closed", "2024-02-01", "2024-02-01 10:00:00", "10:00", true, true},
        {"open", "", "2024-02-01 10:30:00", "10:30", true, true},
        {"unbilled", "", "2024-02-01 10:00:00", "", false, false},
        {"earlier", "", "2024-02-01 08:00:00", "08:00", false, true},
        {"otherday", "2024-01-31", "2024-02-01 10:00:00", "10:00", false, false},
    };
    for (const auto& c : checks) {
        ASSERT_TRUE(insertPosCheck(pos, QString::fromLatin1(c.no), QString::fromLatin1(c.opDate),
                                   QString::fromLatin1(c.stamp), 2, QString::fromLatin1(c.billTime)))
            << pos.lastError().toStdString();
    }

    // The window run goes first. In the first run, "closed" and "open" are copied again, and the
    // host count must still equal the expected 3, so copies are replaced, not doubled.
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "first cycle" : "window");
        // context() with an empty text gives a run without a last check time.
        const RunContext ctx = context(first ? QString() : QStringLiteral("2024/02/01 09:00:00"));
        ASSERT_EQ(SendDataByPOS(ctx, std::nullopt), ExportResult::Delivered);
        int expected = 0;
        for (const auto& c : checks) {
            const QString no = QString::fromLatin1(c.no);
            const bool copied = first ? c.withoutLast : c.inWindow;
            expected += copied ? 1 : 0;
            EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK"), QStringLiteral("CheckNo = '%1'").arg(no)),
                      copied ? 1 : 0)
                << c.no;
            // An open check is written with the current POS business day on all its rows.
            if (copied)
                expectSameCheck(pos.connection(), host.connection(), no, QStringLiteral("2024/02/01"));
        }
        EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK")), expected);
    }
    // Log row 0 must name the business day and start the list of check numbers.
    ASSERT_GT(logModel().rowCount(), 0);
    EXPECT_EQ(logModel().row(0).type, QStringLiteral("資料傳送"));
    EXPECT_TRUE(logModel().row(0).message.startsWith(QStringLiteral("資料日期OPDate:2024/02/01, 單號:")));
}

TEST_F(PosUploadTest, TheWholeDayReplacesTheHostsCopiesAndNeverDoubles)
{
    // D1 has 3 items and D2 has 1 on the day copied. N1 is open on another day and must not reach
    // the host.
    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("D1"), QStringLiteral("2024-01-31"),
                               QStringLiteral("2024-01-31 10:00:00"), 3));
    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("D2"), QStringLiteral("2024-01-31"),
                               QStringLiteral("2024-01-31 11:00:00"), 1));
    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("N1"), QStringLiteral(""), QStringLiteral("2024-02-01 10:00:00")));
    // The host holds an older copy of D1 with more items and another invoice.
    ASSERT_TRUE(insertPosCheck(host, QStringLiteral("D1"), QStringLiteral("2024-01-31"),
                               QStringLiteral("2024-01-31 09:00:00"), 5));
    ASSERT_TRUE(host.exec(QStringLiteral("insert into INVOICE (CheckNo, InvNo) values ('D1', 'XX00000001')")));

    // Two identical runs must leave identical counts. ORDERI 4 is D1's 3 items plus D2's 1, so the
    // host's older 5 items of D1 were removed.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SendDataByPOS(context(), QDate(2024, 1, 31)), ExportResult::Delivered);
        expectSameCheck(pos.connection(), host.connection(), QStringLiteral("D1"), QStringLiteral("2024/01/31"));
        expectSameCheck(pos.connection(), host.connection(), QStringLiteral("D2"), QStringLiteral("2024/01/31"));
        EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK")), 2);
        EXPECT_EQ(countRows(host.connection(), QStringLiteral("ORDERI")), 4);
        EXPECT_EQ(countRows(host.connection(), QStringLiteral("INVOICE")), 2);
    }
    // A day without checks is done.
    EXPECT_EQ(SendDataByPOS(context(), QDate(2024, 1, 20)), ExportResult::Delivered);
}

TEST_F(PosUploadTest, AFailedCheckKeepsItsPreviousCopyAndIsSentAgainByTheNextRun)
{
    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("A"), QStringLiteral(""), QStringLiteral("2024-02-01 10:00:00")));
    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("B"), QStringLiteral(""), QStringLiteral("2024-02-01 10:10:00")));
    // The first run copies A and B whole, so the host holds a previous copy of each.
    ASSERT_EQ(SendDataByPOS(context(), std::nullopt), ExportResult::Delivered);

    // A's second item changes to a name the host's column cannot hold; B changes as well.
    ASSERT_TRUE(host.exec(QStringLiteral("alter table ORDERI alter column ItemName type varchar(20)")));
    ASSERT_TRUE(pos.exec(QStringLiteral("update ORDERI set ItemName = '一二三四五六七八九十一二三四五六七八九十一', "
                                        "Qty = 9 where RefCheckNo = 'A' and ListNo = 2")));
    ASSERT_TRUE(pos.exec(QStringLiteral("update OCHECK set Remark = 'first', UpdDate = '2024-02-01 10:40' "
                                        "where CheckNo = 'A'")));
    ASSERT_TRUE(pos.exec(QStringLiteral("update OCHECK set Remark = 'second', UpdDate = '2024-02-01 10:41' "
                                        "where CheckNo = 'B'")));
    // A (10:40) and B (10:41) both changed after 10:30, so both are in this window.
    const RunContext window = context(QStringLiteral("2024/02/01 10:30:00"));
    // The run reports Failed as a whole, although B's copy succeeds.
    EXPECT_EQ(SendDataByPOS(window, std::nullopt), ExportResult::Failed);

    // A on the host is its whole previous copy; B went through.
    EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK"), QStringLiteral("CheckNo = 'A' and Remark <> 'first'")),
              1);
    EXPECT_EQ(countRows(host.connection(), QStringLiteral("ORDERI"), QStringLiteral("RefCheckNo = 'A' and Qty = 1.5")), 3);
    expectSameCheck(pos.connection(), host.connection(), QStringLiteral("B"), QStringLiteral("2024/02/01"));
    bool reported = false;
    // Looks through every log row for an ERROR row that names check A.
    for (int i = 0; i < logModel().rowCount(); ++i)
        reported = reported || (logModel().row(i).type == QStringLiteral("ERROR") &&
                                logModel().row(i).message.endsWith(QStringLiteral("單號:A")));
    EXPECT_TRUE(reported);

    // The host can hold it again: the next run, on the same window, repairs the check.
    ASSERT_TRUE(host.exec(QStringLiteral("alter table ORDERI alter column ItemName type varchar(60)")));
    EXPECT_EQ(SendDataByPOS(window, std::nullopt), ExportResult::Delivered);
    expectSameCheck(pos.connection(), host.connection(), QStringLiteral("A"), QStringLiteral("2024/02/01"));
    // The rerun leaves no duplicate: exactly A and B are on the host.
    EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK")), 2);
}

TEST_F(PosUploadTest, WithoutAHostConnectionNothingIsRead)
{
    RunContext ctx = context();
    // Without an upload connection the run fails. It also fails when the POS business day is not a
    // date.
    ctx.upload = nullptr;
    EXPECT_EQ(SendDataByPOS(ctx, std::nullopt), ExportResult::Failed);
    ctx = context();
    ctx.posParams.opDate = QStringLiteral("no day");
    EXPECT_EQ(SendDataByPOS(ctx, std::nullopt), ExportResult::Failed);
}

} // namespace
