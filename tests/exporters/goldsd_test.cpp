// Mode GOLD_SD: the seven tab-separated files (store, menus, checks, items, invoices) to the byte, the day
// without checks, the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/GoldSd.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// Day most tests export; SetUp puts the same day into opDate in its slash form, 2024/01/31.
const QDate kDay(2024, 1, 31);
// Files a GOLD_SD run writes even on a day without checks, as DayWithoutChecksWritesTheMastersOnly
// requires.
const QStringList kMasterFiles = {QStringLiteral("0_store.txt"), QStringLiteral("1_menutype.txt"),
                                  QStringLiteral("2_menuitem.txt"), QStringLiteral("3_menunote.txt")};
// Files that hold the day's sales; after a day without checks the first two are absent and the
// invoice file keeps whatever it held before.
const QStringList kSalesFiles = {QStringLiteral("4_Check.txt"), QStringLiteral("5_OrderI.txt"),
                                 QStringLiteral("6_Invoice.txt")};

// Each case pairs a check number with the id goldSdBillId must return: 240131P00012 and 2401310012
// both give 12 and 2401319999999 gives 9999999, while 240131, the empty string and 2401310A03 give
// 0.
TEST(GoldSdBillIdTest, SerialPartOfTheCheckNumber)
{
    const struct {
        const char* checkNo;
        qint64 id;
    } cases[] = {
        {"240131P00012", 12}, {"2401310012", 12}, {"240131A003", 3}, {"2401310A03", 0},
        {"240131-0045", 45},  {"24013P0X0077", 77}, {"240131", 0},    {"", 0},
        {"2401319999999", 9999999},
    };
    // Streaming the check number after the expectation names the failing case in the output, since
    // the loop otherwise reports only the two numbers.
    for (const auto& c : cases)
        EXPECT_EQ(goldSdBillId(QLatin1String(c.checkNo)), c.id) << c.checkNo;
}

class GoldSdTest : public ExporterTest {
protected:
    void SetUp() override
    {
        // setUpWorld may skip the test or fail it fatally; returning then keeps the settings below
        // from being written into a world that was never set up.
        setUpWorld(QStringLiteral("goldsd/goldsd.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        Settings& s = settings();
        s.workMode = QStringLiteral("GOLD_SD");
        s.opDate = QStringLiteral("2024/01/31");
        // The store number SD9 appears at the end of menu type lines, which
        // EmptyStoreSettingsLeaveEmptyFields relies on when it clears it.
        s.storeNo = QStringLiteral("SD9");
        posParams().storeId = QStringLiteral("A01");
    }

    // Reads the byte-exact golden file of the given name from this mode's test data folder.
    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/goldsd/") + name);
    }
    void expectFiles(const QStringList& names, const QString& context)
    {
        for (const QString& name : names) {
            const QByteArray want = expected(name);
            // An empty golden file stops the helper, so an export that wrote nothing cannot pass
            // by matching it; an ASSERT here returns from this helper only and the calling test
            // goes on.
            ASSERT_FALSE(want.isEmpty()) << name.toStdString();
            EXPECT_EQ(readFile(backupDir() + u'/' + name), want)
                << context.toStdString() << " " << name.toStdString();
        }
    }
    // Plants a one-line file under each name so a test can tell a replaced file from one appended
    // to or left alone.
    void writeEarlier(const QStringList& names)
    {
        for (const QString& name : names) {
            QFile f(backupDir() + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier\r\n");
        }
    }
};

TEST_F(GoldSdTest, SevenFilesToTheByte)
{
    writeEarlier(kMasterFiles + kSalesFiles); // replaced, never appended to
    ASSERT_EQ(SendDataByGold_SD(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectFiles(kMasterFiles + kSalesFiles, QStringLiteral("whole day"));

    const QStringList grid = gridMessages();
    // One check message, then five bill lines at indices 1 to 5 and three invoice lines at 6 to 8,
    // so index 7 is the second invoice.
    ASSERT_EQ(grid.size(), 1 + 5 + 3) << grid.join(u'|').toStdString();
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    // Amounts print without trailing zeros, as 330 and 12.5, and a credit invoice keeps its minus
    // sign, as -50.
    EXPECT_EQ(grid.at(1), QStringLiteral("轉出帳單號: 2401310001 金額:330"));
    EXPECT_EQ(grid.at(2), QStringLiteral("轉出帳單號: 2401310004 金額:12.5"));
    EXPECT_EQ(grid.at(7), QStringLiteral("轉出發票: AB00000003 金額:-50"));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(GoldSdTest, OrderWithSeveralRowsTakesTheTimeOfItsFirst)
{
    // Check 2401310004 gets two rows, 14:40 inserted before the earlier 14:20; its check line must
    // carry 14:40, so the row inserted first decides, not the earliest time.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO ORDERH (CheckNo, FileDate) VALUES "
                                         "('2401310001', '2024-01-31 10:05:00'), ('2401310004', '2024-01-31 14:40:00'),"
                                         " ('2401310004', '2024-01-31 14:20:00')")));
    ASSERT_EQ(SendDataByGold_SD(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray checks = readFile(backupDir() + QStringLiteral("/4_Check.txt"));
    EXPECT_TRUE(checks.contains("\t'2024/01/31 11:50:00'\t'2024/01/31 12:30'\t")) << checks.toStdString();
    EXPECT_TRUE(checks.contains("\t'2024/01/31 14:40:00'\t'2024/01/31 15:00'\t")) << checks.toStdString();
    // The extra order head rows must leave the item file unchanged.
    EXPECT_EQ(readFile(backupDir() + QStringLiteral("/5_OrderI.txt")), expected(QStringLiteral("5_OrderI.txt")));
}

TEST_F(GoldSdTest, InvoicesOfACheckKeepTheOrderTheyWereMade)
{
    // AB00000011 is made at 12:40 and AB00000010 at 12:50; the file must list 11 before 10,
    // following when each was made rather than the invoice number.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO INVOICE (OPDate, CheckNo, InvNo, FileDate, InvAmt) VALUES "
                                         "('2024-01-31', '2401310001', 'AB00000011', '2024-01-31 12:40:00', 5),"
                                         " ('2024-01-31', '2401310001', 'AB00000010', '2024-01-31 12:50:00', 6)")));
    ASSERT_EQ(SendDataByGold_SD(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QList<QByteArray> lines = readFile(backupDir() + QStringLiteral("/6_Invoice.txt")).split('\n');
    // The text ends with a line break, so split yields an empty last piece: seven pieces hold six
    // lines, the first of which this test does not inspect.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.at(1).startsWith("1\t'AB00000001'\t")) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith("1\t'AB00000011'\t")) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith("1\t'AB00000010'\t")) << lines.at(3).toStdString();
    EXPECT_TRUE(lines.at(4).startsWith("5\t'AB00000003'\t")) << lines.at(4).toStdString();
}

TEST_F(GoldSdTest, DayWithoutChecksWritesTheMastersOnly)
{
    writeEarlier(kSalesFiles);
    // 29 January has no checks, so the run reports EmptyDay rather than Delivered.
    EXPECT_EQ(SendDataByGold_SD(context(), QDate(2024, 1, 29)), ExportResult::EmptyDay);
    expectFiles(kMasterFiles, QStringLiteral("no checks"));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + QStringLiteral("/4_Check.txt")));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + QStringLiteral("/5_OrderI.txt")));
    // The invoice file planted by writeEarlier is left as it was, while the planted check and item
    // files are gone.
    EXPECT_EQ(readFile(backupDir() + QStringLiteral("/6_Invoice.txt")), QByteArray("earlier\r\n"));
    // The program log records the check query with the day at midnight.
    EXPECT_TRUE(programLog().contains(
        QStringLiteral("日結時查不資料Select * from OCheck Where OPDate = '2024/01/29 00:00:00'")));
}

