// Mode DFE: hourly and summary records per register, rebuilt on every cycle for the running day and at the
// re-send for a chosen day, uploaded and moved into LOG.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Dfe.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);
// The letters olne are the 1st, 3rd, 5th and 6th characters of orlune.
const QString kName = QStringLiteral("12olne20240131.txt"); // CompNo 12, FTP user "orlune"

// Each amount takes exactly ten characters. A minus sign uses the first place, and -50 becomes
// -000000050. Trailing decimal zeros are dropped, so 12.50 becomes 00000012.5. Longer values keep
// their first ten characters, so 12345678901 becomes 1234567890.
TEST(DfeFieldsTest, AmountsKeepTenCharactersWithTheirSign)
{
    const struct {
        const char* amount;
        const char* text;
    } cases[] = {{"1200", "0000001200"}, {"0", "0000000000"}, {"-50", "-000000050"}, {"12.50", "00000012.5"},
                 {"12345678901", "1234567890"}};
    for (const auto& c : cases)
        EXPECT_EQ(dfeAmount(Money::parse(QString::fromLatin1(c.amount))), QLatin1String(c.text)) << c.amount;
}

// The name is CompNo, then the FTP user's characters at positions 1, 3, 5 and 6 where they exist,
// then the day as yyyyMMdd. ABCDEFG gives ACEF, and AB gives only A. With both parts empty, only
// the date and .txt remain.
TEST(DfeFieldsTest, FileNameTakesCharactersOfTheFtpUser)
{
    EXPECT_EQ(dfeFileName(QStringLiteral("12"), QStringLiteral("ABCDEFG"), kDay), QStringLiteral("12ACEF20240131.txt"));
    EXPECT_EQ(dfeFileName(QStringLiteral("12"), QStringLiteral("AB"), kDay), QStringLiteral("12A20240131.txt"));
    EXPECT_EQ(dfeFileName(QString(), QString(), kDay), QStringLiteral("20240131.txt"));
}

class DfeTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("dfe/dfe.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        m_driver = std::make_unique<ServiceDriver>(programDir());
        Settings& s = settings();
        s.workMode = QStringLiteral("DFE");
        s.opDate = QStringLiteral("2024/01/31");
        s.compNo = QStringLiteral("12");
        s.storeNo = QStringLiteral("S0001");
        s.floorId = QStringLiteral("3");
        // Both check times start empty, so the first cycle has no earlier check time; tests that
        // need one set it themselves.
        s.lastCheckTime.clear();
        s.checkTime.clear();
        // The POS parameters carry the same business day as the settings.
        posParams().opDate = QStringLiteral("2024/01/31");
        ASSERT_TRUE(m_ftp.start()) << m_ftp.error().toStdString();
        s.ftpHost = m_ftp.host();
        s.ftpUser = m_ftp.user();
        s.ftpPwd = m_ftp.password();
        s.ftpSendDir.clear();
        // kName is derived from this user name, so any other server user stops the test here.
        ASSERT_EQ(s.ftpUser, QStringLiteral("orlune"));
    }
    void TearDown() override
    {
        m_driver.reset();
        ExporterTest::TearDown();
    }

    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/dfe/") + name);
    }
    // The file is written directly into backupDir, moved into its LOG subfolder after a successful
    // upload, and checked on the server root.
    QString inBackup() const { return backupDir() + u'/' + kName; }
    QString inLog() const { return backupDir() + QStringLiteral("/LOG/") + kName; }
    QString onServer() const { return m_ftp.root() + u'/' + kName; }

    FtpServer m_ftp;
    std::unique_ptr<ServiceDriver> m_driver;
};

