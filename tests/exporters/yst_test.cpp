// Mode YST: the seven UTF-8 day files, sales per time slot, punch cards of the day before, delivery by FTP and
// the move to LOG, the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Yst.h"
#include "posdb/CountingConnection.h"
#include "posdb/PosDb.h"
#include "support/FtpServer.h"

#include <QFileInfo>
#include <QSet>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);

QString ystName(const QString& prefix, const QDate& day = kDay)
{
    return prefix + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

class YstTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("yst/yst.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        driver = std::make_unique<ServiceDriver>(programDir());
        ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
        Settings& s = settings();
        s.workMode = QStringLiteral("YST");
        s.storeNo.clear();
        s.cashPayType = QStringLiteral("01");
        s.opDate = QStringLiteral("2024/01/31");
        s.ftpHost = ftp.host();
        s.ftpUser = ftp.user();
        s.ftpPwd = ftp.password();
        s.ftpSendDir.clear();
        posParams().storeId = QStringLiteral("YST店001");
    }

    QByteArray expected(const QString& prefix) const
    {
        return readFile(testRoot() + QStringLiteral("/data/yst/") + ystName(prefix));
    }
    void expectDelivered(const QString& context)
    {
        for (const QString& prefix : ystFilePrefixes()) {
            const QByteArray want = expected(prefix);
            ASSERT_FALSE(want.isEmpty()) << prefix.toStdString();
            EXPECT_EQ(readFile(ftp.root() + u'/' + ystName(prefix)), want) << context.toStdString() << " " << prefix.toStdString();
            EXPECT_EQ(readFile(backupDir() + QStringLiteral("/LOG/") + ystName(prefix)), want) << prefix.toStdString();
            EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + ystName(prefix))) << prefix.toStdString();
        }
    }

    std::unique_ptr<ServiceDriver> driver;
    FtpServer ftp;
};

TEST_F(YstTest, DayFilesToTheByteSentAndMovedToLog)
{
    // A longer punch-card file of an earlier run is replaced, not overlaid.
    {
        QFile old(backupDir() + u'/' + ystName(QStringLiteral("PCR")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(2000, 'x'));
    }
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDelivered(QStringLiteral("whole day"));

    const QStringList grid = gridMessages();
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310001 金額:750"))); // vouchers count in
    EXPECT_TRUE(grid.contains(QStringLiteral("轉檔作業完成")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("傳送檔案，檔名:") + ystName(QStringLiteral("TIM"))));
    EXPECT_TRUE(errorLog().isEmpty());
}

// A discount remark or a member number with more than one row takes the first one: rows added later change
// nothing in the files.
TEST_F(YstTest, FirstCodeAndMemberRowCount)
{
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES "
                                         "('Discount', 'D9', 'VIP折扣', 'D099')")));
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO CUST (CustNO, CustName, CustMark) VALUES ('M001', '', 'B')")));
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDelivered(QStringLiteral("later duplicates"));
}

// A check number that a second check row of the day also carries: each of the two is written with all the lines
// of that number, in the place of the number, and the checks around them keep theirs.
TEST_F(YstTest, CheckNumberTwiceOnTheDay)
{
    ASSERT_TRUE(db().exec(QStringLiteral(
        "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, OrderAmt, CheckAmt, CashAmt, POSID, "
        "UserID, CustTotal) VALUES ('2024-01-31', '2024-01-31', '2401310004', '12:40', '', 120, 120, 120, '09', "
        "'U09', 1)")));
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QString log = backupDir() + QStringLiteral("/LOG/");
    auto linesWith = [&](const char* prefix, const char* checkNo) {
        QList<QByteArray> found;
        for (const QByteArray& l : readFile(log + ystName(QLatin1String(prefix))).split('\n')) {
            if (l.contains(checkNo))
                found << l.mid(l.indexOf("2024/01/31") + 10, 4).trimmed(); // the POSID of the line's check
        }
        return found;
    };
    for (const char* prefix : {"PAY", "INV", "CHK", "ORD"}) {
        const QList<QByteArray> posIds = linesWith(prefix, "2401310004");
        EXPECT_EQ(QSet<QByteArray>(posIds.begin(), posIds.end()), (QSet<QByteArray>{"03", "09"})) << prefix;
        EXPECT_EQ(posIds.size(), 2) << prefix;
        EXPECT_EQ(linesWith(prefix, "2401310005").size(), 1) << prefix;
    }
    const QByteArray ord = readFile(log + ystName(QStringLiteral("ORD")));
    EXPECT_LT(ord.lastIndexOf("2401310004"), ord.indexOf("2401310005"));
    EXPECT_EQ(linesWith("ORD", "2401310001").size(), 3);
}

