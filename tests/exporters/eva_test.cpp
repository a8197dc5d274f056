// Mode EVA: payment, item-summary, invoice and check files of a day, per-cycle and whole-day runs, the day close
// and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Eva.h"
#include "exporters/TaxSplit.h"
#include "posdb/PosDb.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// The business day every fixture row, file name and expected file under data/eva/day is keyed to;
// other dates appear only where a test needs another day.
const QDate kDay(2024, 1, 31);

// Builds prefix + yyyyMMdd + suffix: "PAY" gives "PAY20240131.txt", and the suffix "-1.txt" gives
// the set-aside name "PAY20240131-1.txt".
QString evaName(const QString& prefix, const QString& suffix = QStringLiteral(".txt"))
{
    return prefix + kDay.toString(QStringLiteral("yyyyMMdd")) + suffix;
}

TEST(TaxSplitTest, ItemAmountsRoundHalvesToEven)
{
    const struct {
        const char* amount;
        qint64 net;
    } cases[] = {
        {"105", 100}, {"100", 95},    {"2.625", 2},  {"7.875", 8}, {"0", 0},     {"21", 20},
        {"1", 1},     {"-100", -95},  {"-2.625", -2}, {"400", 381}, {"200", 190}, {"10.5", 10},
    };
    // The amount is streamed into each expectation so that a failing row names its input.
    for (const auto& c : cases)
        EXPECT_EQ(netOfTaxHalfEven(Money::parse(QString::fromLatin1(c.amount))), c.net) << c.amount;
}

// The expected taxes match amount − amount / 1.05 with the fraction cut toward zero: 600 gives
// 28.57, so 28; 20.99 gives 0.9995, so 0; and -20 gives -0.95, so 0 rather than -1.
TEST(TaxSplitTest, InvoiceTaxIsTheIntegerPart)
{
    const struct {
        const char* amount;
        qint64 tax;
    } cases[] = {{"105", 5}, {"21", 1}, {"20.99", 0}, {"210", 10}, {"600", 28}, {"0", 0}, {"-105", -5}, {"-20", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(invoiceTaxPart(Money::parse(QString::fromLatin1(c.amount))), c.tax) << c.amount;
}

// Each test starts from the eva.sql world in mode EVA with both check times empty, so every test
// chooses its own cycle window.
class EvaTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("eva/eva.sql"));
        // setUpWorld may skip or fail fatally, and the settings below must not be touched in a
        // world that was never set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        Settings& s = settings();
        s.workMode = QStringLiteral("EVA");
        s.opDate = QStringLiteral("2024/01/31");
        s.lastCheckTime.clear();
        s.checkTime.clear();
        // The POS business day is kept equal to the settings' date; the "business day no date"
        // failure case changes only this copy and runs without a day, so a cycle run takes its
        // business day from here.
        posParams().opDate = QStringLiteral("2024/01/31");
    }

    // Stamps the day's OPDate on every billed check, one with a non-empty BillTime, as a closed
    // day shows it; checks with an empty BillTime keep their OPDate.
    void closeDay()
    {
        ASSERT_TRUE(db().exec(QStringLiteral(
            "UPDATE OCHECK SET OPDate = '2024-01-31' WHERE CheckDate = '2024-01-31' AND BillTime <> ''")));
    }

    // No day is passed, so the export runs as a cycle over [last, now]; only Delivered counts as
    // success.
    bool runWindow(const QString& last, const QString& now)
    {
        settings().lastCheckTime = last;
        settings().checkTime = now;
        return SendDataByEVA(context()) == ExportResult::Delivered;
    }

    // The expected file must not be empty, so a missing fixture cannot pass as an empty export;
    // the ASSERT leaves only this helper, and the calling test goes on.
    void expectDayFiles(const QString& context)
    {
        for (const QString& prefix : evaFilePrefixes()) {
            const QByteArray expected = readFile(testRoot() + QStringLiteral("/data/eva/day/") + evaName(prefix));
            ASSERT_FALSE(expected.isEmpty()) << prefix.toStdString();
            EXPECT_EQ(readFile(backupDir() + u'/' + evaName(prefix)), expected)
                << context.toStdString() << " " << prefix.toStdString();
        }
    }
};

