/*
 * Exercises Service end to end on the shared ServiceWorld. It covers the start command, the tick
 * counter that paces cycles, the ServiceWorking cycle, the BillClose day close, the re-send
 * commands, the backup-folder and upload-file checks, and recovery from lost or frozen database
 * paths and from exceptions. Exporters are registered per test under the SendDataBy name of the
 * work mode; each records name:day or name:- in calls and answers with a fixed result, so tests
 * can read the order of exports and the day each one received. Expectations read settings(),
 * posParams(), the log grid, the scripted operator's texts, the Big5 log files and the files left
 * in the program and backup folders.
 */
#include "core/Globals.h"
#include "core/Log.h"
#include "service/Service.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "exporters/ExporterRegistry.h"
#include "core/TextCodec.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "support/PgTestDb.h"
#include "support/TestDoubles.h"
#include "support/TcpProxy.h"
#include "support/TestSupport.h"
#include "ServiceWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace orl;
using orl::test::PgTestDb;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares unequal to any
// written content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    // The file is truncated, so rewriting it replaces its whole content; a failed ASSERT returns
    // from this helper only.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

using orl::test::gridHas;
using orl::test::gridMessages;

/// A POS world in PostgreSQL, a program folder and a data-file folder, fake time and a scripted operator.
class ServiceTest : public orl::test::ServiceWorld {
protected:
    void SetUp() override
    {
        ServiceWorld::SetUp();
        // calls starts empty for each test; tests that loop clear it themselves.
        calls.clear();
    }

    /// Registers an exporter under `name` that records its calls and answers `result`;
    /// `sideEffect` runs before it answers.
    void fakeExporter(const QString& name, bool result, std::function<void(std::optional<QDate>)> sideEffect = {})
    {
        // Registering again under the same name replaces the earlier exporter, and tests rely on
        // this to switch results between runs.
        registerExporter(name, [this, name, result, sideEffect](const RunContext&, std::optional<QDate> day) {
            // day is empty for a cycle run and set for a day close or re-send, which gives entries
            // such as SendDataByTMALL:2024/01/31 or cmdUpdatePOSmenu:-.
            calls << name + QStringLiteral(":") + (day ? day->toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("-"));
            if (sideEffect)
                sideEffect(day);
            return result ? ExportResult::Delivered : ExportResult::Failed;
        });
    }

    QStringList calls;
};

// ---- Start command and cycle timing -------------------------------------------------------------------------

TEST_F(ServiceTest, StartConnectsLoadsParametersAndGoesOnline)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    Service s;
    // cmdStart connects, loads the POS parameters and starts the tick, so the sample POS day
    // 2024/02/01 lands in posParams().
    ASSERT_TRUE(s.cmdStart());
    EXPECT_TRUE(s.isOnline());
    EXPECT_TRUE(s.tickRunning());
    EXPECT_EQ(posParams().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01")); // TMALL shows the POS day
    // Start writes the work mode into the POS parameter table under the key Orlune.
    EXPECT_EQ(ParamValue(QStringLiteral("Orlune")), QStringLiteral("TMALL"));
    EXPECT_TRUE(gridHas(QStringLiteral("連線POS資料庫ok:")));
    EXPECT_TRUE(gridHas(QStringLiteral("服務已啟動...(")));
    // The password never reaches the logs.
    EXPECT_FALSE(fromBig5(readFile(globals().logPath)).contains(QStringLiteral("PWD=7305")));
    EXPECT_FALSE(gridHas(QStringLiteral("PWD=7305")));
}

TEST_F(ServiceTest, StartWithUnreachableDatabaseStaysOffline)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().dbName = QStringLiteral("no_such_pos_database");
    Service s;
    s.armAutoStart();
    // Auto-start is armed before the failed start to show that the failure disarms it.
    EXPECT_FALSE(s.cmdStart());
    EXPECT_FALSE(s.isOnline());
    EXPECT_FALSE(s.tickRunning());
    EXPECT_FALSE(s.autoStartArmed()); // no retry by itself
    // The failure message appears in the grid exactly once.
    EXPECT_EQ(gridMessages().count(QStringLiteral("連線POS資料庫失敗!")), 1);
}

