// Mode WNPOS: the CSV of a day's checks named by the time of the run, its FTP delivery and move into LOG, files
// left behind by a failed upload, the settings report, the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Wnpos.h"
#include "support/FaultMounts.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);
const QString kName = QStringLiteral("JXSale_A01_20240201060000.txt");

TEST(WnposSerialTest, RestAfterTheSixthCharacter)
{
    const struct {
        const char* checkNo;
        qint64 serial;
    } cases[] = {
        {"240131P0012", 12}, {"240131-0012", 12}, {"2401310012", 12}, {"240131PX0034", 34},
        {"240131", 0},       {"24013", 0},        {"240131A12", 0},   {"2401310045X", 45},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wnposSerial(QLatin1String(c.checkNo)), c.serial) << c.checkNo;
}

class WnposTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("wnpos/wnpos.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        m_driver = std::make_unique<ServiceDriver>(programDir());
        m_driver->clock.current = QDateTime(QDate(2024, 2, 1), QTime(6, 0, 0));
        Settings& s = settings();
        s.workMode = QStringLiteral("WNPOS");
        s.opDate = QStringLiteral("2024/01/31");
        s.storeNo = QStringLiteral("A01");
        s.posId = QStringLiteral("02");
        s.itemNo = QStringLiteral("ITEM9");
        s.cashPayTypeStored = QStringLiteral("CA");
        ASSERT_TRUE(m_ftp.start()) << m_ftp.error().toStdString();
        s.ftpHost = m_ftp.host();
        s.ftpUser = m_ftp.user();
        s.ftpPwd = m_ftp.password();
        m_ftp.makeDir(QStringLiteral("in"));
        s.ftpSendDir = QStringLiteral("in");
    }
    void TearDown() override
    {
        m_driver.reset();
        ExporterTest::TearDown();
    }

    static QByteArray expected() { return readFile(testRoot() + QStringLiteral("/data/wnpos/") + kName); }
    QString onServer(const QString& name = kName) const { return m_ftp.root() + QStringLiteral("/in/") + name; }
    QString inLog(const QString& name = kName) const { return backupDir() + QStringLiteral("/LOG/") + name; }

    FtpServer m_ftp;
    std::unique_ptr<ServiceDriver> m_driver;
};

TEST_F(WnposTest, DayIsWrittenSentAndMovedIntoLog)
{
    ASSERT_EQ(SendDataByMNPOS(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    EXPECT_EQ(readFile(onServer()), expected());
    EXPECT_EQ(readFile(inLog()), expected());
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kName));

    const QStringList grid = gridMessages();
    ASSERT_EQ(grid.size(), 1 + 5) << grid.join(u'|').toStdString();
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    EXPECT_EQ(grid.at(1), QStringLiteral("轉出帳單號: 240131-0013 金額:500"));
    EXPECT_EQ(grid.at(3), QStringLiteral("轉出帳單號: 2401310006 金額:12.5"));
    // Pay type 3 has no program code: reported, and written as 999.
    EXPECT_TRUE(programLog().contains(QStringLiteral("付款別-悠遊卡(3)未設定付款代碼的程式用碼")));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(WnposTest, FailedUploadKeepsTheFileForTheNextRun)
{
    settings().ftpHost = QStringLiteral("127.0.0.1:") + QString::number(closedPort());
    // the file was written: the upload does not decide the result
    EXPECT_EQ(SendDataByMNPOS(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(backupDir() + u'/' + kName), expected());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("傳送檔案失敗，檔名:") + kName));
    EXPECT_TRUE(programLog().contains(QStringLiteral("傳送檔案失敗，檔名:") + kName));

    // The next run, a minute later, sends its own file and the one left behind.
    settings().ftpHost = m_ftp.host();
    m_driver->clock.current = m_driver->clock.current.addSecs(60);
    const QString next = QStringLiteral("JXSale_A01_20240201060100.txt");
    ASSERT_EQ(SendDataByMNPOS(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(onServer()), expected());
    EXPECT_EQ(readFile(onServer(next)), expected());
    EXPECT_TRUE(QFileInfo::exists(inLog()));
    EXPECT_TRUE(QFileInfo::exists(inLog(next)));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kName));
}

TEST_F(WnposTest, DayWithoutChecksWritesNoFile)
{
    EXPECT_EQ(SendDataByMNPOS(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kName));
    EXPECT_FALSE(QFileInfo::exists(inLog()));
    EXPECT_TRUE(m_ftp.commands().filter(QStringLiteral("STOR")).isEmpty());
}