TEST_F(EvaTest, WholeDayRecordsToTheByte)
{
    // The checks get their day stamp before the whole-day run of kDay.
    closeDay();
    ASSERT_EQ(SendDataByEVA(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("whole day"));

    const QStringList grid = gridMessages();
    ASSERT_FALSE(grid.isEmpty());
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310002 金額:1000")));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 24013100000045 金額:30")));
    // The opening message plus five further lines, among them the two bill lines checked above.
    EXPECT_EQ(grid.size(), 1 + 5);
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(EvaTest, CyclesAppendWhatWasCreatedInTheirWindows)
{
    // 2401310007 was created before 10:30 and changed at 23:50: the window is on the creation time.
    EXPECT_TRUE(runWindow(QString(), QStringLiteral("2024/01/31 10:30:00")));
    // The windows join end to start, so together they cover the day up to 23:59 and each run
    // appends to the same day files.
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 10:30:00"), QStringLiteral("2024/01/31 12:30:00")));
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 12:30:00"), QStringLiteral("2024/01/31 23:00:00")));
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 23:00:00"), QStringLiteral("2024/01/31 23:59:00")));
    // The open check and the other day's are left out; the same records as the whole day, check by check.
    const QByteArray pay = readFile(backupDir() + u'/' + evaName(QStringLiteral("PAY")));
    // The first window's records lead the file, in creation order, which is why 2401310007 comes
    // second.
    EXPECT_TRUE(pay.startsWith("2024-01-312401310001  1        10501\r\n2024-01-312401310007  1         2101\r\n"));
    EXPECT_EQ(pay.count("\r\n"), readFile(testRoot() + QStringLiteral("/data/eva/day/") + evaName(QStringLiteral("PAY"))).count("\r\n"));
    for (const QString& prefix : evaFilePrefixes()) {
        QList<QByteArray> got = readFile(backupDir() + u'/' + evaName(prefix)).split('\n');
        QList<QByteArray> want = readFile(testRoot() + QStringLiteral("/data/eva/day/") + evaName(prefix)).split('\n');
        // Cycles append check by check in window order, so only the set of lines is compared; each
        // piece split on LF still ends in CR.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << prefix.toStdString();
    }
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(EvaTest, ServiceCycleExportsAndAdvancesTheLastCheckTime)
{
    ServiceDriver driver(programDir());
    // The service reads the business day from this parameter row.
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/01/31')")));
    // The fake clock's time becomes the end of the service's window and then the new last check
    // time.
    driver.clock.current = QDateTime(kDay, QTime(23, 0));
    service().ServiceWorking();
    EXPECT_TRUE(service().lastJobOk()) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("service cycle"));
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 23:00:00"));

    // The next cycle finds nothing new and appends nothing.
    driver.clock.current = QDateTime(kDay, QTime(23, 5));
    service().ServiceWorking();
    EXPECT_TRUE(service().lastJobOk());
    expectDayFiles(QStringLiteral("second cycle"));
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 23:05:00"));
}

TEST_F(EvaTest, EmptyWindowSucceedsAndLeavesEmptyFiles)
{
    // No check falls between 23:00 and 23:20, yet every file is still created, with zero bytes.
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 23:00:00"), QStringLiteral("2024/01/31 23:20:00")));
    for (const QString& prefix : evaFilePrefixes()) {
        EXPECT_TRUE(QFileInfo::exists(backupDir() + u'/' + evaName(prefix)));
        EXPECT_EQ(readFile(backupDir() + u'/' + evaName(prefix)), QByteArray());
    }
    // A whole day without checks is no failure either.
    EXPECT_EQ(SendDataByEVA(context(), QDate(2024, 1, 29)), ExportResult::Delivered);
}

