// Mode THY: the four tab-separated day files to the byte, the completion message, the copy into the ERP
// folder, the code-table gaps that are only logged, the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Thy.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// The business day whose fixture rows and reference files these tests use. thyName embeds the same
// date as text, so the two must change together.
const QDate kDay(2024, 1, 31);

// Day-file name for kDay: thyName("T") gives "T20240131.txt", and thyName("T", "-1.txt") gives
// "T20240131-1.txt", the rotated name checked after the day close. Tests of other days build their
// names themselves.
QString thyName(const QString& prefix, const QString& suffix = QStringLiteral(".txt"))
{
    return prefix + QStringLiteral("20240131") + suffix;
}

TEST(ThyBillTimeTest, SixCharactersWithoutColons)
{
    // Colons are dropped, then the digits are padded with zeros or cut to six. "9:5" becomes "95",
    // then "950000". "1:23:45:6" has seven digits and is cut to "123456". Empty input gives
    // "000000".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"09:05", "090500"}, {"12:34:56", "123456"}, {"", "000000"},
                 {"9:5", "950000"},  {"12345678", "123456"}, {"1:23:45:6", "123456"}};
    for (const auto& c : cases)
        EXPECT_EQ(thyBillTime(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

class ThyTest : public ExporterTest {
protected:
    void SetUp() override
    {
        // setUpWorld can skip the test or fail fatally; returning then leaves the driver unset and
        // the settings untouched.
        setUpWorld(QStringLiteral("thy/thy.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        // m_driver records what the operator is shown; op.texts() is compared to the completion
        // message after each run.
        m_driver = std::make_unique<ServiceDriver>(programDir());
        Settings& s = settings();
        s.workMode = QStringLiteral("THY");
        s.opDate = QStringLiteral("2024/01/31");
        s.storeNo = QStringLiteral("THY1");
        s.cashPayType = QStringLiteral("CSH");
        // The ERP folder must exist before the run; with no such folder the export only logs it
        // and copies nothing (see EmptySettingsTakeTheirDefaults).
        ASSERT_TRUE(QDir(programDir()).mkpath(QStringLiteral("erp")));
        s.secondDir = erpDir();
    }
    void TearDown() override
    {
        // Released before the base teardown, the reverse of the order SetUp created them in.
        m_driver.reset();
        ExporterTest::TearDown();
    }

    QString erpDir() const { return programDir() + QStringLiteral("/erp"); }
    // Reference files sit under data/thy with the same names the export writes.
    static QByteArray expected(const QString& prefix)
    {
        return readFile(testRoot() + QStringLiteral("/data/thy/") + thyName(prefix));
    }
    void expectDayFiles(const QString& dir, const QString& context)
    {
        for (const QString& prefix : thyFilePrefixes()) {
            const QByteArray want = expected(prefix);
            // Stops on an empty reference, so an empty or absent output can never match it and
            // pass.
            ASSERT_FALSE(want.isEmpty()) << prefix.toStdString();
            EXPECT_EQ(readFile(dir + u'/' + thyName(prefix)), want)
                << context.toStdString() << " " << prefix.toStdString();
        }
    }

    std::unique_ptr<ServiceDriver> m_driver;
};

TEST_F(ThyTest, DayFilesToTheByteAndCopiedToTheErpFolder)
{
    // Older copies in the ERP folder are replaced.
    {
        // A stale T file is planted in the ERP folder; the later byte comparison there proves the
        // export overwrote it.
        QFile f(erpDir() + u'/' + thyName(QStringLiteral("T")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older\r\n");
    }
    ASSERT_EQ(SendDataByTHY(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("BackupDir"));
    expectDayFiles(erpDir(), QStringLiteral("ERP folder"));
    // Exactly one message, the completion text, is shown to the operator.
    EXPECT_EQ(m_driver->op.texts(), QStringList{QStringLiteral("轉檔完成")});

    // Code-table gaps are logged and replaced by defaults.
    const QString log = programLog();
    // Each code-table gap in the fixture is only logged; the run still delivers and leaves the
    // error log empty.
    for (const QString& line : {QStringLiteral("在代碼檔內送廚別對應的程式用碼為空值:B"),
                                QStringLiteral("在代碼檔內找不到對應的送廚別:Z9"),
                                QStringLiteral("未設定菜式的產品編號:湯"), QStringLiteral("送廚別是空值:小菜"),
                                QStringLiteral("找不到菜式:小菜")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    // The store number is set, so the default-store message must not appear.
    EXPECT_FALSE(log.contains(QStringLiteral("1401")));
    EXPECT_TRUE(errorLog().isEmpty());
}

// A kitchen type or a dish with more than one row takes the first one: rows added later change nothing.
TEST_F(ThyTest, FirstKitchenAndMenuRowCount)
{
    // Extra rows for an existing kitchen type and dish come after the fixture's rows. The
    // unchanged reference output proves the first row is the one used.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES "
                                         "('KPTYPE', 'K1', '熱炒二', '199')")));
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemName, ItemCode) VALUES (2, '白飯', 'R99')")));
    ASSERT_EQ(SendDataByTHY(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("later duplicates"));
}

TEST_F(ThyTest, EmptySettingsTakeTheirDefaults)
{
    settings().storeNo.clear();
    // With secondDir empty the ERP target falls back to the path in the log message below, which
    // does not exist here.
    settings().secondDir.clear(); // "X:\": no such folder here
    ASSERT_EQ(SendDataByTHY(context(), kDay), ExportResult::Delivered);
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("對應ERP之店代號為空值,預設為1401")));
    EXPECT_TRUE(log.contains(QStringLiteral("找不到ERP目錄-X:\\")));
    const QByteArray t = readFile(backupDir() + u'/' + thyName(QStringLiteral("T")));
    EXPECT_TRUE(t.startsWith("2401310001\t1401\tA1\t5\t")) << t.constData();
    // The whole file equals the reference with only the store field changed from THY1 to the
    // default 1401.
    EXPECT_EQ(expected(QStringLiteral("T")).replace("\tTHY1\t", "\t1401\t"), t);
    // No copy reaches the real ERP folder when secondDir is empty.
    EXPECT_TRUE(QDir(erpDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ThyTest, HeadlessCompletionMessageIsLoggedAndDoesNotWait)
{
    setOperator(nullptr); // the process-wide headless operator
    ASSERT_EQ(SendDataByTHY(context(), kDay), ExportResult::Delivered);
    // Without an operator the message is written to the log with its automatic answer, and the run
    // continues.
    EXPECT_TRUE(programLog().contains(QStringLiteral("訊息視窗: 轉檔完成 -> 確定")));
    expectDayFiles(erpDir(), QStringLiteral("headless"));
}

TEST_F(ThyTest, DayWithoutChecksWritesEmptyFiles)
{
    // A date with no checks in the fixture still yields all four files, empty, in both folders.
    ASSERT_EQ(SendDataByTHY(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
    for (const QString& prefix : thyFilePrefixes()) {
        const QString name = prefix + QStringLiteral("20240129.txt");
        EXPECT_TRUE(QFileInfo::exists(backupDir() + u'/' + name)) << name.toStdString();
        EXPECT_EQ(readFile(backupDir() + u'/' + name), QByteArray()) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(erpDir() + u'/' + name)) << name.toStdString();
    }
}

TEST_F(ThyTest, FailingStatementCopiesNothing)
{
    // Dropping INVOICE makes one of the export's statements fail.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE INVOICE")));
    EXPECT_NE(SendDataByTHY(context(), kDay), ExportResult::Delivered);
    // The error entry carries the exporter's name in parentheses.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByTHY)")));
    EXPECT_FALSE(m_driver->op.texts().contains(QStringLiteral("轉檔完成")));
    EXPECT_TRUE(QDir(erpDir()).entryList(QDir::Files).isEmpty());
    // Nothing of the failed run is left: the next run writes the day whole.
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + thyName(QStringLiteral("T"))));
}

TEST_F(ThyTest, DayCloseRotatesAndResendRegenerates)
{
    const QString earlier = backupDir() + u'/' + thyName(QStringLiteral("T"));
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    // The POS closes 2024/01/31 and opens 2024/02/01. BillClose then exports the closed day and
    // moves opDate forward.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("day close"));
    expectDayFiles(erpDir(), QStringLiteral("day close, ERP folder"));
    EXPECT_EQ(readFile(backupDir() + u'/' + thyName(QStringLiteral("T"), QStringLiteral("-1.txt"))),
              QByteArray("earlier\r\n"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(m_driver->op.texts().contains(QStringLiteral("轉檔完成")));

    // The ERP copies and the log are cleared, so the files and the grid message checked next can
    // only come from the re-send.
    for (const QString& prefix : thyFilePrefixes())
        QFile::remove(erpDir() + u'/' + thyName(prefix));
    logModel().clear();
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("re-send"));
    expectDayFiles(erpDir(), QStringLiteral("re-send, ERP folder"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
}

// Untaxed part and tax of an invoice are exact: 132.30 splits into 126 and 6.3 (never 6.30000000000001).
TEST_F(ThyTest, InvoiceTaxIsExact)
{
    // 132.30 is 126 untaxed plus 6.3 tax, since 126 × 0.05 = 6.3. The output must print these
    // decimals exactly.
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE INVOICE SET InvAmt = 132.30 WHERE InvNo = 'AB00000002'")));
    ASSERT_EQ(SendDataByTHY(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray v = readFile(backupDir() + u'/' + thyName(QStringLiteral("V")));
    // The fields are tab-separated: invoice number, then the number after it, then untaxed amount,
    // tax and zero.
    EXPECT_TRUE(v.contains("\tAB00000002\t12345678\t126\t6.3\t0\t")) << v.constData();
}

} // namespace
} // namespace orl::test