TEST_F(WnposTest, EmptySettingsAreReportedAndTheRunGoesOn)
{
    Settings& s = settings();
    s.storeNo.clear();
    s.posId.clear();
    s.itemNo.clear();
    s.cashPayTypeStored.clear();
    s.ftpSendDir.clear();
    s.backupDir = programDir() + QStringLiteral("/missing"); // not a folder: the program folder is used
    ASSERT_EQ(SendDataByMNPOS(context(), kDay), ExportResult::Delivered);
    const QString log = programLog();
    const QStringList expectedOrder = {
        QStringLiteral("FTP的上傳目錄未設定,Orlune.ini->FTPSendDir"), QStringLiteral("商店代號未設定,Orlune.ini->StoreNo"),
        QStringLiteral("商品大碼未設定,Orlune.ini->ItemNo"), QStringLiteral("現金付款代碼未設定,Orlune.ini->CashPayType"),
        QStringLiteral("收銀機代碼未設定,Orlune.ini->POSID")};
    qsizetype at = 0;
    for (const QString& line : expectedOrder) {
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GT(found, -1) << line.toStdString();
        at = found < 0 ? at : found;
    }
    EXPECT_FALSE(log.contains(QStringLiteral("FTP的IP位址未設定")));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("相關參數未設定完全，本程式無法傳送資料")));

    // Written with empty fields, sent into the login folder, moved into the program folder's LOG.
    const QString name = QStringLiteral("JXSale__20240201060000.txt");
    const QByteArray sent = readFile(m_ftp.root() + u'/' + name);
    EXPECT_TRUE(sent.startsWith(",,13,,")) << sent.constData();
    EXPECT_TRUE(sent.contains(",1.00,500.00,,2024-01-31 11:30:00\r\n"));
    EXPECT_TRUE(sent.contains(",500.00,11,2024-01-31 21:05:09\r\n")); // pay type 2 keeps its code
    EXPECT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/LOG/") + name));
}

TEST_F(WnposTest, StoreCodeThatLeavesTheFolderIsRefused)
{
    for (const QString& store : {QStringLiteral("../A01"), QStringLiteral("A/01"), QStringLiteral("A\\01")}) {
        logModel().clear();
        settings().storeNo = store;
        EXPECT_NE(SendDataByMNPOS(context(), kDay), ExportResult::Delivered) << store.toStdString();
        EXPECT_TRUE(gridMessages().contains(QStringLiteral("參數不能用於檔名(StoreNo):") + store));
    }
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(programDir()).entryList({QStringLiteral("JXSale*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(m_ftp.commands().filter(QStringLiteral("STOR")).isEmpty());
}

TEST_F(WnposTest, FailingStatementIsReported)
{
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE OCHECK")));
    EXPECT_NE(SendDataByMNPOS(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByMNPOS)")));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kName));
}

TEST_F(WnposTest, DayCloseAndResendGoThroughTheService)
{
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    EXPECT_EQ(readFile(onServer()), expected());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    // The re-send of the same day an hour later writes and sends a file of its own.
    m_driver->clock.current = m_driver->clock.current.addSecs(3600);
    logModel().clear();
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(onServer(QStringLiteral("JXSale_A01_20240201070000.txt"))), expected());
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
}

// The cash code goes out as the settings file holds it: a stored "ca" is written "ca", not "CA".
TEST_F(WnposTest, CashCodeKeepsItsLetterCase)
{
    settings().cashPayTypeStored = QStringLiteral("ca");
    ASSERT_EQ(SendDataByMNPOS(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray sent = readFile(onServer());
    EXPECT_EQ(sent, QByteArray(expected()).replace(",CA,", ",ca,"));
    EXPECT_TRUE(sent.contains(",ca,"));
}

// A write error (full disk) sends nothing: no torn file at once, no empty file at each retry of the day close; the
// close is kept and goes through once there is room, with one whole file.
TEST_F(WnposTest, WriteErrorSendsNothingAndTheDayCloseIsRepeated)
{
    SmallDisk disk;
    if (!disk.mount(backupDir(), 256))
        ORL_MISSING(disk.error().toStdString());
    ASSERT_TRUE(disk.fill(0));
    EXPECT_NE(SendDataByMNPOS(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法寫入檔案")));

    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    for (int retry = 0; retry < 2; ++retry)
        EXPECT_FALSE(service().BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
    EXPECT_TRUE(m_ftp.commands().filter(QStringLiteral("STOR")).isEmpty());
    disk.release();
    EXPECT_TRUE(QDir(backupDir()).entryList({QStringLiteral("JXSale*"), QStringLiteral("~*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());

    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(readFile(onServer()), expected());
    EXPECT_EQ(m_ftp.commands().filter(QStringLiteral("STOR")).size(), 1);
}

} // namespace
} // namespace orl::test