TEST_F(ServiceTest, TickRunsCycleAtIntervalAndCounterSurvivesStopStart)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("SHHYI");
    settings().opDate = QStringLiteral("2024/02/01");
    Service s;
    ASSERT_TRUE(s.cmdStart());
    // With interval 3, the counter climbs 1, 2, 3; the tick that finds it at 3 runs a cycle and
    // restarts the count at 1. Cycles therefore come on ticks 4, 7 and 10.
    s.setCheckInterval(3);
    int cycles = 0;
    QObject::connect(&s, &Service::cycleFinished, [&] { ++cycles; });
    QList<int> cycleTicks;
    for (int t = 1; t <= 10; ++t) {
        const int before = cycles;
        s.tick();
        if (cycles != before)
            cycleTicks << t;
    }
    EXPECT_EQ(cycleTicks, (QList<int>{4, 7, 10}));

    // Stop and start again: the count goes on where it was.
    s.tick(); // counter 2
    s.cmdStop();
    EXPECT_FALSE(s.isOnline());
    // The cycle at tick 10 restarted the count at 1, and one more tick left it at 2; cmdStop keeps
    // that value.
    EXPECT_EQ(s.counter(), 2);
    ASSERT_TRUE(s.cmdStart());
    s.tick(); // 3
    EXPECT_EQ(cycles, 3);
    s.tick(); // reaches the interval
    EXPECT_EQ(cycles, 4);

    s.setCheckInterval(0); // 0 runs a cycle at every tick
    s.tick();
    s.tick();
    EXPECT_EQ(cycles, 6);
}

TEST_F(ServiceTest, LastCheckTimeAdvancesOnlyAsTheModeSays)
{
    ORL_REQUIRE_PG(db);
    settings().opDate = QStringLiteral("2024/02/01"); // no day close pending
    struct Case {
        const char* mode;
        bool exportResult;
        bool advances;
    };
    const Case cases[] = {
        {"TMALL", true, true}, {"TMALL", false, false}, {"GOLD_SD", true, true}, {"SHHYI", true, false},
        {"UNV", true, false},
    };
    // Registered once before the loop; each case then registers again with its own result.
    fakeExporter(QStringLiteral("SendDataByTMALL"), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        settings().workMode = QLatin1String(c.mode);
        fakeExporter(QStringLiteral("SendDataByTMALL"), c.exportResult);
        // saveLastCheckTime sets both the running setting and the stored one, which the two
        // expectations below read separately.
        saveLastCheckTime(QStringLiteral("2024/01/01 00:00:00"));
        fakeClock.current = QDateTime(QDate(2024, 2, 1), QTime(12, 0, 0));
        Service s;
        s.ServiceWorking();
        // Only TMALL after a successful export, and GOLD_SD, move the time to the clock's 12:00. A
        // failed TMALL run, SHHYI and UNV leave it unchanged.
        const QString expected = c.advances ? QStringLiteral("2024/02/01 12:00:00") : QStringLiteral("2024/01/01 00:00:00");
        EXPECT_EQ(settings().lastCheckTime, expected);
        EXPECT_EQ(GetSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("LastCheckTime")), expected);
        EXPECT_EQ(s.lastJobOk(), c.exportResult);
    }
}

TEST_F(ServiceTest, StopDuringCycleTakesEffectWhenItEnds)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    for (int answer : {1 /* 取消: stop at once */, 0 /* 繼續: stop after the cycle */}) {
        SCOPED_TRACE(answer);
        Service s;
        ASSERT_TRUE(s.cmdStart());
        bool onlineRightAfterStop = true;
        // The exporter stops the service from inside the cycle. The pushed answer is taken by the
        // question cmdStop asks while the cycle is busy, whose text is checked below.
        fakeExporter(QStringLiteral("SendDataByTMALL"), true, [&](std::optional<QDate>) {
            scripted.confirms.push_back(answer);
            s.cmdStop();
            onlineRightAfterStop = s.isOnline();
        });
        s.setCheckInterval(0);
        s.tick();
        EXPECT_TRUE(scripted.texts().last().startsWith(QStringLiteral("正在進行資料讀寫中")));
        // Answer 1 takes the service offline at once, while answer 0 keeps it online until the
        // cycle ends. Either way it ends offline, idle and without a running tick.
        EXPECT_EQ(onlineRightAfterStop, answer == 0);
        EXPECT_FALSE(s.isOnline());
        EXPECT_FALSE(s.tickRunning());
        EXPECT_FALSE(s.isBusy());
    }
}

TEST_F(ServiceTest, CycleReconnectsAfterDatabaseRestart)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    fakeExporter(QStringLiteral("SendDataByTMALL"), true);
    Service s;
    ASSERT_TRUE(s.cmdStart());
    s.ServiceWorking();
    EXPECT_TRUE(s.lastJobOk());

    // Every other session of the database goes, as in a server restart.
    ASSERT_TRUE(db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                       "where datname = current_database() and pid <> pg_backend_pid()")));
    // Moving the clock 300 s on makes the new check time differ from the first one.
    fakeClock.current = fakeClock.current.addSecs(300);
    s.ServiceWorking();
    EXPECT_TRUE(s.lastJobOk());
    EXPECT_TRUE(gridHas(QStringLiteral("POS資料庫連線中斷,重新連線")));
    // The reconnect comes before the export, so the second cycle still exports, giving two calls
    // in all.
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(settings().lastCheckTime, fakeClock.current.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
}