TEST_F(YstTest, TextsAreUtf8WithoutByteOrderMark)
{
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered);
    const QByteArray ord = expected(QStringLiteral("ORD"));
    EXPECT_FALSE(ord.startsWith("\xEF\xBB\xBF"));
    // Five Chinese characters fill 10 of the 30 Big5 bytes: 15 UTF-8 bytes and 20 blanks.
    EXPECT_TRUE(ord.contains(QStringLiteral("香辣牛肉麵").toUtf8() + QByteArray(20, ' ') + "0000300"));
    // An item line of -50 ends with "-", 000050 and its type digit.
    EXPECT_TRUE(ord.contains("0001-0000501\r\n"));
}

TEST(YstTimeSalesTest, SlotAcrossMidnight)
{
    PgTestDb db(PgTestDb::Content::Schema);
    ORL_REQUIRE_PG(db);
    ASSERT_TRUE(db.loadSqlFile(testRoot() + QStringLiteral("/data/yst/yst.sql")));
    // An expense at 02:00, an "NI" sale at 22:00, a negative item without kitchen type at 12:30 and one with a
    // kitchen type (not counted); 11:30 already has a discount item and a voucher.
    ASSERT_TRUE(db.exec(QStringLiteral(
        "INSERT INTO ORDERI (RefCheckNo, TypeNo, ItemCode, ItemName, ItemType, PriceType, Price, Qty, Amt, RefKPType)"
        " VALUES ('2401310003', 1, 'E001', '支出雜支', '', '1', -40, 1, -40, ''),"
        " ('2401310005', 1, 'N002', '外帶湯', 'NI', '1', 30, 1, 30, ''),"
        " ('2401310004', 1, 'K001', '招待', '', '1', -10, 1, -10, NULL),"
        " ('2401310004', 1, 'K002', '贈品', '', '1', -5, 1, -5, 'K')")));
    db.usePosConnection();
    const struct {
        const char* from;
        const char* to;
        int checks;
        int customers;
        int amount;
        int expense;
        int negative;
        int ni;
        int net;
    } cases[] = {
        {"06:00", "11:59", 1, 3, 650, 0, 130, 0, 750},
        {"22:00", "02:00", 2, 2, 140, 40, 0, 30, 150}, // 22:00 and 02:00 both count; the voided 23:10 does not
        {"18:00", "21:59", 0, 0, 0, 0, 0, 0, 0},
        {"00:00", "23:59", 4, 5, 910, 40, 140, 30, 1030},
        {"12:00", "12:59", 1, 2, 120, 0, 10, 0, 130},
    };
    auto expectCase = [](const auto& c, const TimeSales& t, const char* how) {
        EXPECT_EQ(t.checks, c.checks) << how << " " << c.from;
        EXPECT_EQ(t.customers, c.customers) << how << " " << c.from;
        EXPECT_EQ(t.checkAmt, c.amount) << how << " " << c.from;
        EXPECT_EQ(t.expense, c.expense) << how << " " << c.from;
        EXPECT_EQ(t.negativeItems, c.negative) << how << " " << c.from;
        EXPECT_EQ(t.niSales, c.ni) << how << " " << c.from;
        EXPECT_EQ(t.net, c.net) << how << " " << c.from;
    };
    QList<TimeSlot> all;
    for (const auto& c : cases) {
        TimeSales t;
        ASSERT_TRUE(CalcTimeSales(posConnection(), kDay, QLatin1String(c.from), QLatin1String(c.to), t)) << c.from;
        expectCase(c, t, "one slot");
        all.append({QLatin1String(c.from), QLatin1String(c.to)});
    }

    // All slots at once give the same, with as many statements as one slot alone.
    CountingConnection counter(*posConnection());
    QList<TimeSales> sales;
    ASSERT_TRUE(CalcTimeSales(&counter, kDay, all, sales));
    ASSERT_EQ(sales.size(), all.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        expectCase(cases[i], sales.at(i), "all slots");
    const qint64 forAll = counter.statements();
    counter.resetCount();
    ASSERT_TRUE(CalcTimeSales(&counter, kDay, all.mid(0, 1), sales));
    EXPECT_EQ(counter.statements(), forAll);
}

TEST_F(YstTest, DayWithoutChecksWritesOnlyThePunchCards)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET OPDate = NULL")));
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(backupDir() + u'/' + ystName(QStringLiteral("PCR"))), expected(QStringLiteral("PCR")));
    for (const char* prefix : {"PAY", "ORD", "INV", "CHK", "DNC"})
        EXPECT_EQ(readFile(backupDir() + u'/' + ystName(QLatin1String(prefix))), QByteArray()) << prefix;
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + ystName(QStringLiteral("TIM"))));
    EXPECT_TRUE(QDir(ftp.root()).entryList(QDir::Files).isEmpty());
}

