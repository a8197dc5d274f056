// Mode OD: the sales and payment files of a day, the settings check, the upload into LOG, the day close and the
// re-send with its second date picker.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "core/UserStore.h"
#include "exporters/Od.h"
#include "support/FtpServer.h"

#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);
// Names built from store S001, the terminal part 07 and the day; the payment file adds _FK.
const QString kSales = QStringLiteral("S001_07_20240131.txt");
const QString kPay = QStringLiteral("S001_07_20240131_FK.txt");

class OdTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("od/od.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        // Made after setUpWorld so the driver gets a prepared program folder; tests read dialog
        // texts from its op member and queue picker dates there.
        m_driver = std::make_unique<ServiceDriver>(programDir());
        posParams().terminalId = QStringLiteral("POS07");
        Settings& s = settings();
        s.workMode = QStringLiteral("OD");
        s.opDate = QStringLiteral("2024/01/31");
        s.storeNo = QStringLiteral("S001");
        s.itemNo = QStringLiteral("大碼A");
        s.notSendFile = false;
        // Each test gets its own FTP server; its host and credentials go into the settings so the
        // exporter logs in there.
        ASSERT_TRUE(m_ftp.start()) << m_ftp.error().toStdString();
        s.ftpHost = m_ftp.host();
        s.ftpUser = m_ftp.user();
        s.ftpPwd = m_ftp.password();
        s.ftpSendDir = QStringLiteral("in");
        // Creates the upload folder on the server; FailedUploadLeavesTheFilesForTheNextRun points
        // at a folder that is never made.
        m_ftp.makeDir(QStringLiteral("in"));
    }
    void TearDown() override
    {
        // The driver is released before the base teardown runs, while m_ftp, a member, is
        // destroyed only after TearDown returns.
        m_driver.reset();
        ExporterTest::TearDown();
    }

    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/od/") + name);
    }
    // Where the files are built, where delivered files are moved, and where the server stores
    // them.
    QString inProgram(const QString& name) const { return programDir() + u'/' + name; }
    QString inLog(const QString& name) const { return programDir() + QStringLiteral("/LOG/") + name; }
    QString onServer(const QString& name) const { return m_ftp.root() + QStringLiteral("/in/") + name; }

    // Delivered means identical bytes on the server and in LOG, with no copy left in the program
    // folder.
    void expectDelivered()
    {
        for (const QString& name : {kSales, kPay}) {
            const QByteArray want = expected(name);
            ASSERT_FALSE(want.isEmpty()) << name.toStdString();
            EXPECT_EQ(readFile(onServer(name)), want) << name.toStdString();
            EXPECT_EQ(readFile(inLog(name)), want) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(inProgram(name))) << name.toStdString();
        }
    }

    FtpServer m_ftp;
    std::unique_ptr<ServiceDriver> m_driver;
};

TEST_F(OdTest, DayFilesToTheByteSentAndMovedIntoLog)
{
    // An older copy in LOG is replaced.
    ASSERT_TRUE(QDir(programDir()).mkpath(QStringLiteral("LOG")));
    {
        QFile f(inLog(kSales));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered)
        << errorLog().toStdString() << programLog().toStdString();
    expectDelivered();

    const QStringList grid = gridMessages();
    ASSERT_FALSE(grid.isEmpty());
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    // A check with a negative total is sent too, reported with its minus sign.
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310012 金額:150")));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310017 金額:-30")));
    EXPECT_FALSE(grid.contains(QStringLiteral("轉出帳單號: 2401310015 金額:70"))); // no BillTime
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(OdTest, UnsetTerminalIsWs01)
{
    // With no terminal id the terminal part becomes 01, both in the file names and as the second
    // field of the first sales line.
    posParams().terminalId = QString();
    // Keeping the files local lets the test read them from the program folder.
    settings().notSendFile = true;
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered);
    const QByteArray sales = readFile(inProgram(QStringLiteral("S001_01_20240131.txt")));
    EXPECT_TRUE(sales.startsWith("S001\t01\t")) << sales.constData();
    EXPECT_TRUE(QFileInfo::exists(inProgram(QStringLiteral("S001_01_20240131_FK.txt"))));
}

