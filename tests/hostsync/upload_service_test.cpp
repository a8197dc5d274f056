// Modes RUR and KORA through the service: the cycle, the day close, the re-sends, with the real exporters and
// the built templates.
#include "UploadFileTestEnv.h"

#include "core/Clock.h"
#include "core/Operator.h"
#include "exporters/ExporterRegistry.h"
#include "service/Service.h"
#include "support/ScriptedOperator.h"
#include "support/TestDoubles.h"

#include <QRegularExpression>

namespace orl::test {
namespace {

// Runs the Service through whole upload cycles in the RUR and KORA work modes and checks the files
// it leaves in the backup folder. start must come first in every test: it builds the world from a
// SQL fixture, registers all exporters, installs m_clock as the process clock, copies the built
// template into the program folder, and sets the work mode plus the store and terminal ids. Each
// test then moves m_clock.current and calls ServiceWorking or a re-send command. It reads the
// results back through count and generationLog. TearDown unhooks the clock before the base class
// tears the world down, so no later test keeps a pointer to this fixture's clock.
class UploadServiceTest : public UploadFileTest {
protected:
    void start(const QString& fixture, const QString& mode, const QString& templateName)
    {
        // setUpWorld can record a fatal failure or skip the test. In either case nothing below may
        // run, so the check follows it directly.
        setUpWorld(fixture);
        if (HasFatalFailure() || IsSkipped())
            return;
        registerAllExporters();
        setClock(&m_clock);
        // The template has to have been built next to the test binary. When it is absent,
        // ORL_MISSING is called with a message naming the file.
        const QString templ = QDir(binDir()).filePath(templateName);
        if (!QFile::exists(templ))
            ORL_MISSING((templateName + QStringLiteral(" was not built beside orlune")).toStdString());
        // The template is placed in the program folder under its own name. A failed copy aborts
        // start through ASSERT_TRUE.
        ASSERT_TRUE(QFile::copy(templ, QDir(programDir()).filePath(templateName)));
        // The mode string decides which exporter and which template the service uses. The tests
        // pair RUR with Entry.MDB and KORA with RQ3Proto.MDB.
        settings().workMode = mode;
        posParams().storeId = QStringLiteral("A01");
        posParams().terminalId = QStringLiteral("POS01");
    }
    void TearDown() override
    {
        // Cleared before the base TearDown, so the global clock never outlives m_clock.
        setClock(nullptr);
        UploadFileTest::TearDown();
    }
    QString backup(const QString& name) const { return QDir(backupDir()).filePath(name); }
    /// Log.txt with each time written as "T".
    QString generationLog() const
    {
        // Log.txt is Big5 on disk. Each 時間: stamp in yyyy/MM/dd hh:mm:ss digits becomes 時間:T, so
        // the expected text does not depend on the wall time when it was written.
        return fromBig5(readFile(backup(QStringLiteral("Log.txt"))))
            .replace(QRegularExpression(QStringLiteral("時間:\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d")),
                     QStringLiteral("時間:T"));
    }
    // Row count of one table in an exported MDB, narrowed to int so EXPECT_EQ compares it with
    // plain literals.
    static int count(const QString& file, const QString& table) { return int(exportTable(file, table).size()); }