TEST_F(ServiceTest, CheckBackupFileMessages)
{
    settings().workMode = QStringLiteral("KORA");
    Service s;
    // An empty BackupDir and a nonexistent one fail with different grid messages.
    settings().backupDir.clear();
    EXPECT_FALSE(s.CheckBackupFile());
    EXPECT_TRUE(gridHas(QStringLiteral("未設定備份目錄,系統無法作業")));
    settings().backupDir = dir(QStringLiteral("missing"));
    EXPECT_FALSE(s.CheckBackupFile());
    EXPECT_TRUE(gridHas(QStringLiteral("備份目錄不存在")));

    // KORA copies the template once; a second check finds the file.
    settings().backupDir = dir(QStringLiteral("backup"));
    // The template is read from the program folder and copied to backup/RQ3.MDB only while that
    // file is absent, so the second check keeps the filled copy.
    writeFileBytes(dir(QStringLiteral("RQ3Proto.MDB")), "template");
    EXPECT_TRUE(s.CheckBackupFile());
    EXPECT_EQ(readFile(backup(QStringLiteral("RQ3.MDB"))), QByteArray("template"));
    writeFileBytes(backup(QStringLiteral("RQ3.MDB")), "filled");
    EXPECT_TRUE(s.CheckBackupFile());
    EXPECT_EQ(readFile(backup(QStringLiteral("RQ3.MDB"))), QByteArray("filled"));

    // Modes without a data-file folder need none.
    settings().workMode = QStringLiteral("UNV");
    settings().backupDir.clear();
    EXPECT_TRUE(s.CheckBackupFile());
}

// ---- Day close ----------------------------------------------------------------------------------------------

TEST_F(ServiceTest, DayCloseFirstRunRemembersPosDayOnly)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate.clear();
    fakeExporter(QStringLiteral("SendDataByTMALL"), true);
    Service s;
    // With no stored day, the first BillClose only adopts the POS day into settings and the INI,
    // exports nothing and returns false.
    EXPECT_FALSE(s.BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(ReadIni(QStringLiteral("OPDate")), QStringLiteral("2024/02/01"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ServiceTest, DayCloseWithoutUsablePosDay)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("SHHYI");
    Service s;
    for (const char* value : {"2024/02/30", ""}) {
        SCOPED_TRACE(value);
        // posParams().opDate is preset so the test shows BillClose clearing it when OPDATE is bad
        // or empty, while the service day 2024/01/31 from ServiceWorld stays.
        posParams().opDate = QStringLiteral("2024/02/01");
        ASSERT_TRUE(SetParamValue(QStringLiteral("OPDATE"), QLatin1String(value)));
        EXPECT_FALSE(s.BillClose());
        EXPECT_TRUE(posParams().opDate.isEmpty());
        EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
    }
}

TEST_F(ServiceTest, DayCloseDetectionRows)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("SHHYI");
    struct Case {
        const char* name;
        const char* deleteAction; // row removed from the sample's close of 2024/01/31
        bool closes;
        bool waits180;
    };
    const Case cases[] = {
        {"both rows", nullptr, true, false},
        {"start row without end row", "日結作業完成", false, true},
        {"end row without start row", "日結作業開始", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own PgTestDb and makes it the POS connection, so a row deleted in
        // one case does not carry into the next.
        PgTestDb world;
        ASSERT_TRUE(world.ok());
        world.usePosConnection();
        if (c.deleteAction) {
            // Removes either the start row or the end row of the sample's 2024/01/31 close from
            // xxAPLOG.
            ASSERT_TRUE(world.exec(QStringLiteral("delete from xxAPLOG where ActionID = '%1' and FileDate >= '2024-01-31'")
                                       .arg(QString::fromUtf8(c.deleteAction))));
        }
        settings().opDate = QStringLiteral("2024/01/31");
        fakeClock.sleeps.clear();
        Service s;
        EXPECT_EQ(s.BillClose(), c.closes);
        // A start row without its end row makes BillClose wait 180000 ms and not close. An end row
        // alone counts as a close.
        EXPECT_EQ(fakeClock.sleeps.contains(180000), c.waits180);
        EXPECT_EQ(settings().opDate, c.closes ? QStringLiteral("2024/02/01") : QStringLiteral("2024/01/31"));
    }
}

TEST_F(ServiceTest, DayCloseWaitsForOpenChecksThenExportsAnyway)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("SHHYI");
    Service s;
    fakeClock.sleeps.clear();
    EXPECT_TRUE(s.BillClose()); // the sample's running day holds checks without OPDate
    // The close waits ten times 1000 ms while unsettled checks remain, then exports anyway, as the
    // log lines confirm.
    EXPECT_EQ(fakeClock.sleeps, QList<qint64>(10, 1000));
    const QString log = fromBig5(readFile(globals().logPath));
    EXPECT_TRUE(log.contains(QStringLiteral("開始日結轉檔作業2024/01/31->2024/02/01")));
    EXPECT_TRUE(log.contains(QStringLiteral("2024/01/31未結帳帳單筆數:")));
    EXPECT_TRUE(log.contains(QStringLiteral("日結重新轉出交易資料完成.")));

    // Once every check is settled the wait ends at once.
    ASSERT_TRUE(db.exec(QStringLiteral("update OCHECK set OPDate = '2024-02-01' where OPDate is null")));
    // The first close moved the day to 2024/02/01, so it is set back for the close to run again.
    settings().opDate = QStringLiteral("2024/01/31");
    fakeClock.sleeps.clear();
    EXPECT_TRUE(s.BillClose());
    EXPECT_TRUE(fakeClock.sleeps.isEmpty());
}