TEST_F(EvaTest, FailuresAreLoggedSilentlyAndReturnFalse)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::optional<QDate> day;
        QString message;
    };
    // Cases without a day run as a cycle, so the business day and the check time are validated;
    // the others run the whole of kDay.
    const Case cases[] = {
        {"no POS connection", [] { setPosConnection(nullptr); }, kDay, QStringLiteral("資料庫未連線")},
        {"business day no date", [] { posParams().opDate = QStringLiteral("2024/02/30"); }, std::nullopt,
         QStringLiteral("POS營業日不是日期: 2024/02/30")},
        {"no check time", [] { settings().checkTime.clear(); }, std::nullopt,
         QStringLiteral("本次資料傳送時間不是時間")},
        {"no BackupDir", [] { settings().backupDir.clear(); }, kDay, QStringLiteral("資料備份目錄未設定")},
        {"missing folder", [this] { settings().backupDir = programDir() + QStringLiteral("/missing"); }, kDay,
         QStringLiteral("無法開啟檔案")},
    };
    for (const Case& c : cases) {
        // Each arrange step changes shared state, so settings and POS parameters are saved and
        // restored for every case.
        const Settings savedSettings = settings();
        const PosParams savedParams = posParams();
        // A valid check time for every case except the one that clears it.
        settings().checkTime = QStringLiteral("2024/01/31 23:00:00");
        c.arrange();
        EXPECT_NE(SendDataByEVA(context(), c.day), ExportResult::Delivered) << c.what;
        EXPECT_TRUE(errorLog().contains(c.message)) << c.what;
        settings() = savedSettings;
        posParams() = savedParams;
        // The first case drops the POS connection, and this restores it before the next case.
        db().usePosConnection();
    }
}

TEST_F(EvaTest, FailingStatementLeavesNoHalfFile)
{
    closeDay();
    // With the table gone the invoice statement fails partway through the day, after payment lines
    // have already been produced.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE INVOICE")));
    EXPECT_NE(SendDataByEVA(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByEVA)")));
    // The first check's payment records were written before its invoices failed: none of the day's files is left.
    for (const char* prefix : {"PAY", "ORD", "INV", "CHK"})
        EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + evaName(QLatin1String(prefix)))) << prefix;
}

TEST_F(EvaTest, DayCloseRotatesAndRegeneratesTheDay)
{
    ServiceDriver driver(programDir());
    // Puts the POS in the state of a closed day, from 2024/01/31 to 2024/02/01, before the service
    // closes its own day.
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    // What the cycles delivered during the day.
    EXPECT_TRUE(runWindow(QString(), QStringLiteral("2024/01/31 10:30:00")));
    // The daytime PAY file must come back unchanged as the "-1" copy once the day close has
    // rotated it.
    const QByteArray daytimePay = readFile(backupDir() + u'/' + evaName(QStringLiteral("PAY")));
    ASSERT_FALSE(daytimePay.isEmpty());
    closeDay();

    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    expectDayFiles(QStringLiteral("day close"));
    EXPECT_EQ(readFile(backupDir() + u'/' + evaName(QStringLiteral("PAY"), QStringLiteral("-1.txt"))), daytimePay);
    // The day close moves the settings' business day on to the POS's new day.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(programLog().contains(QStringLiteral("日結重新轉出交易資料完成.")));
}

TEST_F(EvaTest, ResendSetsAsideAndRegeneratesAnEarlierDay)
{
    ServiceDriver driver(programDir());
    closeDay();
    // kDay is now an earlier day than the running one, so the re-send regenerates its files.
    settings().opDate = QStringLiteral("2024/02/01");
    const QString old = backupDir() + u'/' + evaName(QStringLiteral("CHK"));
    {
        // The inner scope closes the file, so its bytes are on disk before the service sets it
        // aside.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDayFiles(QStringLiteral("re-send"));
    EXPECT_EQ(readFile(backupDir() + u'/' + evaName(QStringLiteral("CHK"), QStringLiteral("-2.txt"))),
              QByteArray("earlier\r\n"));
    EXPECT_TRUE(driver.op.texts().contains(QStringLiteral("資料重轉OK,營業日:2024/01/31")));

    // The running business day is only set aside, not exported.
    settings().opDate = QStringLiteral("2024/01/31");
    // With kDay as the running day the call still succeeds, but afterwards no file of the day
    // exists.
    ASSERT_TRUE(service().cmdSendAgain(kDay));
    for (const QString& prefix : evaFilePrefixes())
        EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + evaName(prefix))) << prefix.toStdString();
}

} // namespace
} // namespace orl::test