    FakeClock m_clock;
    ScriptedOperator m_op{ScriptedOperator::WhenEmpty::Default};
};

TEST_F(UploadServiceTest, RurDayCloseCycleAndResends)
{
    start(QStringLiteral("rur/rur.sql"), QStringLiteral("RUR"), QStringLiteral("Entry.MDB"));
    // The operating date is 2024/03/01 while the clock reads 08:00 on 03/02. The first cycle is
    // expected to find the POS close for 03/01 in the fixture and write that day to 20240301.MDB.
    settings().opDate = QStringLiteral("2024/03/01");
    m_clock.current = QDateTime(QDate(2024, 3, 2), QTime(8, 0, 0));
    Service s;

    // The first cycle finds the POS's close of 2024/03/01: the closed day gets its own file.
    s.ServiceWorking();
    ASSERT_TRUE(s.lastJobOk()) << errorLog().toStdString();
    // After handling the close, the stored opDate has moved forward by exactly one day.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/03/02"));
    EXPECT_EQ(count(backup(QStringLiteral("20240301.MDB")), QStringLiteral("SALE_MASTER")), 1);
    // Entry.MDB, the running-day file, stays empty on the close cycle. The one closed check went
    // only to the dated file.
    EXPECT_EQ(count(backup(QStringLiteral("Entry.MDB")), QStringLiteral("SALE_MASTER")), 0);
    // One log block is the file name line, the masked time line and a blank line. The whole log is
    // the start line, a block, the done line and the same block again.
    const QString block = QStringLiteral("  檔名:20240301.MDB\r\n  時間:T\r\n\r\n");
    EXPECT_EQ(generationLog(),
              QStringLiteral("開始產生上傳資料檔\r\n") + block + QStringLiteral("產生上傳資料檔完成\r\n") + block)
        << generationLog().toStdString();

    // The next cycle fills the running-day file with the billed checks of the day so far.
    m_clock.current = QDateTime(QDate(2024, 3, 2), QTime(12, 15, 0));
    s.ServiceWorking();
    ASSERT_TRUE(s.lastJobOk()) << errorLog().toStdString();
    // Four billed checks and six product lines exist in the fixture by 12:15 on 03/02.
    EXPECT_EQ(count(backup(QStringLiteral("Entry.MDB")), QStringLiteral("SALE_MASTER")), 4);
    EXPECT_EQ(count(backup(QStringLiteral("Entry.MDB")), QStringLiteral("SALE_PROD")), 6);
    // lastCheckTime records the clock of this cycle, 12:15:00, in yyyy/MM/dd hh:mm:ss form.
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/03/02 12:15:00"));

    // Re-send of the current day: a fresh running-day file, refilled from the start by the next cycle.
    EXPECT_TRUE(s.cmdSendAgainToday());
    EXPECT_EQ(count(backup(QStringLiteral("Entry.MDB")), QStringLiteral("SALE_MASTER")), 0);
    // With lastCheckTime empty, the next cycle reads from the start of the day, which is why it
    // yields the same 4 checks again.
    EXPECT_TRUE(settings().lastCheckTime.isEmpty());
    s.ServiceWorking();
    EXPECT_EQ(count(backup(QStringLiteral("Entry.MDB")), QStringLiteral("SALE_MASTER")), 4);

    // Re-send of a chosen day: its file is made again, Entry.MDB untouched.
    const QByteArray entry = readFile(backup(QStringLiteral("Entry.MDB")));
    ASSERT_TRUE(s.cmdSendAgain(QDate(2024, 3, 1))) << errorLog().toStdString();
    EXPECT_EQ(count(backup(QStringLiteral("20240301.MDB")), QStringLiteral("SALE_MASTER")), 1);
    EXPECT_EQ(count(backup(QStringLiteral("20240301.MDB")), QStringLiteral("PAY")), 1);
    // A byte-for-byte comparison of Entry.MDB before and after shows cmdSendAgain rewrote only the
    // chosen day's file.
    EXPECT_EQ(readFile(backup(QStringLiteral("Entry.MDB"))), entry);
    // Only the tail is checked: the earlier done line and block, then a fresh start line and block
    // for 20240301.MDB.
    EXPECT_TRUE(generationLog().endsWith(QStringLiteral("產生上傳資料檔完成\r\n") + block + QStringLiteral("開始產生上傳資料檔\r\n") + block))
        << generationLog().toStdString();
}

TEST_F(UploadServiceTest, KoraCycleThenDayCloseEmptiesTheChecksAndKeepsTheShifts)
{
    start(QStringLiteral("kora/kora.sql"), QStringLiteral("KORA"), QStringLiteral("RQ3Proto.MDB"));
    posParams().custApp = QStringLiteral("SVCSE");
    settings().opDate = QStringLiteral("2024/03/02");
    m_clock.current = QDateTime(QDate(2024, 3, 2), QTime(12, 0, 0));
    Service s;
    s.ServiceWorking();
    ASSERT_TRUE(s.lastJobOk()) << errorLog().toStdString();
    const QString file = backup(QStringLiteral("RQ3.MDB"));
    // At noon the kora fixture yields 2 checks, 3 order items and 2 shifts in RQ3.MDB.
    EXPECT_EQ(count(file, QStringLiteral("OCheck")), 2);
    EXPECT_EQ(count(file, QStringLiteral("OrderI")), 3);
    EXPECT_EQ(count(file, QStringLiteral("OSHIFT")), 2);
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/03/02 12:00:00"));

    // The POS closes the day.
    ASSERT_TRUE(db().exec(QStringLiteral(
        "insert into xxaplog (userid, loginws, progid, actionid, logmsg, filedate) values "
        "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/03/02日結作業', '2024-03-02 22:10:00'), "
        "('MGR', 'WS01', 'RQ0209', '日結作業完成', '營業日:2024/03/02', '2024-03-02 22:12:00')")));
    // Together with the xxaplog rows above, this makes the POS tables look closed for 03/02:
    // OPDATE moves to 03/03, and open checks get the closed day's date.
    ASSERT_TRUE(db().exec(QStringLiteral("update xxparam set paramvalue = '2024/03/03' where paramid = 'OPDATE'")));
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set opdate = '2024-03-02' where opdate is null")));
    // At 22:30 the cycle sees the close logged at 22:12 and advances opDate to the POS's new date.
    m_clock.current = QDateTime(QDate(2024, 3, 2), QTime(22, 30, 0));
    s.ServiceWorking();
    ASSERT_TRUE(s.lastJobOk()) << errorLog().toStdString();
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/03/03"));
    // After the close, every check-related table in RQ3.MDB is emptied, while OSHIFT keeps its 2
    // rows.
    for (const char* t : {"OCheck", "OrderH", "OrderI", "INVOICE"})
        EXPECT_EQ(count(file, QString::fromLatin1(t)), 0) << t;
    EXPECT_EQ(count(file, QStringLiteral("OSHIFT")), 2);
}

} // namespace
} // namespace orl::test
