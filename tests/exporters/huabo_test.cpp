// Mode HUABO: the invoice and collection files of a day to the byte, the required settings, the folder
// fallback, a day without invoices, the day close and the re-send through the service.
#include "ExporterTestEnv.h"
#include "ServiceDriver.h"

#include "exporters/Huabo.h"
#include "exporters/FileLayoutCheck.h"
#include "exporters/TaxSplit.h"
#include "core/DeliveryLedger.h"
#include "core/TextCodec.h"
#include "io/OutputFile.h"
#include "service/ServiceSupport.h"

#include <QDir>
#include <QFileInfo>

namespace orl::test {
namespace {

const QDate kDay(2024, 1, 31);
const QString kIv = QStringLiteral("IV240131.txt");
const QString kIc = QStringLiteral("IC20240131.txt");

TEST(HuaboTaxTest, NetRoundsHalfUp)
{
    const struct {
        const char* amount;
        qint64 net;
    } cases[] = {{"105", 100}, {"100", 95}, {"0", 0},      {"1", 1},     {"21", 20},   {"-105", -100},
                 {"-100", -95}, {"52.5", 50}, {"2.625", 3}, {"1.575", 2}, {"1050", 1000}, {"99999", 95237}};
    for (const auto& c : cases)
        EXPECT_EQ(netOfTaxHalfUp(Money::parse(QString::fromLatin1(c.amount))), c.net) << c.amount;
}

class HuaboTest : public ExporterTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("huabo/huabo.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        Settings& s = settings();
        s.workMode = QStringLiteral("HUABO");
        s.opDate = QStringLiteral("2024/01/31");
        s.storeNo = QStringLiteral(" HB01 ");
        s.cashPayType = QStringLiteral("CASH");
    }

    static QByteArray expected(const QString& name)
    {
        return readFile(testRoot() + QStringLiteral("/data/huabo/") + name);
    }
    void expectDayFiles(const QString& dir, const QString& context)
    {
        EXPECT_EQ(readFile(dir + u'/' + kIv), expected(kIv)) << context.toStdString();
        EXPECT_EQ(readFile(dir + u'/' + kIc), expected(kIc)) << context.toStdString();
    }
};

TEST_F(HuaboTest, DayFilesToTheByte)
{
    // An earlier run's files are replaced, not appended to.
    for (const QString& name : {kIv, kIc}) {
        QFile f(backupDir() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("whole day"));
    EXPECT_EQ(gridMessages(), QStringList{QStringLiteral("檢查交易資料..")});
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(HuaboTest, RequiredSettingsStopTheExport)
{
    const struct {
        const char* cash;
        const char* store;
        QString message;
    } cases[] = {
        {"", "HB01", QStringLiteral("未設定現金的付款代碼,無法轉出交易檔")},
        {"  ", "HB01", QStringLiteral("未設定現金的付款代碼,無法轉出交易檔")},
        {"CASH", "", QStringLiteral("未設定店代號(廳別代號),無法轉出交易檔")},
        {"CASH", "HB001", QStringLiteral("店代號(廳別代號)大於4碼,無法轉出交易檔")},
    };
    for (const auto& c : cases) {
        logModel().clear();
        settings().cashPayType = QLatin1String(c.cash);
        settings().storeNo = QLatin1String(c.store);
        EXPECT_NE(SendDatabyHUABO(context(), kDay), ExportResult::Delivered) << c.store;
        EXPECT_EQ(gridMessages(), (QStringList{QStringLiteral("檢查交易資料.."), c.message})) << c.store;
    }
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kIv));
}

TEST_F(HuaboTest, ProgramFolderStandsInForAMissingDataFolder)
{
    settings().backupDir.clear();
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered);
    expectDayFiles(programDir(), QStringLiteral("no BackupDir"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("未設定檔案資料夾,會將檔案放到") + programDir()));

    logModel().clear();
    const QString missing = programDir() + QStringLiteral("/nowhere");
    settings().backupDir = missing;
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("檔案資料夾(") + missing + QStringLiteral(")不存在,會將檔案放到") +
                                        programDir()));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(HuaboTest, DayWithoutInvoicesWritesNoFiles)
{
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered);
    // The same day again after its invoices were taken back: the files of the earlier run go.
    ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM INVOICE WHERE OPDate = '2024-01-31'")));
    logModel().clear();
    EXPECT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered);
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kIv));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + u'/' + kIc));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("2024/01/31無交易資料..")));
}