TEST_F(GoldSdTest, EmptyStoreSettingsLeaveEmptyFields)
{
    settings().storeNo.clear();
    posParams().storeId.clear();
    settings().backupDir.clear(); // the program folder stands in
    ASSERT_EQ(SendDataByGold_SD(context(), kDay), ExportResult::Delivered);
    // With both store settings cleared, the store file keeps its header and a row holding an empty
    // number and an empty quoted name.
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/0_store.txt")), QByteArray("ComNo\tComName\r\n\t''\r\n"));
    // The menu type file differs from the golden one only by the store number missing at each line
    // end.
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/1_menutype.txt")),
              expected(QStringLiteral("1_menutype.txt")).replace("\tSD9\r\n", "\t\r\n"));
}

TEST_F(GoldSdTest, FailingStatementIsReported)
{
    // Dropping INVOICE makes the run fail after the first six files are written; those must still
    // match the golden bytes.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE INVOICE")));
    EXPECT_NE(SendDataByGold_SD(context(), kDay), ExportResult::Delivered);
    // The error log names the failing function in parentheses.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByGold_SD)")));
    expectFiles(kMasterFiles + QStringList{QStringLiteral("4_Check.txt"), QStringLiteral("5_OrderI.txt")},
                QStringLiteral("before the failure"));
}

TEST_F(GoldSdTest, DayCloseAndResendGoThroughTheService)
{
    ServiceDriver driver(programDir());
    // Marks 2024/01/31 closed on the POS with 2024/02/01 as the next day; BillClose then exports
    // the closed day and moves opDate on.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    expectFiles(kMasterFiles + kSalesFiles, QStringLiteral("day close"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));

    writeEarlier(kSalesFiles);
    // Clearing the log model keeps the day close's messages out of the re-send checks below.
    logModel().clear();
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectFiles(kMasterFiles + kSalesFiles, QStringLiteral("re-send"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    // A day without checks fails the re-send.
    EXPECT_FALSE(service().cmdSendAgain(QDate(2024, 1, 29)));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/29")));
}

} // namespace
} // namespace orl::test