TEST_F(OdTest, NotSendFileKeepsTheFilesInTheProgramFolder)
{
    settings().notSendFile = true;
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered);
    for (const QString& name : {kSales, kPay}) {
        EXPECT_EQ(readFile(inProgram(name)), expected(name));
        EXPECT_FALSE(QFileInfo::exists(onServer(name)));
    }
    // No USER command reached the server, so the exporter never tried to log in.
    EXPECT_FALSE(m_ftp.received(QStringLiteral("USER")));
}

TEST_F(OdTest, FailedUploadLeavesTheFilesForTheNextRun)
{
    settings().ftpSendDir = QStringLiteral("missing");
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered); // every check was written
    // Each file stays in the program folder with the golden bytes, and its failure is reported
    // both on the grid and in the log.
    for (const QString& name : {kSales, kPay}) {
        EXPECT_EQ(readFile(inProgram(name)), expected(name));
        const QString text = QStringLiteral("傳送檔案失敗，檔名:") + name;
        EXPECT_TRUE(gridMessages().contains(text));
        EXPECT_TRUE(programLog().contains(text));
    }
    // The next run rebuilds and sends them.
    settings().ftpSendDir = QStringLiteral("in");
    // The same day run again with the right folder rebuilds the files, sends them and moves them
    // into LOG.
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered);
    expectDelivered();
}

// Pay types that cannot be read stop the day before a file is written: no sale goes out with made-up media codes.
TEST_F(OdTest, UnreadablePayTypesStopTheDayBeforeAnyFile)
{
    // Renaming the column makes the pay type query fail; the day must end Failed with no file
    // written and nothing stored on the server.
    ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE xxCODE RENAME COLUMN ProgCode TO ProgCode2")));
    EXPECT_EQ(SendDataByOD(context(), kDay), ExportResult::Failed);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByOD)")));
    for (const QString& name : {kSales, kPay})
        EXPECT_FALSE(QFileInfo::exists(inProgram(name))) << name.toStdString();
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));

    // Restoring the column lets the same day go through, so the failed run left nothing in the
    // way.
    ASSERT_TRUE(db().exec(QStringLiteral("ALTER TABLE xxCODE RENAME COLUMN ProgCode2 TO ProgCode")));
    ASSERT_EQ(SendDataByOD(context(), kDay), ExportResult::Delivered);
    expectDelivered();
}

