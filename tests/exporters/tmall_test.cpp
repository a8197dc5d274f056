// Mode TMALL: order, payment and invoice files of a day, whole-day and per-cycle runs.
#include "ExporterTestEnv.h"

#include "exporters/ExporterRegistry.h"
#include "service/RunContextFactory.h"
#include "exporters/Tmall.h"
#include "posdb/PosDb.h"
#include "support/FaultMounts.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// Business day of the tmall fixture; tmallFileName turns it into the date part of every file name.
const QDate kDay(2024, 1, 31);

class TmallTest : public ExporterTest {
protected:
    void SetUp() override
    {
        // A skipped or fatally failed world setup leaves the settings as they are.
        setUpWorld(QStringLiteral("tmall/tmall.sql"));
        if (IsSkipped() || HasFatalFailure())
            return;
        Settings& s = settings();
        s.workMode = QStringLiteral("TMALL");
        s.opDate = QStringLiteral("2024/01/31");
        s.cashPayType = QStringLiteral("01");
        s.addPosIdTmall = false;
        s.useStoreVip = false;
        // Both window times start empty; each test sets its own window through runWindow or
        // directly.
        s.lastCheckTime.clear();
        s.checkTime.clear();
        // The POS business day must parse as a date; the "business day no date" case breaks
        // exactly this.
        posParams().opDate = QStringLiteral("2024/01/31");
    }

    /// The POS's day close: every billed check of the day gets its business day.
    void closeDay()
    {
        // Only billed checks (BillTime not empty) get the business day. Open checks keep none, so
        // whole-day runs leave them out, and without this step the whole-day run finds no checks
        // (WholeDayWithoutChecksIsAnEmptyDay).
        ASSERT_TRUE(db().exec(QStringLiteral(
            "UPDATE OCHECK SET OPDate = '2024-01-31' WHERE CheckDate = '2024-01-31' AND BillTime <> ''")));
    }

    // Runs without a day argument, i.e. one cycle over the window from last to now. It returns
    // true only for Delivered.
    bool runWindow(const QString& last, const QString& now)
    {
        settings().lastCheckTime = last;
        settings().checkTime = now;
        return SendDataByTMALL(context()) == ExportResult::Delivered;
    }

    // Reference sets are subfolders of data/tmall: "day", "day_switches" and "inc".
    void expectFiles(const QString& folder, const QString& expectedSet)
    {
        // Reads each reference and checks it is not empty, so an empty or absent output can never
        // match and pass.
        for (const QString& prefix : tmallFilePrefixes()) {
            const QString name = tmallFileName(prefix, kDay);
            const QString where = expectedSet + u'/' + name;
            const QByteArray expected = readFile(testRoot() + QStringLiteral("/data/tmall/") + where);
            ASSERT_FALSE(expected.isEmpty()) << where.toStdString();
            EXPECT_EQ(readFile(folder + u'/' + name), expected) << where.toStdString();
        }
    }

    // True as soon as any of the three kDay files exists in the folder.
    bool anyDayFile(const QString& folder) const
    {
        for (const QString& prefix : tmallFilePrefixes()) {
            if (QFileInfo::exists(folder + u'/' + tmallFileName(prefix, kDay)))
                return true;
        }
        return false;
    }
};

TEST(TmallNamesTest, OneLetterCaseForTheInvoiceFile)
{
    // The prefix order is fixed; the full-disk test snapshots and compares files in this same
    // order.
    EXPECT_EQ(tmallFilePrefixes(), (QStringList{QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("TAX")}));
    // A name is the prefix, the date as yyyyMMdd, and ".txt".
    EXPECT_EQ(tmallFileName(QStringLiteral("TAX"), kDay), QStringLiteral("TAX20240131.txt"));
}