TEST_F(HuaboTest, FailingStatementIsReported)
{
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE OCHECK")));
    EXPECT_NE(SendDatabyHUABO(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDatabyHUABO)")));
    // The invoice lines written before the failure stay.
    EXPECT_EQ(readFile(backupDir() + u'/' + kIv), expected(kIv));
}

TEST_F(HuaboTest, DayCloseAndResendGoThroughTheService)
{
    ServiceDriver driver(programDir());
    ASSERT_TRUE(ServiceDriver::posClosedDay(db(), QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")));
    ASSERT_TRUE(service().BillClose()) << errorLog().toStdString() << programLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("day close"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));

    QFile::remove(backupDir() + u'/' + kIv);
    QFile::remove(backupDir() + u'/' + kIc);
    ASSERT_TRUE(service().cmdSendAgain(kDay)) << errorLog().toStdString();
    expectDayFiles(backupDir(), QStringLiteral("re-send"));

    // A required setting missing: the re-send reports the failure.
    settings().cashPayType.clear();
    EXPECT_FALSE(service().cmdSendAgain(kDay));
    EXPECT_TRUE(gridMessages().contains(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));
}

// The mall reads the files from the folder, so they are checked against their layout before they are put there: a
// file that fails is not placed but kept in REJECTED, the run fails and the log and the ledger say why.
TEST_F(HuaboTest, FileThatFailsItsLayoutIsNotPlaced)
{
    ServiceDriver driver(programDir());
    const QString placed = backupDir() + u'/' + kIv;
    {
        QFile f(placed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    DeliveryLedger& ledger = deliveryLedger();
    RunContext ctx = context();
    ctx.ledger = &ledger;
    ctx.ledgerRun = ledger.beginRun(QStringLiteral("HUABO"), kDay, RunKind::Resend);
    OutputFile torn;
    ASSERT_TRUE(torn.open(placed, OutputFile::Mode::Truncate));
    ASSERT_TRUE(torn.writeLine(QStringLiteral("2024/01/31,S001,AB00000001"))); // an invoice line cut short
    QString refusal;
    EXPECT_FALSE(closeChecked(ctx, torn, refusal));

    const QString reason = QStringLiteral("檔案格式檢查失敗，不放入資料夾:IV240131.txt 第1行長度 26，應為 157");
    EXPECT_EQ(refusal, reason);
    EXPECT_EQ(readFile(placed), QByteArray("earlier\r\n"));
    const QString kept = backupDir() + QStringLiteral("/REJECTED/") + kIv;
    EXPECT_EQ(readFile(kept), QByteArray("2024/01/31,S001,AB00000001\r\n"));
    EXPECT_EQ(QDir(backupDir()).entryList(QDir::Files), QStringList{kIv}); // no staged copy left behind
    EXPECT_TRUE(programLog().contains(reason)) << programLog().toStdString();
    EXPECT_TRUE(gridMessages().contains(reason));
    const QList<LedgerFile> files = ledger.files(QStringLiteral("HUABO"), kDay);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].path, QFileInfo(kept).absoluteFilePath()); // the row names the file where it is
    EXPECT_EQ(files[0].state, FileState::Failed);
    EXPECT_EQ(files[0].lastError, reason);
}

// A line break inside POS text (here a card number) becomes a blank: every record stays one line of its width.
TEST_F(HuaboTest, LineBreakInsideAFieldKeepsTheRecordWhole)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE INVOICE SET Remark = 'c/n:4111' || chr(13) || chr(10) || "
                                         "'111111111111' WHERE InvNo = 'AB00000002'")));
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray iv = readFile(backupDir() + u'/' + kIv);
    const QList<QByteArray> lines = iv.split('\n');
    EXPECT_EQ(lines.size(), expected(kIv).split('\n').size());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 158) << i; // 157 bytes and the CR
}

// A mark "x" is no void: the invoice file lists it as valid and the collection file counts its check, so the two
// files of the day agree.
TEST_F(HuaboTest, LowerCaseMarkIsNoVoidInEitherFile)
{
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE INVOICE SET DelMark = 'x' WHERE InvNo = 'AB00000006'")));
    ASSERT_EQ(SendDatabyHUABO(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QString iv = fromBig5(readFile(backupDir() + u'/' + kIv));
    const QString ic = fromBig5(readFile(backupDir() + u'/' + kIc));
    EXPECT_TRUE(iv.contains(QStringLiteral("AB00000006,        ,         476.00,          24.00,           0.00,N,")))
        << iv.toStdString();
    EXPECT_TRUE(ic.contains(QStringLiteral("CASH    ,現金                          ,         655.00"))) << ic.toStdString();
}

} // namespace
} // namespace orl::test