TEST_F(OdTest, DayWithoutChecksWritesNothing)
{
    // A day without checks still counts as Delivered here, yet no file is written and nothing is
    // uploaded.
    EXPECT_EQ(SendDataByOD(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
    EXPECT_FALSE(QFileInfo::exists(inProgram(QStringLiteral("S001_07_20240129.txt"))));
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(OdTest, IncompleteSettingsStopBeforeAnyFile)
{
    // Each case names the ini key, points at the setting that holds it and gives the report
    // expected when that setting is empty.
    const struct {
        const char* key;
        QString Settings::*field;
        QString report;
    } cases[] = {
        {"FTPHost", &Settings::ftpHost, QStringLiteral("FTP的IP位址未設定")},
        {"FTPUser", &Settings::ftpUser, QStringLiteral("FTP的帳號未設定")},
        {"FTPPwd", &Settings::ftpPwd, QStringLiteral("FTP的登入密碼未設定")},
        {"StoreNo", &Settings::storeNo, QStringLiteral("商店代號未設定")},
        {"ItemNo", &Settings::itemNo, QStringLiteral("商品大碼未設定")},
    };
    for (const auto& c : cases) {
        // The copy restores every setting after the case, so exactly one required setting is
        // missing at a time.
        const Settings saved = settings();
        (settings().*c.field).clear();
        logModel().clear();
        EXPECT_NE(SendDataByOD(context(), kDay), ExportResult::Delivered) << c.key;
        // The log line joins the report, ",Orlune.ini->" and the key, so the FTPHost case expects
        // its report followed by ",Orlune.ini->FTPHost".
        EXPECT_TRUE(programLog().contains(c.report + QStringLiteral(",Orlune.ini->") + QLatin1String(c.key))) << c.key;
        EXPECT_TRUE(gridMessages().contains(QStringLiteral("相關參數未設定完全，本程式無法傳送資料"))) << c.key;
        EXPECT_FALSE(QFileInfo::exists(inProgram(kSales))) << c.key;
        settings() = saved;
    }
    EXPECT_FALSE(m_ftp.received(QStringLiteral("USER")));
}

TEST_F(OdTest, CheckODParamAsksOncePerMissingKeyWithDialogs)
{
    settings().ftpPwd.clear();
    // A value of blanks only counts as missing, just like an empty one.
    settings().itemNo = QStringLiteral("  ");
    EXPECT_FALSE(CheckODParam(true));
    // One dialog per missing key, in this order, each text being the report, a CR LF and the ini
    // key.
    EXPECT_EQ(m_driver->op.texts(),
              (QStringList{QStringLiteral("FTP的登入密碼未設定\r\nOrlune.ini->FTPPwd"),
                           QStringLiteral("商品大碼未設定\r\nOrlune.ini->ItemNo")}));
    EXPECT_TRUE(gridMessages().isEmpty()); // the dialogs are the report
    EXPECT_FALSE(programLog().contains(QStringLiteral("未設定")));

    settings().ftpPwd = QStringLiteral("pw");
    settings().itemNo = QStringLiteral("I");
    // Clearing the recorded dialogs makes texts() reflect only the calls below.
    m_driver->op.asked.clear();
    EXPECT_TRUE(CheckODParam(true));
    // With every setting present the check passes whether dialogs are asked for or not.
    EXPECT_TRUE(CheckODParam(false));
    EXPECT_TRUE(m_driver->op.texts().isEmpty());
}

TEST_F(OdTest, TerminalThatLeavesTheFolderIsRefused)
{
    // The terminal id goes into the file names; one with a slash and a dot is refused with a
    // message before anything is uploaded.
    posParams().terminalId = QStringLiteral("W/.");
    EXPECT_NE(SendDataByOD(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("參數不能用於檔名(POSID):/.")));
    EXPECT_FALSE(m_ftp.received(QStringLiteral("STOR")));
}

TEST_F(OdTest, DayCloseSendsTheClosedDay)
{
    // Closes 2024/01/31 on the POS with 2024/02/01 next; BillClose must send the closed day and
    // move opDate on.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    expectDelivered();
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
}

TEST_F(OdTest, ResendTakesTheDayOfTheSecondPicker)
{
    // opDate is already the next day, as after a day close.
    settings().opDate = QStringLiteral("2024/02/01");
    m_driver->op.dates.push_back(kDay); // the second picker replaces the first day
    // The 30th passed here is replaced by the 31st queued above, so only the 31st's files reach
    // the server.
    ASSERT_TRUE(service().cmdSendAgain(QDate(2024, 1, 30))) << errorLog().toStdString();
    expectDelivered();
    // The success message goes to a dialog through the driver rather than only to the grid.
    EXPECT_TRUE(m_driver->op.texts().contains(QStringLiteral("資料重轉OK,營業日:2024/01/31")));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("S001_07_20240130.txt"))));

    // Cancelling the second picker sends nothing.
    m_driver->op.dates.push_back(std::nullopt);
    // With the second picker cancelled the re-send returns false, and the 30th still never reaches
    // the server.
    EXPECT_FALSE(service().cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("S001_07_20240130.txt"))));
}

} // namespace
} // namespace orl::test
