// Mode DANING: the tab-separated day file in the program folder, its upload, the day close and the re-send.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/DaNing.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);

// The transaction number is S, then the first six characters of the check number, then the number
// read from the eighth character on, zero-padded to at least three digits; the seventh character
// is skipped. For 240131A7 the eighth character on is 7, which gives S240131007. For 24013 there
// is nothing from the eighth character on, so the serial is 000.
TEST(DaningTxnNoTest, SerialFromTheEighthCharacterWithAtLeastThreeDigits)
{
    const struct {
        const char* checkNo;
        const char* txn;
    } cases[] = {
        {"2401310012", "S240131012"},   // 012 -> 12 -> 012
        {"24013101234", "S2401311234"}, // four digits are not cut
        {"2401310000", "S240131000"},
        {"240131A7", "S240131007"},
        {"24013", "S24013000"}, // nothing from the eighth character on
    };
    // Each case streams its check number into the failure message, so a mismatch names its row.
    for (const auto& c : cases)
        EXPECT_EQ(daningTxnNo(QLatin1String(c.checkNo)), QLatin1String(c.txn)) << c.checkNo;
}

class DaningTest : public ExporterTest {
protected:
    void SetUp() override
    {
        // Loads the DANING world from daning.sql; if that setup is skipped or fails fatally, SetUp
        // returns before the driver, settings and FTP server are touched.
        setUpWorld(QStringLiteral("daning/daning.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        m_driver = std::make_unique<ServiceDriver>(programDir());
        Settings& s = settings();
        s.workMode = QStringLiteral("DANING");
        s.opDate = QStringLiteral("2024/01/31");
        // The spaces around the store number are trimmed; the expected file name 123420240131.txt
        // starts with 1234.
        s.storeNo = QStringLiteral(" 1234 ");
        s.itemNo = QStringLiteral("銷售01");
        // A fresh local FTP server runs for each test, and its host and credentials become the
        // upload target.
        ASSERT_TRUE(m_ftp.start()) << m_ftp.error().toStdString();
        s.ftpHost = m_ftp.host();
        s.ftpUser = m_ftp.user();
        s.ftpPwd = m_ftp.password();
        // With no send folder, uploads land directly in m_ftp.root(), which is where the tests
        // look for them.
        s.ftpSendDir.clear();
    }
    void TearDown() override
    {
        // The driver is released before the base class tears the test world down.
        m_driver.reset();
        ExporterTest::TearDown();
    }

    // Reference files under data/daning hold the exact bytes a run must produce.
    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/daning/") + name);
    }
    QString local(const QString& name) const { return programDir() + u'/' + name; }

    FtpServer m_ftp;
    std::unique_ptr<ServiceDriver> m_driver;
};

TEST_F(DaningTest, DayFileToTheByteUploadedAndKept)
{
    // The file name is the trimmed store number followed by the day as yyyyMMdd.
    const QString name = QStringLiteral("123420240131.txt");
    ASSERT_EQ(SendDataByDaNing(context(), kDay), ExportResult::Delivered)
        << errorLog().toStdString() << programLog().toStdString();
    const QByteArray want = expected(name);
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(readFile(local(name)), want); // voided and other days' checks left out, no CR LF after the last line
    // The server copy must match the local file byte for byte.
    EXPECT_EQ(readFile(m_ftp.root() + u'/' + name), want);
    EXPECT_TRUE(QFileInfo::exists(local(name))); // the file stays in the program folder

    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("傳送檔案，檔名:") + local(name)));
    EXPECT_TRUE(log.contains(QStringLiteral("轉檔作業完成")));
    // A store number is set here, so the warning for a missing store number must not appear.
    EXPECT_FALSE(log.contains(QStringLiteral("收銀店鋪號未設定")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("轉檔作業完成")));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(DaningTest, EmptySettingsTakeTheDefaults)
{
    // A blank store number and an empty item number make the file name start with 999 instead of a
    // store number, and a warning for each missing setting is logged.
    settings().storeNo = QStringLiteral("  ");
    settings().itemNo.clear();
    ASSERT_EQ(SendDataByDaNing(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QString name = QStringLiteral("99920240131.txt");
    EXPECT_EQ(readFile(local(name)), expected(name));
    EXPECT_TRUE(QFileInfo::exists(m_ftp.root() + u'/' + name));
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("收銀店鋪號未設定")));
    EXPECT_TRUE(log.contains(QStringLiteral("銷售貨號未設定")));
}

