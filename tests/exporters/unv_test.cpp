// Mode UNV: the day's fixed-width file with sales, voids and trailer, its delivery by FTP and the move to LOG,
// the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Unv.h"
#include "posdb/PosDb.h"
#include "support/FaultMounts.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);
const QString kFile = QStringLiteral("BS00120240131.txt");

TEST(UnvNumbersTest, SequenceAndTransactionNumber)
{
    const struct {
        const char* checkNo;
        qint64 sequence;
    } cases[] = {{"2401310038", 38}, {"240131A038", 38}, {"20240131P0012", 12}, {"2401P1X007", 7}, {"12345", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(unvSequence(QString::fromLatin1(c.checkNo)), c.sequence) << c.checkNo;
    EXPECT_EQ(unvTransactionNumber(QDate(2024, 1, 5), 38), QStringLiteral("050038"));
    EXPECT_EQ(unvTransactionNumber(kDay, 12), QStringLiteral("310012"));
}

class UnvTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("unv/unv.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        driver = std::make_unique<ServiceDriver>(programDir());
        ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
        Settings& s = settings();
        s.workMode = QStringLiteral("UNV");
        s.storeNo = QStringLiteral("S001");
        s.posId = QStringLiteral(" 01 ");
        s.cashPayType.clear();
        s.opDate = QStringLiteral("2024/01/31");
        s.ftpHost = ftp.host();
        s.ftpUser = ftp.user();
        s.ftpPwd = ftp.password();
        s.ftpSendDir = QStringLiteral("in");
        ftp.makeDir(QStringLiteral("in"));
    }

    QByteArray expected() const { return readFile(testRoot() + QStringLiteral("/data/unv/") + kFile); }
    QString sent(const QString& name) const { return ftp.root() + QStringLiteral("/in/") + name; }
    QString logged(const QString& name) const { return backupDir() + QStringLiteral("/LOG/") + name; }
    int apLogRows(const QString& action)
    {
        auto rs = db().connection().query(QStringLiteral("select count(*) as n from xxAPLOG where ActionID = ") +
                                          SqlStr(action));
        return rs && rs->next() ? static_cast<int>(rs->number(QStringLiteral("n"))) : -1;
    }

    std::unique_ptr<ServiceDriver> driver;
    FtpServer ftp;
};

TEST_F(UnvTest, DayFileToTheByteSentAndMovedToLog)
{
    ASSERT_EQ(SendDataByUNV(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray want = expected();
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(readFile(sent(kFile)), want);
    EXPECT_EQ(readFile(logged(kFile)), want);
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kFile));

    const QString log = programLog();
    for (const QString& line : {QStringLiteral("開始轉檔案作業，交易日:2024/01/31"), QStringLiteral("SendDataByUNV: 20240131"),
                                QStringLiteral("轉出帳單筆數:6"), QStringLiteral("轉出作廢帳單筆數:3"),
                                QStringLiteral("轉出檔案行數:"), QStringLiteral("檔案轉出完成"),
                                QStringLiteral("傳送檔案，檔名:") + kFile, QStringLiteral("轉檔作業完成"),
                                QStringLiteral("轉出作廢發票: AB00000011 金額:300")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    const QStringList grid = gridMessages();
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310002 金額:500")));
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310004 金額:0")));
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310005 金額:100")));
    EXPECT_EQ(apLogRows(QStringLiteral("2024/01/31")), 3); // one per voided invoice
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(UnvTest, FailedUploadWaitsForTheNextRun)
{
    settings().ftpPwd = QStringLiteral("wrong");
    ASSERT_EQ(SendDataByUNV(context(), kDay), ExportResult::Delivered); // a failed upload does not fail the export
    EXPECT_EQ(readFile(backupDir() + u'/' + kFile), expected());
    EXPECT_FALSE(QFileInfo::exists(sent(kFile)));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:") + kFile));
    EXPECT_EQ(apLogRows(QStringLiteral("傳送檔案")), 1);

    // The next run, of another day, sends its own file and the one left behind; other stores' files stay.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, CheckAmt, CashAmt) "
                                         "VALUES ('2024-01-29', '2024-01-29', '2401290001', '10:00', 80, 80)")));
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO ORDERH (OPDate, CheckNo, TblName) VALUES "
                                         "('2024-01-29', '2401290001', 'A1')")));
    {
        QFile other(backupDir() + QStringLiteral("/BS99920240131.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    settings().ftpPwd = ftp.password();
    ASSERT_EQ(SendDataByUNV(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
    EXPECT_EQ(readFile(sent(kFile)), expected());
    EXPECT_TRUE(QFileInfo::exists(sent(QStringLiteral("BS00120240129.txt"))));
    EXPECT_TRUE(QFileInfo::exists(logged(kFile)));
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/BS99920240131.txt")));
    EXPECT_FALSE(QFileInfo::exists(sent(QStringLiteral("BS99920240131.txt"))));
}

TEST_F(UnvTest, DayWithoutSalesWritesNothing)
{
    ASSERT_EQ(SendDataByUNV(context(), QDate(2024, 1, 28)), ExportResult::Delivered);
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("指定日期無交易資料")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("指定日期無交易資料")));
}

TEST_F(UnvTest, StoreNumberThatLeavesTheFolderIsRefused)
{
    settings().storeNo = QStringLiteral("../x");
    EXPECT_NE(SendDataByUNV(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("店號不可含路徑字元(StoreNo):../x")));
    EXPECT_TRUE(QDir(programDir()).entryList({QStringLiteral("B*")}, QDir::Files).isEmpty());
}

// Invoices, pay types (a sale must not go out with made-up media codes) and item groups that cannot be read.
TEST_F(UnvTest, FailingStatementLeavesNoFileAndTheNextRunWritesIt)
{
    const struct {
        const char* table;
        const char* column;
    } cases[] = {{"INVOICE", "FileDate"}, {"xxCODE", "ProgCode"}, {"ORDERI", "ItemName"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QLatin1String(c.table);
        const QString column = QLatin1String(c.column);
        const qsizetype reported = errorLog().count(QStringLiteral("(SendDataByUNV)"));
        ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %2x").arg(table, column)));
        EXPECT_NE(SendDataByUNV(context(), kDay), ExportResult::Delivered);
        EXPECT_GT(errorLog().count(QStringLiteral("(SendDataByUNV)")), reported);
        EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kFile)); // no day file without its trailer
        ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2x TO %2").arg(table, column)));
        ASSERT_EQ(SendDataByUNV(context(), kDay), ExportResult::Delivered);
        EXPECT_EQ(readFile(sent(kFile)), expected());
        QFile::remove(sent(kFile));
        QFile::remove(logged(kFile));
    }
}

TEST_F(UnvTest, DayCloseAndResendThroughTheService)
{
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    EXPECT_EQ(readFile(sent(kFile)), expected());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    QFile::remove(sent(kFile));
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(sent(kFile)), expected());
    EXPECT_EQ(gridMessages().count(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")), 2);
}

// A check of 128.30 paid 64.00 cash and 64.30 by pay type 1 leaves no remainder payment, and its fractional
// amounts read as numbers in the ".00" fields ("128.30", never "128.3.00").
TEST_F(UnvTest, ExactRemainderAndFractionalAmounts)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET CheckAmt = 128.30, CashAmt = 64.00, PayAmt1 = 64.30 "
                                         "WHERE CheckNo = '2401310001'")));
    ASSERT_EQ(SendDataByUNV(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray file = readFile(logged(kFile));
    ASSERT_FALSE(file.isEmpty());
    auto payments = [](const QByteArray& bytes) {
        int n = 0;
        for (const QByteArray& line : bytes.split('\n'))
            n += line.startsWith('P') ? 1 : 0;
        return n;
    };
    EXPECT_EQ(payments(file), payments(expected())); // the same two payments as the 600 + 400 of the fixture
    EXPECT_TRUE(file.contains("       128.30       128.30")) << file.constData();
    EXPECT_TRUE(file.contains("        64.30")) << file.constData();
    EXPECT_FALSE(file.contains(".3.00"));
}

// A re-send that runs out of disk space leaves no day file without its trailer, so nothing half is ever sent; the
// re-send after space was freed delivers the whole day.
TEST_F(UnvTest, ResendOnAFullDiskLeavesNoPartialDayFileAndSendsNothing)
{
    SmallDisk disk;
    if (!disk.mount(backupDir(), 256))
        ORL_MISSING(disk.error().toStdString());
    ASSERT_TRUE(disk.fill(0));
    EXPECT_FALSE(service().cmdSendAgain(kDay));
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));
    disk.release();
    EXPECT_TRUE(QDir(backupDir()).entryList({QStringLiteral("B*"), QStringLiteral("~*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    EXPECT_TRUE(ftp.commands().filter(QStringLiteral("STOR")).isEmpty());

    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(sent(kFile)), expected());
}

// The file was written but the mall did not get it: the re-send is no success and the window says so. The day
// close goes through (the whole file waits for the next upload; exporting the day again would only write it
// twice), tells that the file was not sent, and the next run sends it.
TEST_F(UnvTest, FailedUploadIsReportedAndTheFileWaitsWhole)
{
    settings().ftpPwd = QStringLiteral("wrong");
    EXPECT_FALSE(service().cmdSendAgain(kDay));
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案上傳失敗，下次自動重送")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));
    EXPECT_EQ(readFile(backupDir() + u'/' + kFile), expected());

    logModel().clear();
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    EXPECT_TRUE(service().BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案上傳失敗，下次自動重送")));
    EXPECT_FALSE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
    EXPECT_EQ(readFile(backupDir() + u'/' + kFile), expected());

    settings().ftpPwd = ftp.password();
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(sent(kFile)), expected());
}

} // namespace
} // namespace orl::test