TEST_F(YstTest, FailedUploadLeavesTheFilesForTheNextRun)
{
    settings().ftpPwd = QStringLiteral("wrong");
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered);
    for (const QString& prefix : ystFilePrefixes())
        EXPECT_EQ(readFile(backupDir() + u'/' + ystName(prefix)), expected(prefix)) << prefix.toStdString();
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:") + ystName(QStringLiteral("CHK"))));
    EXPECT_TRUE(QDir(ftp.root()).entryList(QDir::Files).isEmpty());

    settings().ftpPwd = ftp.password();
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered);
    expectDelivered(QStringLiteral("next run"));
}

TEST_F(YstTest, FailingStatementStopsTheRun)
{
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE RPTTIMESET")));
    EXPECT_NE(SendDataByYST(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByYST)")));
    // A failed run puts none of its files in place, not even those it finished before the failure.
    for (const QString& prefix : ystFilePrefixes())
        EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + ystName(prefix))) << prefix.toStdString();
    EXPECT_TRUE(QDir(ftp.root()).entryList(QDir::Files).isEmpty());
}

TEST_F(YstTest, DayCloseAndResendThroughTheService)
{
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    expectDelivered(QStringLiteral("day close"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));

    for (const QString& prefix : ystFilePrefixes())
        QFile::remove(ftp.root() + u'/' + ystName(prefix));
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDelivered(QStringLiteral("re-send"));
    EXPECT_TRUE(driver->op.texts().contains(QStringLiteral("資料重轉OK,營業日:2024/01/31")));
}

// Exact amounts and texts: a check of 128.30 paid 64.00 cash and 64.30 by pay type 1 leaves no remainder line,
// and Chinese that Big5 cannot hold keeps its characters in the UTF-8 files.
TEST_F(YstTest, ExactRemaindersAndTextsOutsideBig5)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET CheckAmt = 128.30, CashAmt = 64.00, PayAmt1 = 64.30, "
                                         "PayAmt2 = 0 WHERE CheckNo = '2401310004'")));
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE INVOICE SET UserID = '收银员' WHERE InvNo = 'AB00000002'")));
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE PUNCHCARD SET UserName = '张伟' WHERE UserID = 'U001' "
                                         "AND OPDate = '2024-01-30'")));
    ASSERT_EQ(SendDataByYST(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QString log = backupDir() + QStringLiteral("/LOG/");

    const QList<QByteArray> pay = readFile(log + ystName(QStringLiteral("PAY"))).split('\n');
    QList<QByteArray> lines;
    for (const QByteArray& l : pay) {
        if (l.contains("2401310004"))
            lines << l.trimmed();
    }
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("001" "01  " "0000064")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("00064.3")) << lines[1].constData();

    const QByteArray chk = readFile(log + ystName(QStringLiteral("CHK")));
    EXPECT_TRUE(chk.contains(QStringLiteral("收银员").toUtf8() + QByteArray(14, ' ') + "00")) << chk.constData();
    const QByteArray pcr = readFile(log + ystName(QStringLiteral("PCR")));
    EXPECT_TRUE(pcr.contains(QStringLiteral("张伟").toUtf8() + QByteArray(16, ' '))) << pcr.constData();
    EXPECT_FALSE(pcr.contains('?'));
}

} // namespace
} // namespace orl::test