TEST_F(ServiceTest, FailingDayCloseExportIsRetriedNextCycle)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("UNV");
    settings().lastCheckTime = QStringLiteral("2024/01/31 08:00:00");
    fakeExporter(QStringLiteral("SendDataByUNV"), false);
    Service s;
    s.ServiceWorking();
    // The failed export keeps the day at 2024/01/31, so the next cycle tries it again.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
    EXPECT_TRUE(gridHas(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/31")));

    fakeExporter(QStringLiteral("SendDataByUNV"), true);
    s.ServiceWorking();
    // Both cycles exported the same day, 2024/01/31; only the second, successful one moved the day
    // on and saved it to the INI.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("SendDataByUNV:2024/01/31"), QStringLiteral("SendDataByUNV:2024/01/31")}));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_EQ(ReadIni(QStringLiteral("OPDate")), QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridHas(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/31")));
    // A handled day close ends the cycle: the check time stays.
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/01/31 08:00:00"));
}

TEST_F(ServiceTest, ModeWithoutExporterInThisBuildSaysSoAndRetries)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("WNPOS");
    Service s;
    // No exporter is registered for this mode, so BillClose fails, the grid names the exporter it
    // looked for and the day stays for the next try.
    EXPECT_FALSE(s.BillClose());
    EXPECT_TRUE(gridHas(QStringLiteral("SendDataByMNPOS")));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
}

TEST_F(ServiceTest, DayCloseRotatesDayFilesBeforeExport)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("EVA");
    writeFileBytes(backup(QStringLiteral("PAY20240131.txt")), "during the day");
    writeFileBytes(backup(QStringLiteral("PAY20240131-1.txt")), "older copy");
    writeFileBytes(backup(QStringLiteral("ORD20240131.txt")), "orders");
    fakeExporter(QStringLiteral("SendDataByEVA"), true, [this](std::optional<QDate>) {
        writeFileBytes(backup(QStringLiteral("PAY20240131.txt")), "whole day");
    });
    Service s;
    EXPECT_TRUE(s.BillClose());
    // Before the export, each day file of the closing day in backup is renamed with -1, replacing
    // an older -1; the export then writes a fresh PAY file.
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240131-1.txt"))), QByteArray("during the day"));
    EXPECT_EQ(readFile(backup(QStringLiteral("ORD20240131-1.txt"))), QByteArray("orders"));
    EXPECT_FALSE(QFile::exists(backup(QStringLiteral("ORD20240131.txt"))));
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240131.txt"))), QByteArray("whole day"));
}