TEST_F(DaningTest, DayWithoutChecksIsAnEmptyDayWithoutUpload)
{
    // The test data holds no checks for 29 January, so the result is EmptyDay and nothing reaches
    // the server.
    EXPECT_EQ(SendDataByDaNing(context(), QDate(2024, 1, 29)), ExportResult::EmptyDay);
    EXPECT_FALSE(QFileInfo::exists(m_ftp.root() + QStringLiteral("/123420240129.txt")));
    // readFile gives empty bytes here, so no day file with content is left behind for the 29th.
    EXPECT_EQ(readFile(local(QStringLiteral("123420240129.txt"))), QByteArray());
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(DaningTest, FailedUploadIsReportedAndTheFileStays)
{
    // The refusing uploader, built on a remote folder under programDir, is passed through
    // context(refusing) for this call in place of the FTP server.
    auto refusing = std::make_shared<RecordingUploader>(programDir() + QStringLiteral("/remote"));
    refusing->refuse = true;
    const QString name = QStringLiteral("123420240131.txt");
    EXPECT_EQ(SendDataByDaNing(context(refusing), kDay), ExportResult::Failed);
    EXPECT_EQ(readFile(local(name)), expected(name));
    const QString text = QStringLiteral("傳送檔案失敗，檔名:") + local(name);
    EXPECT_TRUE(gridMessages().contains(text));
    EXPECT_TRUE(programLog().contains(text));
    EXPECT_FALSE(programLog().contains(QStringLiteral("轉檔作業完成")));
    // The failure is also stored as a row in xxAPLOG. LogMsg holds the same text the grid shows,
    // and Remark holds the bare file name.
    auto rs = db().connection().query(QStringLiteral("select ActionID, LogMsg, Remark from xxAPLOG"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("ActionID")), QStringLiteral("傳送檔案"));
    EXPECT_EQ(rs->text(QStringLiteral("LogMsg")), text);
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), name);
}

TEST_F(DaningTest, StoreNumberThatLeavesTheFolderIsRefused)
{
    // A store number with ../ would place the file in the parent of programDir. The run must fail
    // without writing x20240131.txt there and must report the parameter.
    settings().storeNo = QStringLiteral("../x");
    EXPECT_EQ(SendDataByDaNing(context(), kDay), ExportResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(programDir()).dir().filePath(QStringLiteral("x20240131.txt"))));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("參數不能用於檔名(StoreNo):../x")));
}

TEST_F(DaningTest, DayCloseSendsTheClosedDay)
{
    // Records the close of the 31st with the 1st as the next day. Checks with no OPDate are then
    // moved to 1 February, which keeps them out of the 31st and lets the file match the same
    // expected bytes as the direct export.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET OPDate = '2024-02-01' WHERE OPDate IS NULL")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    const QString name = QStringLiteral("123420240131.txt");
    EXPECT_EQ(readFile(m_ftp.root() + u'/' + name), expected(name));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
    // A successful close moves the business day on to the day passed to posClosedDay.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
}

TEST_F(DaningTest, DayCloseRepeatsWhileTheUploadFails)
{
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE OCHECK SET OPDate = '2024-02-01' WHERE OPDate IS NULL")));
    // With the server stopped, the upload fails, BillClose returns false and opDate stays on the
    // 31st, so the same day is closed again on the next attempt.
    m_ftp.stop();
    EXPECT_FALSE(service().BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
    EXPECT_TRUE(programLog().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));
}

TEST_F(DaningTest, ResendOfAChosenDay)
{
    // The business day is already the 1st, so the resend rebuilds a past day rather than the
    // running one.
    settings().opDate = QStringLiteral("2024/02/01");
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    const QString name = QStringLiteral("123420240131.txt");
    EXPECT_EQ(readFile(m_ftp.root() + u'/' + name), expected(name));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    // Resending a day without checks fails and reports that day.
    EXPECT_FALSE(service().cmdSendAgain(QDate(2024, 1, 29)));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/29")));
}

} // namespace
} // namespace orl::test
