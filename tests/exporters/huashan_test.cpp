// Mode HUASHAN: transaction, sales and payment files of a day with reversals, the share check, the day close and
// the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/ExporterHelpers.h"
#include "exporters/HuaShan.h"
#include "posdb/PosDb.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);

// Builds a day file name from a prefix and kDay, so TD02 gives TD0220240131.txt.
QString hsName(const QString& prefix)
{
    return prefix + kDay.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

class HuaShanTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("huashan/huashan.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        // The service driver takes the program folder, so it is made only after setUpWorld has
        // prepared it and only when the test was not skipped.
        driver = std::make_unique<ServiceDriver>(programDir());
        Settings& s = settings();
        s.workMode = QStringLiteral("HUASHAN");
        s.storeNo = QStringLiteral("HS01");
        s.opDate = QStringLiteral("2024/01/31");
        posParams().terminalId = QStringLiteral("WS09");
    }

    void expectDayFiles(const QString& context)
    {
        // The prefix list drives both the golden and the written names, so every file type it
        // lists is compared.
        for (const QString& prefix : huaShanFilePrefixes()) {
            const QByteArray want = readFile(testRoot() + QStringLiteral("/data/huashan/") + hsName(prefix));
            ASSERT_FALSE(want.isEmpty()) << prefix.toStdString();
            EXPECT_EQ(readFile(backupDir() + u'/' + hsName(prefix)), want)
                << context.toStdString() << " " << prefix.toStdString();
        }
    }

    std::unique_ptr<ServiceDriver> driver;
};

TEST_F(HuaShanTest, DayFilesToTheByte)
{
    {
        QFile old(backupDir() + u'/' + hsName(QStringLiteral("TD02")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // A 3000-byte old file: if the export wrote over it without truncating, its tail would
        // survive and the byte compare would fail.
        old.write(QByteArray(3000, 'x'));
    }
    ASSERT_EQ(SendDataByHuaShan(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("whole day"));

    const QString log = programLog();
    for (const QString& line :
         {QStringLiteral("開始轉檔,交易日:2024/01/31"), QStringLiteral("SendDataByHuaShan: 2024/01/31"),
          QStringLiteral("禮券-240131A001"), QStringLiteral("轉出作廢發票: AB00000003 金額:150"),
          QStringLiteral("轉出作廢發票: AB00000005 金額:500"), QStringLiteral("轉檔完成"), QStringLiteral("------------")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    const QStringList grid = gridMessages();
    // Check 2401310001 is reported with 1030, while 2401310004 with 80 must not appear among the
    // bill lines.
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310001 金額:1030")));
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310004 金額:80")));
    // The run writes its own rows into the POS log table; exactly two of them carry ProgID Orlune.
    auto rs = db().connection().query(QStringLiteral("select count(*) as n from xxAPLOG where ProgID = 'Orlune'"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->number(QStringLiteral("n")), 2);
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(HuaShanTest, DayWithoutChecksLeavesEmptyFilesAndNoReversals)
{
    // Moving every check to 29 January leaves kDay with none.
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET OPDate = '2024-01-29'")));
    ASSERT_EQ(SendDataByHuaShan(context(), kDay), ExportResult::Delivered);
    for (const QString& prefix : huaShanFilePrefixes()) {
        EXPECT_TRUE(QFileInfo::exists(backupDir() + u'/' + hsName(prefix))) << prefix.toStdString();
        // Each file of the day still exists, but with zero bytes.
        EXPECT_EQ(readFile(backupDir() + u'/' + hsName(prefix)), QByteArray()) << prefix.toStdString();
    }
    EXPECT_FALSE(programLog().contains(QStringLiteral("轉出作廢發票")));
}

TEST_F(HuaShanTest, UnreachableShareStopsBeforeAnyFile)
{
    // A folder under the program directory that does not exist stands for a share that cannot be
    // reached.
    const QString share = programDir() + QStringLiteral("/no-share");
    settings().backupDir = share;
    EXPECT_NE(SendDataByHuaShan(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(programLog().contains(QStringLiteral("無法連線:") + share));
    // The export must not create the share folder itself.
    EXPECT_FALSE(QFileInfo::exists(share));
    // The share's password is never written to a log.
    EXPECT_FALSE(programLog().contains(settings().sharePassword));
    EXPECT_FALSE(errorLog().contains(settings().sharePassword));
}

TEST_F(HuaShanTest, FailingStatementClosesTheRun)
{
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE ORDERI")));
    EXPECT_NE(SendDataByHuaShan(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByHuaShan)")));
    // The separator line still closes the run's log after the failure.
    EXPECT_TRUE(programLog().contains(QStringLiteral("------------")));
    // Nothing of the day reaches the files when a statement fails: no half file is left.
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + hsName(QStringLiteral("TP02"))));
}

TEST_F(HuaShanTest, DayCloseAndResendThroughTheService)
{
    // Closes 2024/01/31 on the POS with 2024/02/01 next, so BillClose exports the closed day and
    // moves opDate on.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("day close"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));

    // A re-send numbers the day from the start again and writes the same files.
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("re-send"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
}

} // namespace
} // namespace orl::test