TEST_F(ServiceTest, DayCloseTmallMovesRegeneratedFiles)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    writeFileBytes(dir(QStringLiteral("ORD20240131.txt")), "stale program-folder file");
    writeFileBytes(backup(QStringLiteral("PAY20240131.txt")), "appended during the day");
    writeFileBytes(backup(QStringLiteral("PAY20240131-1.txt")), "an older -1");
    fakeExporter(QStringLiteral("SendDataByTMALL"), true, [this](std::optional<QDate>) {
        // The side effect runs inside the export, so this check proves the stale program-folder
        // file was removed before the exporter ran.
        EXPECT_FALSE(QFile::exists(dir(QStringLiteral("ORD20240131.txt"))));
        for (const char* p : {"PAY", "ORD", "TAX"})
            writeFileBytes(dir(QLatin1String(p) + QStringLiteral("20240131.txt")), QByteArray("whole day ") + p);
    });
    Service s;
    EXPECT_TRUE(s.BillClose());
    // The file the mall host has seen during the day is kept aside, the whole day replaces it.
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240131-1.txt"))), QByteArray("appended during the day"));
    EXPECT_EQ(readFile(backup(QStringLiteral("PAY20240131.txt"))), QByteArray("whole day PAY"));
    // No day-time file in BackupDir: the new one stays in the program folder only.
    EXPECT_FALSE(QFile::exists(backup(QStringLiteral("ORD20240131.txt"))));
    EXPECT_EQ(readFile(dir(QStringLiteral("ORD20240131.txt"))), QByteArray("whole day ORD"));
}

TEST_F(ServiceTest, DayCloseTmallExportFailureKeepsDay)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    fakeExporter(QStringLiteral("SendDataByTMALL"), false);
    Service s;
    // A failed TMALL export logs the failure with the day and keeps the day.
    EXPECT_FALSE(s.BillClose());
    EXPECT_TRUE(fromBig5(readFile(globals().logPath)).contains(QStringLiteral("Copy資料到上傳資料檔失敗,營業日:2024/01/31")));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
}

TEST_F(ServiceTest, DayClosePosModeConfirmsAndSyncsMenu)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("POS");
    settings().posMenuSync = true;
    fakeExporter(QStringLiteral("SendDataByPOS"), true);
    fakeExporter(QStringLiteral("cmdUpdatePOSmenu"), true);
    Service s;
    EXPECT_TRUE(s.BillClose());
    // POS mode exports the day, then, because posMenuSync is set, runs the menu update without a
    // day; the last dialog reports the upload with the day.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("SendDataByPOS:2024/01/31"), QStringLiteral("cmdUpdatePOSmenu:-")}));
    ASSERT_FALSE(scripted.texts().isEmpty());
    EXPECT_EQ(scripted.texts().last(),
              QStringLiteral("資料上傳SC主機成功\r\n 營業日:2024/01/31\r\n 可進行關機作業"));
}

// ---- Re-send ------------------------------------------------------------------------------------------------

TEST_F(ServiceTest, ResendRefusedWhileServiceRuns)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    fakeExporter(QStringLiteral("SendDataByTMALL"), true);
    Service s;
    ASSERT_TRUE(s.cmdStart());
    EXPECT_FALSE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_FALSE(s.cmdSendAgainToday());
    // Both commands are refused with the same dialog text while the service runs, and nothing is
    // exported.
    EXPECT_EQ(scripted.texts().count(QStringLiteral("請先暫停服務")), 2);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ServiceTest, ResendTmallChosenDay)
{
    // No database is needed here, because the exporter only writes files.
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    writeFileBytes(backup(QStringLiteral("ORD20240130.txt")), "sent before");
    writeFileBytes(backup(QStringLiteral("ORD20240130-2.txt")), "older -2");
    fakeExporter(QStringLiteral("SendDataByTMALL"), true, [this](std::optional<QDate>) {
        for (const char* p : {"ORD", "PAY", "TAX"})
            writeFileBytes(dir(QLatin1String(p) + QStringLiteral("20240130.txt")), QByteArray("again ") + p);
    });
    Service s;
    int disabled = 0;
    int enabled = 0;
    // windowEnabled fires false before the re-send and true after it, once each.
    QObject::connect(&s, &Service::windowEnabled, [&](bool on) { on ? ++enabled : ++disabled; });
    EXPECT_TRUE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(enabled, 1);
    // The existing backup file moves to -2, replacing the older -2. The regenerated files move
    // from the program folder into backup, TAX included, though TAX had no earlier copy.
    EXPECT_EQ(readFile(backup(QStringLiteral("ORD20240130-2.txt"))), QByteArray("sent before"));
    EXPECT_EQ(readFile(backup(QStringLiteral("ORD20240130.txt"))), QByteArray("again ORD"));
    EXPECT_EQ(readFile(backup(QStringLiteral("TAX20240130.txt"))), QByteArray("again TAX"));
    EXPECT_FALSE(QFile::exists(dir(QStringLiteral("ORD20240130.txt"))));
    EXPECT_EQ(scripted.texts().last(), QStringLiteral("資料重轉OK,營業日:2024/01/30"));
    EXPECT_TRUE(fromBig5(readFile(globals().logPath)).contains(QStringLiteral("指定日期-資料重轉OK,營業日:2024/01/30")));
}