TEST_F(DfeTest, ChosenDayRecordsToTheByteSentAndMovedIntoLog)
{
    ASSERT_EQ(SendDataByDFE(context(), kDay), ExportResult::Delivered)
        << errorLog().toStdString() << programLog().toStdString();
    const QByteArray want = expected(QStringLiteral("day.txt"));
    // The day file holds four records of 527 bytes each.
    ASSERT_EQ(want.size(), 4 * 527);
    EXPECT_EQ(readFile(onServer()), want);
    EXPECT_EQ(readFile(inLog()), want);
    EXPECT_FALSE(QFileInfo::exists(inBackup()));

    // Expected total for the chosen day: amount 1950 over 6 guests.
    const QString total = QStringLiteral("轉出帳單日期:2024/01/31總金額/客數：1950/6");
    const QString sent = QStringLiteral("傳送檔案成功，檔名:") + inBackup();
    EXPECT_TRUE(gridMessages().contains(total));
    EXPECT_TRUE(programLog().contains(total));
    EXPECT_TRUE(gridMessages().contains(sent));
    auto rs = db().connection().query(QStringLiteral("select ActionID, LogMsg, Remark from xxAPLOG"));
    ASSERT_TRUE(rs && rs->next());
    // The log row keeps the backupDir path even though the file has already moved into LOG.
    EXPECT_EQ(rs->text(QStringLiteral("LogMsg")), sent);
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), inBackup());
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(DfeTest, CheckWithInvoicesAtTwoRegistersCountsItsNiItemsAtEach)
{
    // A second invoice for check 2401310001 at register 02 makes that check appear at two
    // registers.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO INVOICE (OPDate, CheckNo, InvNo, InvAmt, POSID, FileDate)"
                                         " VALUES ('2024-01-31', '2401310001', 'AC00000002', 10, '02',"
                                         " '2024-01-31 09:30:00')")));
    ASSERT_EQ(SendDataByDFE(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    // Records end in CR LF, so splitting on LF leaves an empty fifth piece after the four records.
    const QList<QByteArray> records = readFile(onServer()).split('\n');
    ASSERT_EQ(records.size(), 5);
    EXPECT_TRUE(records.at(0).endsWith("0000000150\r")) << records.at(0).toStdString(); // register 01 as before
    // Register 02's record starts with CompNo 12, the day 20240131, store S0001 and floor 3.
    EXPECT_TRUE(records.at(2).startsWith("122024013100002 S0001 3125000090500")) << records.at(2).toStdString();
    EXPECT_TRUE(records.at(2).endsWith("0000000100\r")) << records.at(2).toStdString();
}

TEST_F(DfeTest, CycleRebuildsTheRunningDayWithItsOpenChecks)
{
    // Each cycle rebuilds the whole file, so a second cycle delivers the same bytes again.
    for (int cycle = 0; cycle < 2; ++cycle) {
        // One cycle exports the running day, open checks included, so totals reach 2250/7 against
        // 1950/6 for the chosen-day export.
        service().ServiceWorking();
        EXPECT_TRUE(service().lastJobOk()) << errorLog().toStdString() << programLog().toStdString();
        EXPECT_EQ(readFile(onServer()), expected(QStringLiteral("cycle.txt"))) << cycle;
        EXPECT_EQ(readFile(inLog()), expected(QStringLiteral("cycle.txt"))) << cycle;
    }
    // The cycle leaves lastCheckTime at this value after SetUp cleared it.
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 13:05:07"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("轉出帳單日期:2024/01/31總金額/客數：2250/7")));
}

TEST_F(DfeTest, CycleWithoutInvoicesKeepsTheLastCheckTime)
{
    settings().lastCheckTime = QStringLiteral("2024/01/31 10:00:00");
    // Removing open invoices and moving the POS business day to the 29th, which has no invoices,
    // makes the cycle fail. It must leave lastCheckTime unchanged, write no file and send no STOR.
    ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM INVOICE WHERE OPDate IS NULL")));
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE xxPARAM SET ParamValue = '2024/01/29' WHERE ParamID = 'OPDATE'")));
    settings().opDate = QStringLiteral("2024/01/29");
    service().ServiceWorking();
    EXPECT_FALSE(service().lastJobOk());
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 10:00:00"));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + QStringLiteral("/12olne20240129.txt")));
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
}

TEST_F(DfeTest, FailedUploadStillSucceedsAndTheFileWaits)
{
    // A wrong password makes the upload fail, yet the export still returns Delivered. The file
    // stays in backupDir and never reaches LOG.
    settings().ftpPwd = QStringLiteral("wrong");
    ASSERT_EQ(SendDataByDFE(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(inBackup()), expected(QStringLiteral("day.txt")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:") + kName));
    EXPECT_FALSE(QFileInfo::exists(inLog()));

    // The next run deletes and rebuilds it, then sends it.
    settings().ftpPwd = m_ftp.password();
    ASSERT_EQ(SendDataByDFE(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(onServer()), expected(QStringLiteral("day.txt")));
    EXPECT_FALSE(QFileInfo::exists(inBackup()));
}

TEST_F(DfeTest, MissingBackupDirFallsBackOrFails)
{
    // backupDir names a folder that does not exist. The run logs a fallback to C:\VI35\DAT and an
    // error naming SendDataByDFE, and any result other than Delivered is accepted.
    settings().backupDir = programDir() + QStringLiteral("/missing");
    EXPECT_NE(SendDataByDFE(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(programLog().contains(QStringLiteral("未設定檔案存放目錄,將改放到C:\\VI35\\DAT")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("SendDataByDFE")));
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
}

TEST_F(DfeTest, NamePartsThatLeaveTheFolderAreRefused)
{
    // With .. as CompNo the name becomes ..olne20240131.txt. It is refused before any STOR and
    // reported together with the parameters that form it.
    settings().compNo = QStringLiteral("..");
    EXPECT_NE(SendDataByDFE(context(), kDay), ExportResult::Delivered);
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("參數不能用於檔名(CompNo/FTPUser):..olne20240131.txt")));
}

TEST_F(DfeTest, ResendOfAChosenDay)
{
    // The business day is the 1st, so the resend rebuilds the 31st as a past day.
    settings().opDate = QStringLiteral("2024/02/01");
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(onServer()), expected(QStringLiteral("day.txt")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    EXPECT_FALSE(service().cmdSendAgain(QDate(2024, 1, 29))); // no invoices that day
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/29")));
}

TEST_F(DfeTest, DayCloseSendsTheClosedDayOnceAndMovesTheBusinessDayOn)
{
    settings().opDate = QStringLiteral("2024/01/31");
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    // BillClose uploads the closed 31st with the same bytes as the direct export, then advances
    // opDate to the 1st.
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    EXPECT_EQ(readFile(onServer()), expected(QStringLiteral("day.txt")));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    // A closed day without invoices completes as well instead of holding the business day back.
    settings().opDate = QStringLiteral("2024/01/29");
    // Unlike cmdSendAgain for the same day, BillClose returns true here and moves opDate on to the
    // 30th.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/29"), QStringLiteral("2024/01/30")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/30"));
}

} // namespace
} // namespace orl::test