TEST_F(TmallTest, WholeDayThroughTheRegistry)
{
    closeDay();
    registerAllExporters();
    const ExportFn exporter = findExporter(QStringLiteral("SendDataByTMALL"));
    // findExporter gives an empty function unless registerAllExporters registered the name.
    ASSERT_TRUE(exporter);
    ASSERT_EQ(runExport(exporter, kDay), ExportResult::Delivered) << errorLog().toStdString();

    // Whole-day files go to the program folder; the day close moves them.
    expectFiles(programDir(), QStringLiteral("day"));
    // A whole-day run writes only to the program folder; BackupDir stays free of the day's files.
    EXPECT_FALSE(anyDayFile(backupDir()));

    const QString log = programLog();
    // The over-payment message carries the amount and the check number; fractions such as 2.5 are
    // printed as they are.
    EXPECT_TRUE(log.contains(QStringLiteral("非台茂禮券溢收:7 單號:2401310012")));
    EXPECT_TRUE(log.contains(QStringLiteral("非台茂禮券溢收:2.5 單號:2401310017")));
    EXPECT_TRUE(log.contains(QStringLiteral("非台茂禮券溢收:5 單號:2401310016")));
    EXPECT_FALSE(log.contains(QStringLiteral("單號:240131A013"))); // its over-payment is covered by vouchers
    const QStringList grid = gridMessages();
    ASSERT_FALSE(grid.isEmpty());
    EXPECT_EQ(grid.first(), QStringLiteral("檢查交易資料.."));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310012 金額:150")));
    EXPECT_TRUE(grid.contains(QStringLiteral("轉出帳單號: 2401310015 金額:0")));
    // The opening message plus nine check lines, per the fixture's closed checks.
    EXPECT_EQ(grid.size(), 1 + 9);
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(TmallTest, WholeDayWithStationAndStoreMember)
{
    closeDay();
    // With both switches on, the output differs from the "day" set, so it has its own reference
    // set.
    settings().addPosIdTmall = true;
    settings().useStoreVip = true;
    ASSERT_EQ(SendDataByTMALL(context(), kDay), ExportResult::Delivered) << errorLog().toStdString();
    expectFiles(programDir(), QStringLiteral("day_switches"));
}

TEST_F(TmallTest, IncrementalRunsAppendTheirWindows)
{
    // The first cycle has no last check time: everything changed before its check time.
    EXPECT_TRUE(runWindow(QString(), QStringLiteral("2024/01/31 12:00:00")));
    // Each window starts where the last one ended. Each cycle appends its checks to the same day
    // files in BackupDir.
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 12:00:00"), QStringLiteral("2024/01/31 15:00:00")));
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 15:00:00"), QStringLiteral("2024/01/31 23:00:00")));
    // Left out: the eleven-character check, the open one, the other day's, and the one changed at 23:30.
    expectFiles(backupDir(), QStringLiteral("inc"));
    // Per-cycle runs never write to the program folder.
    EXPECT_FALSE(anyDayFile(programDir()));

    const QString log = programLog();
    // The first window has no start, so its log line begins with "-".
    EXPECT_TRUE(log.contains(QStringLiteral("SendDataByTMALL: -2024/01/31 12:00:00")));
    EXPECT_TRUE(log.contains(QStringLiteral("SendDataByTMALL: 2024/01/31 12:00:00-2024/01/31 15:00:00")));
    EXPECT_FALSE(gridMessages().contains(QStringLiteral("轉出帳單號: 24013100189 金額:60")));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(TmallTest, IncrementalWindowWithoutChecksSucceeds)
{
    // No check changed in this window. The day files come out empty, and no window line is logged.
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 23:00:00"), QStringLiteral("2024/01/31 23:20:00")));
    for (const QString& prefix : tmallFilePrefixes())
        EXPECT_EQ(readFile(backupDir() + u'/' + tmallFileName(prefix, kDay)), QByteArray());
    EXPECT_FALSE(programLog().contains(QStringLiteral("SendDataByTMALL:")));
}

TEST_F(TmallTest, UnreadableLastCheckTimeTakesTheWholeDaySoFar)
{
    // An unparsable last time widens the window to the whole day up to the check time. Seven ORD
    // lines come out, counted by CRLF.
    EXPECT_TRUE(runWindow(QStringLiteral("garbage"), QStringLiteral("2024/01/31 23:00:00")));
    const QByteArray ord = readFile(backupDir() + QStringLiteral("/ORD20240131.txt"));
    EXPECT_EQ(ord.count("\r\n"), 7);
    EXPECT_TRUE(programLog().contains(QStringLiteral("上次資料傳送時間錯誤")));
}

TEST_F(TmallTest, WholeDayWithoutChecksIsAnEmptyDay)
{
    // Nothing of 2024/01/31 is closed yet.
    EXPECT_EQ(SendDataByTMALL(context(), kDay), ExportResult::EmptyDay);
    // The log quotes the query that found nothing.
    EXPECT_TRUE(programLog().contains(
        QStringLiteral("日結時查不資料Select * from OCheck Where OPDate = '2024/01/31 00:00:00' Order by CheckNo ")));
    for (const QString& prefix : tmallFilePrefixes())
        EXPECT_EQ(readFile(programDir() + u'/' + tmallFileName(prefix, kDay)), QByteArray());
}

TEST_F(TmallTest, BadInputFailsWithAMessage)
{
    struct Case {
        const char* what;
        // arrange breaks one precondition. day is passed to SendDataByTMALL as given, so
        // std::nullopt runs a cycle and QDate() is an invalid day.
        std::function<void()> arrange;
        std::optional<QDate> day;
        QString message;
    };
    const Case cases[] = {
        {"no POS connection", [] { setPosConnection(nullptr); }, kDay, QStringLiteral("資料庫未連線")},
        {"business day no date", [] { posParams().opDate = QStringLiteral("2024/02/30"); }, std::nullopt,
         QStringLiteral("POS營業日不是日期: 2024/02/30")},
        {"no check time", [] { settings().checkTime.clear(); }, std::nullopt,
         QStringLiteral("本次資料傳送時間不是時間")},
        {"day no date", [] {}, QDate(), QStringLiteral("營業日不是日期")},
        {"no BackupDir", [] { settings().backupDir.clear(); }, std::nullopt,
         QStringLiteral("資料備份目錄未設定")},
    };
    for (const Case& c : cases) {
        const Settings savedSettings = settings();
        const PosParams savedParams = posParams();
        // checkTime is set before arrange, so only the arranged fault makes the call fail.
        settings().checkTime = QStringLiteral("2024/01/31 23:00:00");
        c.arrange();
        EXPECT_NE(SendDataByTMALL(context(), c.day), ExportResult::Delivered) << c.what;
        EXPECT_TRUE(errorLog().contains(c.message)) << c.what;
        settings() = savedSettings;
        posParams() = savedParams;
        // Restores settings, POS parameters and the connection the first case removed, so each
        // case starts from the same state.
        db().usePosConnection();
    }
}

TEST_F(TmallTest, FailingStatementStopsTheRunBeforeAnyLine)
{
    closeDay();
    // With INVOICE gone, the run must stop before any line is written.
    ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE INVOICE")));
    EXPECT_NE(SendDataByTMALL(context(), kDay), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("(SendDataByTMALL)")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("invoice"), Qt::CaseInsensitive));
    // Nothing of the day reaches the files when a statement fails: none of it is left behind.
    EXPECT_FALSE(anyDayFile(programDir()));
    // No "~*" working files are left in the program folder either.
    EXPECT_TRUE(QDir(programDir()).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TmallTest, UnwritableFolderFails)
{
    settings().checkTime = QStringLiteral("2024/01/31 23:00:00");
    // BackupDir points to a folder that does not exist, so opening the cycle's file fails.
    settings().backupDir = programDir() + QStringLiteral("/missing/folder");
    EXPECT_NE(SendDataByTMALL(context()), ExportResult::Delivered);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法開啟檔案")));
}

// A cycle that runs out of disk space leaves the day's files exactly as they were, so the same window, run again
// once there is room, adds every check once: no check lost, none doubled, no torn line.
TEST_F(TmallTest, FullDiskCycleLeavesTheFilesAsTheyWereAndTheRerunAddsEachCheckOnce)
{
    // The small disk is mounted over BackupDir. If it cannot be mounted, ORL_MISSING reports the
    // reason.
    SmallDisk disk;
    if (!disk.mount(backupDir(), 256))
        ORL_MISSING(disk.error().toStdString());
    ASSERT_TRUE(runWindow(QString(), QStringLiteral("2024/01/31 12:00:00")));
    QStringList before;
    // Snapshots the first cycle's files as Base64, in prefix order.
    for (const QString& prefix : tmallFilePrefixes())
        before << QString::fromLatin1(readFile(backupDir() + u'/' + tmallFileName(prefix, kDay)).toBase64());
    // ORD must hold lines, so the later comparison is against real content.
    ASSERT_FALSE(readFile(backupDir() + QStringLiteral("/ORD20240131.txt")).isEmpty());

    // The disk is filled before the second cycle, so its writes fail.
    ASSERT_TRUE(disk.fill(0));
    EXPECT_FALSE(runWindow(QStringLiteral("2024/01/31 12:00:00"), QStringLiteral("2024/01/31 15:00:00")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("無法")));
    disk.release();
    for (const QString& prefix : tmallFilePrefixes()) {
        // takeFirst consumes the snapshot in the same prefix order, so each file is compared with
        // its own earlier content.
        EXPECT_EQ(QString::fromLatin1(readFile(backupDir() + u'/' + tmallFileName(prefix, kDay)).toBase64()),
                  before.takeFirst())
            << prefix.toStdString();
    }
    // No "~*" working file is left in BackupDir after the failed cycle.
    EXPECT_TRUE(QDir(backupDir()).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden).isEmpty());

    // The failed window is run again, then the last one. The result must equal the "inc" set of
    // three clean cycles, so every check appears once.
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 12:00:00"), QStringLiteral("2024/01/31 15:00:00")));
    EXPECT_TRUE(runWindow(QStringLiteral("2024/01/31 15:00:00"), QStringLiteral("2024/01/31 23:00:00")));
    expectFiles(backupDir(), QStringLiteral("inc"));
}

} // namespace
} // namespace orl::test