TEST_F(ServiceTest, ResendCurrentDaySetsAsideWithoutExport)
{
    struct Case {
        const char* mode;
        const char* exporter;
        const char* prefix;
    };
    // For each mode the re-sent day equals opDate, the current day, so the exporter is not called
    // and the day's file so far is moved aside with a -2 suffix.
    for (const Case& c : {Case{"TMALL", "SendDataByTMALL", "PAY"}, Case{"EVA", "SendDataByEVA", "CHK"},
                          Case{"YST", "SendDataByYST", "TIM"}, Case{"ZEZ", "SendDataByZEZ", "POS"}}) {
        SCOPED_TRACE(c.mode);
        settings().workMode = QLatin1String(c.mode);
        settings().opDate = QStringLiteral("2024/02/01");
        calls.clear();
        fakeExporter(QLatin1String(c.exporter), true);
        const QString file = backup(QLatin1String(c.prefix) + QStringLiteral("20240201.txt"));
        writeFileBytes(file, "today so far");
        Service s;
        EXPECT_TRUE(s.cmdSendAgain(QDate(2024, 2, 1)));
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(readFile(backup(QLatin1String(c.prefix) + QStringLiteral("20240201-2.txt"))), QByteArray("today so far"));
    }
}

TEST_F(ServiceTest, ResendResultMessages)
{
    settings().opDate = QStringLiteral("2024/02/01");
    Service s;
    // R1 modes report in the log grid.
    settings().workMode = QStringLiteral("UNV");
    fakeExporter(QStringLiteral("SendDataByUNV"), false);
    EXPECT_FALSE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_TRUE(gridHas(QStringLiteral("重轉資料上傳失敗, 營業日:2024/01/30")));
    fakeExporter(QStringLiteral("SendDataByUNV"), true);
    EXPECT_TRUE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_TRUE(gridHas(QStringLiteral("重轉資料上傳成功, 營業日:2024/01/30")));
    // R2 modes answer in the dialog.
    settings().workMode = QStringLiteral("EVA");
    fakeExporter(QStringLiteral("SendDataByEVA"), false);
    EXPECT_FALSE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_EQ(scripted.texts().last(), QStringLiteral("資料重轉到上傳資料檔失敗,營業日:2024/01/30"));
    // OD asks for the day twice; a cancelled second question sends nothing.
    settings().workMode = QStringLiteral("OD");
    fakeExporter(QStringLiteral("SendDataByOD"), true);
    calls.clear();
    // nullopt answers the second date question as cancelled. The next push answers it with
    // 2024/01/29, which replaces the day passed in.
    scripted.dates.push_back(std::nullopt);
    EXPECT_FALSE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_TRUE(calls.isEmpty());
    scripted.dates.push_back(QDate(2024, 1, 29));
    EXPECT_TRUE(s.cmdSendAgain(QDate(2024, 1, 30)));
    EXPECT_EQ(calls, QStringList{QStringLiteral("SendDataByOD:2024/01/29")});
}

TEST_F(ServiceTest, ResendToday)
{
    Service s;
    settings().opDate = QStringLiteral("2024/02/01");
    // The stored check time lets the two modes be told apart: POS keeps it and TMALL clears it.
    saveLastCheckTime(QStringLiteral("2024/02/01 10:00:00"));

    settings().workMode = QStringLiteral("POS");
    // POS only shows a dialog, returns true and leaves the check time as it was.
    EXPECT_TRUE(s.cmdSendAgainToday());
    EXPECT_EQ(scripted.texts().last(), QStringLiteral("尚未實施本功能"));
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/02/01 10:00:00"));

    settings().workMode = QStringLiteral("TMALL");
    writeFileBytes(backup(QStringLiteral("TAX20240201.txt")), "today");
    EXPECT_TRUE(s.cmdSendAgainToday());
    // TMALL sets today's TAX file aside as -2 and clears the check time both in settings and in
    // the stored setting.
    EXPECT_EQ(readFile(backup(QStringLiteral("TAX20240201-2.txt"))), QByteArray("today"));
    EXPECT_TRUE(settings().lastCheckTime.isEmpty());
    EXPECT_TRUE(GetSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("LastCheckTime")).isEmpty());
}

} // namespace

