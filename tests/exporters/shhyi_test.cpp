// Mode SHHYI: the invoice ("A-") and income ("I-") files of a day, the upload of every waiting CSV file, and
// the service's re-send (the day close exports nothing in this mode).
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Shhyi.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// The day's file names are the prefix, the store number and the day as yymmdd, so store SH01 on
// 2024/01/31 gives A-SH01-240131.csv.
const QDate kDay(2024, 1, 31);
const QString kInvoiceFile = QStringLiteral("A-SH01-240131.csv");
const QString kIncomeFile = QStringLiteral("I-SH01-240131.csv");

// The register is the number after the leading letters. Leading zeros drop ("02" gives 2), and an
// id with no digits, or an empty one, gives 0.
TEST(ShhyiValuesTest, RegisterNumberFollowsTheLetterPrefix)
{
    const struct {
        const char* posId;
        qint64 reg;
    } cases[] = {{"POS01", 1}, {"POS12", 12}, {"WS03", 3}, {"02", 2}, {"POS", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(shhyiRegister(QLatin1String(c.posId)), c.reg) << c.posId;
}

// The cases fit net = amount / 1.05 cut toward zero to an integer, with tax = amount − net: 150
// gives 142 and 8, −30 gives −28 and −2. The item tax fits 5% of the amount cut toward zero: 1050
// gives 52, 99 gives 4, 10.5 gives 0.
TEST(ShhyiValuesTest, TaxIsWhatTheIntegerNetLeaves)
{
    const struct {
        const char* amount;
        const char* tax;
        const char* itemTax;
    } cases[] = {
        {"1050", "50", "52"}, {"525", "25", "26"}, {"945", "45", "47"}, {"100", "5", "5"},  {"99", "5", "4"},
        {"0", "0", "0"},      {"-105", "-5", "-5"}, {"-30", "-2", "-1"}, {"10.5", "0.5", "0"}, {"150", "8", "7"},
    };
    for (const auto& c : cases) {
        const Money amount = Money::parse(QString::fromLatin1(c.amount));
        EXPECT_EQ(shhyiTax(amount).plain(), QLatin1String(c.tax)) << c.amount;
        EXPECT_EQ(shhyiItemTax(amount).plain(), QLatin1String(c.itemTax)) << c.amount;
    }
}

class ShhyiTest : public ExporterTest {
protected:
    // Each test gets the fixture day, a local FTP server and an open business day of 2024/02/01.
    // The send folder is cleared so uploads land in the server root, which onServer reads.
    void SetUp() override
    {
        setUpWorld(QStringLiteral("shhyi/shhyi.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        m_driver = std::make_unique<ServiceDriver>(programDir());
        Settings& s = settings();
        s.workMode = QStringLiteral("SHHYI");
        s.opDate = QStringLiteral("2024/02/01");
        s.storeNo = QStringLiteral("SH01");
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_ftp.start()) << m_ftp.error().toStdString();
        s.ftpHost = m_ftp.host();
        s.ftpUser = m_ftp.user();
        s.ftpPwd = m_ftp.password();
        s.ftpSendDir.clear();
    }
    void TearDown() override
    {
        // The driver is released first, before the base tear-down runs.
        m_driver.reset();
        ExporterTest::TearDown();
    }

    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/shhyi/") + name);
    }
    QString inBackup(const QString& name) const { return backupDir() + u'/' + name; }
    QString inLog(const QString& name) const { return backupDir() + QStringLiteral("/LOG/") + name; }
    QString onServer(const QString& name) const { return m_ftp.root() + u'/' + name; }
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    FtpServer m_ftp;
    std::unique_ptr<ServiceDriver> m_driver;
};

// The waiting CSV from the day before goes out with this run and moves to LOG. notes.txt is not a
// CSV, so it stays in the backup folder and never reaches the server.
TEST_F(ShhyiTest, DayFilesToTheByteAndEveryWaitingCsvSent)
{
    // Left by an earlier failed upload: sent with this run. Other files stay where they are.
    writeFile(inBackup(QStringLiteral("I-SH01-240130.csv")), "earlier\r\n");
    writeFile(inBackup(QStringLiteral("notes.txt")), "keep");
    ASSERT_EQ(SendDataBySHHYI(context(), kDay), ExportResult::Delivered)
        << errorLog().toStdString() << programLog().toStdString();

    // Each day file must be byte-equal on the server and in LOG, and gone from the backup folder.
    for (const QString& name : {kInvoiceFile, kIncomeFile}) {
        const QByteArray want = expected(name);
        ASSERT_FALSE(want.isEmpty()) << name.toStdString();
        EXPECT_EQ(readFile(onServer(name)), want) << name.toStdString();
        EXPECT_EQ(readFile(inLog(name)), want) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(inBackup(name))) << name.toStdString();
    }
    EXPECT_EQ(readFile(onServer(QStringLiteral("I-SH01-240130.csv"))), QByteArray("earlier\r\n"));
    EXPECT_TRUE(QFileInfo::exists(inLog(QStringLiteral("I-SH01-240130.csv"))));
    EXPECT_TRUE(QFileInfo::exists(inBackup(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(errorLog().isEmpty());
}

// A check invoiced at two registers counts its discount in each of them, once per register however many of its
// invoices a register issued.
TEST_F(ShhyiTest, CheckInvoicedAtTwoRegistersCountsItsDiscountInBoth)
{
    // A second, zero-amount invoice of check 2401310001 at POS02. The income file's discount line
    // then rises from 20 to 30.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, POSID, "
                                         "Remark) VALUES ('2024-01-31', '2401310001', 'AC00000020', '', 0, '', "
                                         "'POS02', '現收')")));
    ASSERT_EQ(SendDataBySHHYI(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    QByteArray want = expected(kIncomeFile);
    const QByteArray before = "discount,20,,,";
    ASSERT_TRUE(want.contains(before));
    want.replace(before, "discount,30,,,");
    EXPECT_EQ(readFile(inLog(kIncomeFile)), want);
}

TEST_F(ShhyiTest, DayWithoutInvoicesStillSendsBothFiles)
{
    ASSERT_EQ(SendDataBySHHYI(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
    EXPECT_EQ(readFile(onServer(QStringLiteral("A-SH01-240129.csv"))), QByteArray());
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("A-SH01-240129.csv"))));
    EXPECT_EQ(readFile(onServer(QStringLiteral("I-SH01-240129.csv"))), QByteArray("\r\n"));
}

TEST_F(ShhyiTest, MissingBackupDirIsCreated)
{
    // A backup folder that does not exist yet is created, together with its LOG subfolder.
    settings().backupDir = programDir() + QStringLiteral("/new/dir");
    ASSERT_EQ(SendDataBySHHYI(context(), kDay), ExportResult::Delivered);
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/new/dir/LOG/") + kIncomeFile), expected(kIncomeFile));
}

TEST_F(ShhyiTest, FailedUploadsAreLoggedAndTheFilesWait)
{
    // With the server down the run still delivers, since the files were written. Each failure is
    // reported in the grid and the program log, and leaves one log row whose remark is the local
    // path, invoice file first.
    m_ftp.stop();
    // the files were written; the next run sends them
    ASSERT_EQ(SendDataBySHHYI(context(), kDay), ExportResult::Delivered);
    QStringList remarks;
    for (const QString& name : {kInvoiceFile, kIncomeFile}) {
        EXPECT_EQ(readFile(inBackup(name)), expected(name));
        const QString text = QStringLiteral("傳送檔案失敗，檔名:") + name;
        EXPECT_TRUE(gridMessages().contains(text));
        EXPECT_TRUE(programLog().contains(text));
    }
    auto rs = db().connection().query(
        QStringLiteral("select ProgID, ActionID, Remark from xxAPLOG order by RNo"));
    ASSERT_TRUE(rs);
    while (rs->next()) {
        EXPECT_EQ(rs->text(QStringLiteral("ProgID")), QStringLiteral("Orlune"));
        EXPECT_EQ(rs->text(QStringLiteral("ActionID")), QStringLiteral("傳送檔案"));
        remarks << rs->text(QStringLiteral("Remark"));
    }
    EXPECT_EQ(remarks, (QStringList{inBackup(kInvoiceFile), inBackup(kIncomeFile)}));
}

TEST_F(ShhyiTest, StoreCodeThatLeavesTheFolderIsRefused)
{
    // ".." is refused as part of a file name: the message names the parameter and no file is
    // written.
    settings().storeNo = QStringLiteral("..");
    EXPECT_NE(SendDataBySHHYI(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("參數不能用於檔名(StoreNo):..")));
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ShhyiTest, FailingStatementIsAnError)
{
    // Without ORDERI a statement fails. The error is logged under the exporter's name and no STOR
    // command reaches the server.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE ORDERI")));
    EXPECT_NE(SendDataBySHHYI(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("SendDataBySHHYI")));
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
}

TEST_F(ShhyiTest, ResendOfAnEarlierDayButNotOfTheCurrentOne)
{
    // Resending the earlier day uploads its income file again and tells the operator the day. The
    // current business day set in SetUp returns true but writes and sends nothing.
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    EXPECT_EQ(readFile(onServer(kIncomeFile)), expected(kIncomeFile));
    EXPECT_TRUE(m_driver->op.texts().contains(QStringLiteral("資料重轉OK,營業日:2024/01/31")));

    // The current business day exports nothing.
    EXPECT_TRUE(service().cmdSendAgain(QDate(2024, 2, 1)));
    EXPECT_FALSE(QFileInfo::exists(inBackup(QStringLiteral("A-SH01-240201.csv"))));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("A-SH01-240201.csv"))));
}

TEST_F(ShhyiTest, DayCloseCompletesWithoutExport)
{
    settings().opDate = QStringLiteral("2024/01/31");
    // The POS closes 2024/01/31 and opens 2024/02/01. BillClose moves opDate on, yet no file is
    // written and the server never sees a login.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString();
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(m_ftp.received(QStringLiteral("USER")));
}

} // namespace
} // namespace orl::test