namespace {

TEST_F(ServiceTest, KoraDayCloseEmptiesTheUploadDataFile)
{
    ORL_REQUIRE_PG(db);
    // The template comes from the build output folder; without it the test ends through
    // ORL_MISSING.
    const QString templ = QDir(orl::test::binDir()).filePath(QStringLiteral("RQ3Proto.MDB"));
    if (!QFile::exists(templ))
        ORL_MISSING("RQ3Proto.MDB was not built beside orlune");
    ASSERT_TRUE(QFile::copy(templ, dir(QStringLiteral("RQ3Proto.MDB"))));
    settings().workMode = QStringLiteral("KORA");
    Service s;
    ASSERT_TRUE(s.CheckBackupFile()); // copies the template into BackupDir
    // ConnectDB opens the upload data file in backup and turns the lamp green, and
    // uploadConnection() then points at that file.
    ASSERT_TRUE(s.ConnectDB());
    EXPECT_TRUE(s.lampGreen());
    ASSERT_TRUE(s.uploadConnection()->execute(QStringLiteral("INSERT INTO OCheck (CheckNo) VALUES ('A0001')")));
    // The day close empties OCheck in the upload file, so the inserted row is gone afterwards.
    ASSERT_TRUE(s.BillClose());
    auto rs = s.uploadConnection()->query(QStringLiteral("SELECT * FROM OCheck"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    // DisConnectHost turns the lamp red and drops the upload connection.
    s.DisConnectHost();
    EXPECT_TRUE(s.lampRed());
    EXPECT_EQ(s.uploadConnection(), nullptr);
}

TEST_F(ServiceTest, UnopenableUploadFileLatchesTheYellowLamp)
{
    settings().workMode = QStringLiteral("RUR");
    // Entry.MDB holds bytes that are not an Access file, so opening it fails.
    writeFileBytes(backup(QStringLiteral("Entry.MDB")), "not an access file");
    Service s;
    EXPECT_FALSE(s.ConnectDB());
    EXPECT_TRUE(s.lampYellow());
    EXPECT_TRUE(gridHas(QStringLiteral("無法連線到備份資料檔")));
    // Counts the dialogs after the first failure; the second failure must not add another.
    const int shown = static_cast<int>(scripted.texts().count(QStringLiteral("無法連線到備份資料檔")));
    EXPECT_FALSE(s.ConnectDB()); // the message window only the first time
    EXPECT_EQ(scripted.texts().count(QStringLiteral("無法連線到備份資料檔")), shown);
}

} // namespace

namespace {

TEST_F(ServiceTest, ClosedDayWithoutSalesCompletesTheDayClose)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("GOLD_SD");
    // EmptyDay counts as a completed day, so the close advances the day and notes the empty day in
    // the grid.
    registerExporter(QStringLiteral("SendDataByGold_SD"),
                     [](const RunContext&, std::optional<QDate>) { return ExportResult::EmptyDay; });
    Service s;
    EXPECT_TRUE(s.BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
    EXPECT_TRUE(gridHas(QStringLiteral("營業日無交易資料:2024/01/31")));

    // A real failure still holds the day.
    settings().opDate = QStringLiteral("2024/01/31");
    // Re-registering replaces the exporter with one that fails.
    registerExporter(QStringLiteral("SendDataByGold_SD"),
                     [](const RunContext&, std::optional<QDate>) { return ExportResult::Failed; });
    EXPECT_FALSE(s.BillClose());
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/01/31"));
}

// ---- Faults around the cycle ----------------------------------------------------------------------------------

TEST_F(ServiceTest, FrozenDatabasePathFailsTheCycleAndTheNextOneReconnects)
{
    ORL_REQUIRE_PG(db);
    orl::test::TcpProxy proxy;
    // The proxy forwards to PostgreSQL on port 5432 and can pause the traffic.
    ASSERT_TRUE(proxy.start(5432)) << proxy.error().toStdString();
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    // The host,port form of dataSource sends the service through the proxy.
    settings().dataSource = QStringLiteral("127.0.0.1,") + QString::number(proxy.port());
    settings().sqlTimeout = 2; // the cut comes a little later; a real installation waits 45 s

    // The export reads the POS as a real one does; the path freezes while it waits for the answer.
    bool freeze = true;
    // The exporter pauses the proxy before its query, so the query gets no answer until the 2 s
    // timeout cuts the connection, and calls records failed.
    registerExporter(QStringLiteral("SendDataByTMALL"), [&](const RunContext& ctx, std::optional<QDate>) {
        if (freeze)
            proxy.pause();
        auto rs = ctx.pos->query(QStringLiteral("select count(*) as n from OCHECK"));
        calls << (rs ? QStringLiteral("read") : QStringLiteral("failed"));
        return rs ? ExportResult::Delivered : ExportResult::Failed;
    });
    Service s;
    ASSERT_TRUE(s.cmdStart());
    s.ServiceWorking();
    EXPECT_FALSE(s.lastJobOk());
    EXPECT_EQ(calls, QStringList{QStringLiteral("failed")});
    EXPECT_TRUE(fromBig5(readFile(globals().logPath)).contains(QStringLiteral("沒有回應,連線已中斷")));
    // ServiceWorld left the check time empty, and a failed cycle does not set it.
    EXPECT_TRUE(settings().lastCheckTime.isEmpty());

    // The path flows again: the next cycle notices the cut connection, opens a new one and delivers.
    proxy.resume();
    freeze = false;
    fakeClock.current = fakeClock.current.addSecs(300);
    s.ServiceWorking();
    EXPECT_TRUE(s.lastJobOk());
    // The second cycle finds the dead connection, reconnects and reads through the resumed proxy.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("failed"), QStringLiteral("read")}));
    EXPECT_TRUE(gridHas(QStringLiteral("POS資料庫連線中斷,重新連線")));
    EXPECT_TRUE(gridHas(QStringLiteral("重新連線POS資料庫ok")));
}

TEST_F(ServiceTest, FrozenPathDuringTheReconnectPingFailsTooAndRecovers)
{
    ORL_REQUIRE_PG(db);
    orl::test::TcpProxy proxy;
    ASSERT_TRUE(proxy.start(5432)) << proxy.error().toStdString();
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    settings().dataSource = QStringLiteral("127.0.0.1,") + QString::number(proxy.port());
    settings().sqlTimeout = 2;
    fakeExporter(QStringLiteral("SendDataByTMALL"), true);
    Service s;
    ASSERT_TRUE(s.cmdStart());
    proxy.pause(); // frozen between cycles: the ping, then the new connection, give up on their own
    s.ServiceWorking();
    EXPECT_FALSE(s.lastJobOk());
    // The export is never reached while the connection cannot be made.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(gridHas(QStringLiteral("連線POS資料庫失敗!")));

    proxy.resume();
    s.ServiceWorking();
    // After resume, the cycle reconnects and exports once.
    EXPECT_TRUE(s.lastJobOk());
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(ServiceTest, AnExceptionInACycleIsLoggedAndTheServiceGoesOn)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    int runs = 0;
    // The side effect throws only on the first run, which runs counts.
    fakeExporter(QStringLiteral("SendDataByTMALL"), true, [&](std::optional<QDate>) {
        if (++runs == 1)
            throw std::runtime_error("disk controller gone");
    });
    Service s;
    ASSERT_TRUE(s.cmdStart());
    s.setCheckInterval(0);
    s.tick();
    // The exception counts as a failed job and clears the busy state. It is written to the error
    // file, and the tick keeps running.
    EXPECT_FALSE(s.lastJobOk());
    EXPECT_FALSE(s.isBusy());
    EXPECT_TRUE(s.tickRunning()); // the next cycle comes as usual
    EXPECT_TRUE(fromBig5(readFile(globals().errPath)).contains(QStringLiteral("disk controller gone")));
    s.tick();
    EXPECT_TRUE(s.lastJobOk());
}

TEST_F(ServiceTest, EachCycleReadsTheSettingsFileOnceAndTakesChangesFromIt)
{
    ORL_REQUIRE_PG(db);
    settings().workMode = QStringLiteral("TMALL");
    settings().opDate = QStringLiteral("2024/02/01");
    settings().ftpHost = QStringLiteral("old.example");
    settings().storeNo = QStringLiteral("S01");
    QStringList seen;
    fakeExporter(QStringLiteral("SendDataByTMALL"), true, [&](std::optional<QDate>) {
        seen << settings().ftpHost + u'|' + settings().storeNo;
    });
    Service s;
    ASSERT_TRUE(s.cmdStart());
    // The INI is rewritten after start with a new FTP host and without StoreNo.
    writeFileBytes(globals().iniPath, "[Param]\r\nOPDate=2024/02/01\r\nFTPHost=new.example\r\n");

    for (int cycle = 0; cycle < 3; ++cycle) {
        const int before = settingsFileReads();
        s.ServiceWorking();
        EXPECT_TRUE(s.lastJobOk());
        // Each ServiceWorking call reads the settings file exactly once, as counted by
        // settingsFileReads().
        EXPECT_EQ(settingsFileReads() - before, 1) << "cycle " << cycle;
    }
    // The edited key counts from the next cycle on; a key the file lacks keeps its running value.
    EXPECT_EQ(seen.first(), QStringLiteral("new.example|S01"));
    // OPDate in the file matches the running day, so the cycle does not move it.
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/02/01"));
}

} // namespace
