// The real orlune binary through its command line.
#include "core/DeliveryLedger.h"
#include "core/TextCodec.h"
#include "jet/JetDatabase.h"
#include "posdb/MdbFactory.h"
#include "support/FaultMounts.h"
#include "support/FtpServer.h"
#include "support/PgTestDb.h"
#include "support/TcpProxy.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

using orl::test::PgTestDb;

namespace {

// Outcome of one finished run. exitCode stays -1 when the process crashed or did not end normally,
// because run maps anything but NormalExit to -1. out and err hold everything printed to stdout
// and stderr.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

/// The real binary running in the background (a service, or a command to be killed half way).
struct OrluneProcess {
    QProcess p;
    // Collects stdout across every waitFor and terminate call. The text counts in waitFor
    // therefore cover everything printed since start, not just the latest read.
    QString out;

    // Sets XDG_CONFIG_HOME below home, so per-user settings the binary stores land in the test's
    // temporary folder. Returns false only when the process could not be launched.
    bool start(const QString& home, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
        p.setProcessEnvironment(env);
        p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")), QStringList{QStringLiteral("--home"), home} + args);
        return p.waitForStarted();
    }
    /// Waits until `text` was printed `times` times (false after about a minute).
    bool waitFor(const QString& text, int times = 1)
    {
        // Does at most 300 reads of up to 200 ms each, about a minute in all. It stops early once
        // text has appeared `times` times or the process has left the Running state.
        for (int i = 0; i < 300 && out.count(text) < times && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(200);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
        }
        // This read after the loop picks up output that arrived between the last poll and the
        // process ending. A call made after the process has ended just drains what is left.
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        return out.count(text) >= times;
    }
    /// SIGTERM, and the exit status once it has ended (-1 when it crashed or did not end).
    int terminate()
    {
        p.terminate();
        // Allows 30 seconds for a clean shutdown. Past that the result is -1, as for a crash.
        if (!p.waitForFinished(30000))
            return -1;
        // Reads the rest of stdout before answering, so callers can check the shutdown messages in
        // out.
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    /// kill -9, as a power cut or the task manager would end it; true once it has ended.
    bool killHard()
    {
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        // SIGKILL gives the binary no chance to tidy up. QProcess reports such an end as
        // CrashExit, which the result requires.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::CrashExit;
    }
    ~OrluneProcess()
    {
        // Ends a binary still running when a test stops early on a failed assertion, so it does
        // not outlive the test.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

// Each test gets a fresh temporary home folder with a backup subfolder, and the PgTestDb db whose
// name writeIni puts into the settings file. A home that could not be created fails the test in
// SetUp.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("backup"));
    }

    // Runs the binary to completion, waiting up to two minutes. homeDir replaces the --home
    // folder, but XDG_CONFIG_HOME always stays under the fixture's home.
    CliRun run(const QStringList& args, const QString& homeDir = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
        p.setProcessEnvironment(env);
        QStringList all = {QStringLiteral("--home"), homeDir.isEmpty() ? home.path() : homeDir};
        all << args;
        p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")), all);
        p.closeWriteChannel(); // nothing may ever wait for input
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // Overwrites Orlune.INI with CRLF lines encoded by orl::toBig5. The file holds the given
    // WorkMode and OPDate, the fixture database and the fixture's backup folder. For example,
    // writeIni("TMALL", "2024/02/01") yields WorkMode=TMALL and OPDate=2024/02/01, and any lines
    // appended earlier are gone.
    void writeIni(const QString& mode, const QString& opDate)
    {
        QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString text = QStringLiteral("[Param]\r\nWorkMode=%1\r\nDataSource=127.0.0.1\r\nDBName=%2\r\nBackupDir=%3\r\n"
                                            "OPDate=%4\r\nCashPayType=01\r\nStoreNo=S01\r\n")
                                 .arg(mode, db.name(), QDir(home.path()).filePath(QStringLiteral("backup")), opDate);
        f.write(orl::toBig5(text));
    }

    // backup("ORD20240201.txt") gives <home>/backup/ORD20240201.txt. backup(QString()) gives the
    // folder itself, as used with entryList.
    QString backup(const QString& name) const { return QDir(home.path()).filePath(QStringLiteral("backup/") + name); }

    /// Adds lines to the settings file.
    void appendIni(const QByteArray& lines, const QString& homeDir = QString())
    {
        // Appending keeps what writeIni wrote. Callers pass CRLF-ended lines to match it.
        QFile ini(QDir(homeDir.isEmpty() ? home.path() : homeDir).filePath(QStringLiteral("Orlune.INI")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(lines);
    }

    // Raw bytes, so tests compare with ASCII byte literals such as "OPDate=2024/02/02".
    QByteArray iniText() const { return readAll(QDir(home.path()).filePath(QStringLiteral("Orlune.INI"))); }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as an empty array. A missing file therefore compares
        // equal to an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    /// The POS closes 2024/02/01: every check settled, the log rows written, the business day moved on.
    void posClosesTheDay()
    {
        // Only checks with no OPDate yet are settled onto 2024-02-01; rows already settled keep
        // theirs.
        ASSERT_TRUE(db.exec(QStringLiteral("update OCHECK set OPDate = '2024-02-01' where OPDate is null")));
        // Two xxAPLOG rows with ProgID RQ0209, in this order. SigtermEndsTheDayCloseWaitAtOnce
        // inserts only the first, which leaves a close begun but unfinished.
        ASSERT_TRUE(db.exec(QStringLiteral(
            "insert into xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) values "
            "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/02/01日結作業', '', now()),"
            "('MGR', 'WS01', 'RQ0209', '日結作業完成', '營業日:2024/02/01', '', now())")));
        // upper() finds the parameter row whatever case its ParamID is stored in.
        ASSERT_TRUE(
            db.exec(QStringLiteral("update xxPARAM set ParamValue = '2024/02/02' where upper(ParamID) = 'OPDATE'")));
    }

    QTemporaryDir home;
    PgTestDb db;
};

TEST_F(CliTest, UsageAndConfigurationErrorsGiveTwo)
{
    // Every list must give exit code 2 and "usage" on stderr. The lists are: an unknown command,
    // resend with no date, an impossible date (February 30) and a date without slashes.
    const QList<QStringList> bad = {
        {QStringLiteral("bogus")},
        {QStringLiteral("resend")},
        {QStringLiteral("resend"), QStringLiteral("2024/02/30")},
        {QStringLiteral("resend"), QStringLiteral("20240130")},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage")));
    }
    // The "nowhere" folder is never created, so the run finds no settings file. That also counts
    // as a configuration error (2) with a message on stderr.
    const CliRun missing = run({QStringLiteral("cycle")}, QDir(home.path()).filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(CliTest, CycleWithoutDatabaseFails)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("SHHYI"), QStringLiteral("2024/02/01"));
    QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Replacing raw bytes works on the Big5 file because Big5 leaves ASCII bytes as they are. A
    // connection failure is expected to give 1, not the 2 used for usage errors.
    const QByteArray text = f.readAll().replace(db.name().toLatin1(), "no_such_database");
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    const CliRun r = run({QStringLiteral("cycle")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("連線POS資料庫失敗!")));
}

TEST_F(CliTest, CycleRunsOneCycleAndPrintsTheLogGrid)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("SHHYI"), QStringLiteral("2024/02/01"));
    const CliRun r = run({QStringLiteral("cycle")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("START")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("*** Server ShutDown ***")));
    // Orlune.LOG is written in Big5 and is decoded with orl::fromBig5 before searching.
    const QString log = orl::fromBig5([&] {
        QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.LOG")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(log.contains(QStringLiteral("服務已啟動...(")));
    // The connection string's password must not reach the log.
    EXPECT_FALSE(log.contains(QStringLiteral("PWD=7305")));
}

TEST_F(CliTest, CycleDeliversTheRunningDayInTmall)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    const CliRun r = run({QStringLiteral("cycle")});
    // A single cycle in TMALL mode, with the POS day still open.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The checks settled so far on the running day are appended to the day's files in BackupDir.
    EXPECT_TRUE(QFile::exists(backup(QStringLiteral("ORD20240201.txt"))));
}

TEST_F(CliTest, ServiceDeliversTheWholeDayWhenThePosClosesIt)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // With MinCheckTime=1 the service's first cycle comes after about one second, as
    // SigtermEndsTheDayCloseWaitAtOnce relies on.
    appendIni("MinCheckTime=1\r\n");

    OrluneProcess svc;
    ASSERT_TRUE(svc.start(home.path(), {QStringLiteral("service")}));
    ASSERT_TRUE(svc.waitFor(QStringLiteral("START")));

    // The POS closes 2024/02/01: every check settled, the log rows written, the business day moved on.
    ASSERT_TRUE(db.exec(QStringLiteral("update OCHECK set OPDate = '2024-02-01' where OPDate is null")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "insert into xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) values "
        "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/02/01日結作業', '', now()),"
        "('MGR', 'WS01', 'RQ0209', '日結作業完成', '營業日:2024/02/01', '', now())")));
    ASSERT_TRUE(db.exec(QStringLiteral("update xxPARAM set ParamValue = '2024/02/02' where upper(ParamID) = 'OPDATE'")));

    // Waits for the message printed once the day close's files are done, then expects a clean
    // SIGTERM exit with 0.
    EXPECT_TRUE(svc.waitFor(QStringLiteral("日結重新轉出交易資料完成."))) << svc.out.toStdString();
    EXPECT_EQ(svc.terminate(), 0);

    // The whole day is in BackupDir, where the mall collects it.
    for (const char* prefix : {"ORD", "PAY", "TAX"}) {
        SCOPED_TRACE(prefix);
        const QString name = QLatin1String(prefix) + QStringLiteral("20240201.txt");
        EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath(name)));
        QFile whole(QDir(home.path()).filePath(name));
        QFile delivered(backup(name));
        if (whole.open(QIODevice::ReadOnly) && delivered.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(whole.readAll(), delivered.readAll());
        }
    }
    QFile settingsFile(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    // After the close, the settings file follows the POS to the next business day.
    EXPECT_TRUE(settingsFile.readAll().contains("OPDate=2024/02/02"));
}

TEST_F(CliTest, ResendDeliversAChosenDayInTmall)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    const CliRun r = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")});
    // resend of a past day in TMALL mode exits 0 and leaves the day's three files in backup. stdin
    // was closed by run, so any prompt could not have blocked.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    for (const char* p : {"ORD", "PAY", "TAX"})
        EXPECT_TRUE(QFile::exists(backup(QLatin1String(p) + QStringLiteral("20240130.txt")))) << p;
    // The question's text reaches stderr; nothing waited for an answer.
    EXPECT_TRUE(r.err.contains(QStringLiteral("資料重轉OK,營業日:2024/01/30")));
}

TEST_F(CliTest, StatusListsTheDaysOnRecordAndTellsWhetherAllWereDelivered)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // Before any delivery the status list is empty and the exit code is 0.
    CliRun r = run({QStringLiteral("status")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("no deliveries on record")));

    ASSERT_EQ(run({QStringLiteral("resend"), QStringLiteral("2024/01/30")}).exitCode, 0);
    // 2024/01/31 was closed by the POS but never delivered; 2024/02/01 is the open day.
    r = run({QStringLiteral("status"), QStringLiteral("--days"), QStringLiteral("3660")});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    // The day's three files in BackupDir are on record.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("2024/01/30 TMALL    delivered +3 ")))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2024/01/31 TMALL    missing"))) << r.out.toStdString();

    ASSERT_EQ(run({QStringLiteral("resend"), QStringLiteral("2024/01/31")}).exitCode, 0);
    r = run({QStringLiteral("status"), QStringLiteral("--days"), QStringLiteral("3660")});
    // With 2024/01/31 delivered too, nothing closed is missing and status returns 0.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2024/01/31 TMALL    delivered"))) << r.out.toStdString();

    // --days with no value, or with a value that is not a number, is a usage error (2).
    for (const QStringList& bad : {QStringList{QStringLiteral("status"), QStringLiteral("--days")},
                                   QStringList{QStringLiteral("status"), QStringLiteral("--days"), QStringLiteral("x")}})
        EXPECT_EQ(run(bad).exitCode, 2);
}

TEST_F(CliTest, ResendTodayClearsTheLastCheckTime)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // run sets XDG_CONFIG_HOME to <home>/.config. The test relies on the binary reading
    // TAVRINE.ini there, so a LastCheckTime is planted before resend-today.
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    QFile store(QDir(home.path()).filePath(QStringLiteral(".config/TAVRINE.ini")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("[Orlune]\nLastCheckTime=2024/02/01 10:00:00\n");
    store.close();
    const CliRun r = run({QStringLiteral("resend-today")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // Passes as long as the planted time is no longer in the file, whether the key was removed or
    // rewritten.
    EXPECT_FALSE(store.readAll().contains("2024/02/01 10:00:00"));
}

TEST_F(CliTest, ServiceStopsOnSigterm)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("SHHYI"), QStringLiteral("2024/02/01"));
    // Wait until the service reports its start, then ask it to end.
    OrluneProcess svc;
    ASSERT_TRUE(svc.start(home.path(), {QStringLiteral("service")}));
    ASSERT_TRUE(svc.waitFor(QStringLiteral("START")));

    // A second copy in the same folder ends silently.
    const CliRun second = run({QStringLiteral("service")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.out.isEmpty());

    EXPECT_EQ(svc.terminate(), 0);
    EXPECT_TRUE(svc.out.contains(QStringLiteral("*** Server ShutDown ***")));
}

// kill -9 in the middle of a TMALL cycle (held on a locked table while the day's lines are being written) leaves
// no half file and no torn line; the next cycle writes every check exactly once.
TEST_F(CliTest, TmallCycleKilledMidRunThenRunAgainHasEveryCheckOnce)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // psql takes an ACCESS EXCLUSIVE lock on invoice inside a transaction and holds it for up to
    // 120 seconds, so the cycle blocks when it reaches that table. Without psql the test is
    // reported missing rather than failed.
    QProcess locker;
    QProcessEnvironment lockEnv = QProcessEnvironment::systemEnvironment();
    lockEnv.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("7305"));
    locker.setProcessEnvironment(lockEnv);
    locker.start(QStringLiteral("psql"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-U"), QStringLiteral("JXSA"),
                  QStringLiteral("-d"), db.name(), QStringLiteral("-c"),
                  QStringLiteral("BEGIN; LOCK TABLE invoice IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(120); COMMIT;")});
    if (!locker.waitForStarted())
        ORL_MISSING("psql is needed to hold a table lock");
    // Counts sessions of the test database in pg_stat_activity that match filter. Gives -1 when
    // the query or its row fails.
    auto sessions = [&](const QString& filter) {
        auto rs = db.connection().query(QStringLiteral("select count(*) as n from pg_stat_activity where datname = '") +
                                        db.name() + QStringLiteral("' and ") + filter);
        return rs && rs->next() ? rs->number(QStringLiteral("n")) : -1;
    };
    // The lock itself, not the session's text (which this very query would match too).
    const auto lockHeld = [&] {
        auto rs = db.connection().query(QStringLiteral(
            "select count(*) as n from pg_locks l join pg_class c on c.oid = l.relation "
            "where c.relname = 'invoice' and l.mode = 'AccessExclusiveLock' and l.granted"));
        return rs && rs->next() && rs->number(QStringLiteral("n")) > 0;
    };
    // Polls for up to 30 seconds until pg_locks shows the lock granted.
    for (int i = 0; i < 300 && !lockHeld(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(lockHeld()) << "psql did not take the table lock";

    OrluneProcess cycle;
    ASSERT_TRUE(cycle.start(home.path(), {QStringLiteral("cycle")}));
    // The cycle waits on the lock once it has begun the day's lines.
    bool waiting = false;
    // A session of this database waiting on a Lock is taken as the cycle blocked on invoice. Up to
    // 30 seconds are allowed.
    for (int i = 0; i < 300 && !waiting; ++i) {
        QThread::msleep(100);
        waiting = sessions(QStringLiteral("wait_event_type = 'Lock'")) > 0;
    }
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(cycle.killHard());
    // Ends psql's backend so the lock goes away. pid <> pg_backend_pid() keeps this statement,
    // whose own text matches the pattern, from ending its own session.
    ASSERT_TRUE(db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where query like "
                                       "'%pg_sleep(120)%' and pid <> pg_backend_pid()")));
    locker.waitForFinished(30000);
    // The killed run must have left none of the day's files in backup.
    for (const char* prefix : {"ORD", "PAY", "TAX"})
        EXPECT_FALSE(QFile::exists(backup(QLatin1String(prefix) + QStringLiteral("20240201.txt")))) << prefix;

    const CliRun again = run({QStringLiteral("cycle")});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    const QByteArray ord = readAll(backup(QStringLiteral("ORD20240201.txt")));
    // A file ending in '\n' splits into one more piece than it has lines, the last one empty. For
    // example, "a\r\nb\r\n" gives "a\r", "b\r" and "", so the loop visits two lines.
    const QList<QByteArray> lines = ord.split('\n');
    ASSERT_GT(lines.size(), 1);
    EXPECT_TRUE(lines.last().isEmpty()); // ends with its line end
    QSet<QByteArray> serials;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        // Splitting on '\n' leaves the '\r' of each CRLF on the last field, hence "Y\r".
        ASSERT_EQ(fields.size(), 5) << lines[i].constData(); // stamp, serial, amount, net, "Y\r"
        EXPECT_EQ(fields[4], QByteArray("Y\r"));
        EXPECT_FALSE(serials.contains(fields[1])) << "doubled: " << lines[i].constData();
        serials.insert(fields[1]);
    }
    // The rows that should be written once each are OCHECK rows for 2024-02-01 with a BillTime, no
    // OPDate and a CheckNo of at most 10 characters. Their count must equal the number of distinct
    // serials.
    auto rs = db.connection().query(QStringLiteral(
        "select count(*) as n from OCHECK where CheckDate = '2024-02-01' and BillTime <> '' and OPDate is null "
        "and length(CheckNo) <= 10"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(serials.size(), static_cast<qsizetype>(rs->number(QStringLiteral("n"))));
    // No file whose name starts with ~ remains in backup, hidden files included.
    EXPECT_TRUE(QDir(backup(QString())).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A day close whose BackupDir is read-only is no success: the business day stays and the window says so, and
// the service repeats the close in its next cycles until the folder can be written, the day-time files kept as
// "-1". (The running service is used: a new start follows the POS's business day in this mode.)
TEST_F(CliTest, TmallDayCloseWithReadOnlyBackupDirIsRepeated)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    appendIni("MinCheckTime=1\r\n");
    // A first cycle writes the day-time ORD file for the running day. Its bytes are kept to
    // compare later.
    const CliRun first = run({QStringLiteral("cycle")});
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
    const QByteArray dayTime = readAll(backup(QStringLiteral("ORD20240201.txt")));
    ASSERT_FALSE(dayTime.isEmpty());

    orl::test::ReadOnlyFolder readOnly;
    // Where the folder cannot be made read-only, the test is reported missing.
    if (!readOnly.protect(backup(QString())))
        ORL_MISSING(readOnly.error().toStdString());
    OrluneProcess svc;
    ASSERT_TRUE(svc.start(home.path(), {QStringLiteral("service")}));
    ASSERT_TRUE(svc.waitFor(QStringLiteral("START")));
    posClosesTheDay();

    // Waits for the retry message the service prints when the close cannot move its files into the
    // read-only backup folder.
    EXPECT_TRUE(svc.waitFor(QStringLiteral("日結檔案無法搬移到備份目錄,下次自動重試,營業日:2024/02/01")))
        << svc.out.toStdString();
    EXPECT_FALSE(svc.out.contains(QStringLiteral("日結重新轉出交易資料完成.")));
    // While the close fails, the business day and the day-time file stay as they were.
    EXPECT_TRUE(iniText().contains("OPDate=2024/02/01"));
    EXPECT_EQ(readAll(backup(QStringLiteral("ORD20240201.txt"))), dayTime);

    readOnly.release();
    // With the folder writable again, a later cycle repeats the close and finishes it.
    EXPECT_TRUE(svc.waitFor(QStringLiteral("日結重新轉出交易資料完成."))) << svc.out.toStdString();
    EXPECT_EQ(svc.terminate(), 0);
    EXPECT_TRUE(iniText().contains("OPDate=2024/02/02"));
    // The earlier day-time file is kept under the -1 name, and the new ORD, PAY and TAX files
    // match those in the home folder.
    EXPECT_EQ(readAll(backup(QStringLiteral("ORD20240201-1.txt"))), dayTime);
    for (const char* prefix : {"ORD", "PAY", "TAX"}) {
        const QString name = QLatin1String(prefix) + QStringLiteral("20240201.txt");
        EXPECT_EQ(readAll(backup(name)), readAll(QDir(home.path()).filePath(name))) << prefix;
    }
}

// A TMALL re-send that cannot write into the program folder (full) puts the delivered files back where they were
// and exits 1; with room again it delivers.
TEST_F(CliTest, TmallResendWithTheProgramFolderFullKeepsTheDeliveredFiles)
{
    ORL_REQUIRE_PG(db);
    // prog is a small mounted disk used as the program folder. The copied Orlune.INI still names
    // the fixture's backup folder, so deliveries land outside the small disk.
    const QString prog = QDir(home.path()).filePath(QStringLiteral("prog"));
    orl::test::SmallDisk disk;
    if (!disk.mount(prog, 512))
        ORL_MISSING(disk.error().toStdString());
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    ASSERT_TRUE(QFile::copy(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")),
                            QDir(prog).filePath(QStringLiteral("Orlune.INI"))));
    const QStringList day = {QStringLiteral("ORD20240130.txt"), QStringLiteral("PAY20240130.txt"),
                             QStringLiteral("TAX20240130.txt")};
    // Runs with --home prog. XDG_CONFIG_HOME still points under the fixture's home.
    const CliRun first = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")}, prog);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    QList<QByteArray> delivered;
    for (const QString& name : day)
        delivered << readAll(backup(name));
    ASSERT_FALSE(delivered.first().isEmpty());

    // Fills the small disk, so the next re-send cannot write into the program folder.
    ASSERT_TRUE(disk.fill(0));
    const CliRun full = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")}, prog);
    // Exit 1, and each delivered file keeps the bytes recorded after the first re-send.
    EXPECT_EQ(full.exitCode, 1) << full.out.toStdString() << full.err.toStdString();
    for (qsizetype i = 0; i < day.size(); ++i)
        EXPECT_EQ(readAll(backup(day[i])), delivered[i]) << day[i].toStdString();
    // No file named with a -2 suffix is left in backup.
    EXPECT_TRUE(QDir(backup(QString())).entryList({QStringLiteral("*-2.txt")}, QDir::Files).isEmpty());

    disk.release();
    // After release, the re-send delivers again with the same bytes as the first time.
    const CliRun again = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")}, prog);
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    for (qsizetype i = 0; i < day.size(); ++i)
        EXPECT_EQ(readAll(backup(day[i])), delivered[i]) << day[i].toStdString();
}

// resend exits 0 only when the day was delivered.
TEST_F(CliTest, ResendExitStatusTellsWhetherTheDayWasDelivered)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // With BackupDir gone, the re-send exits 1 and reports on stderr. The folder is then recreated
    // for the FTP part.
    ASSERT_TRUE(QDir(backup(QString())).removeRecursively());
    const CliRun noBackup = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")});
    EXPECT_EQ(noBackup.exitCode, 1) << noBackup.out.toStdString();
    EXPECT_TRUE(noBackup.err.contains(QStringLiteral("資料重轉到上傳資料檔失敗,營業日:2024/01/30")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("backup")));

    // The mall's FTP server is down: the day's file is written, but not delivered.
    writeIni(QStringLiteral("UNV"), QStringLiteral("2024/02/01"));
    appendIni(QStringLiteral("FTPHost=127.0.0.1:%1\r\nFTPUser=u\r\nFTPPwd=p\r\nFTPSendDir=in\r\n")
                  .arg(orl::test::closedPort())
                  .toLatin1());
    const CliRun ftpDown = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")});
    EXPECT_EQ(ftpDown.exitCode, 1) << ftpDown.out.toStdString();
    EXPECT_TRUE(ftpDown.out.contains(QStringLiteral("檔案上傳失敗，下次自動重送")));
    // The failed upload still leaves the day's BS01 file in backup.
    EXPECT_TRUE(QFile::exists(backup(QStringLiteral("BS0120240130.txt")))) << ftpDown.out.toStdString();
}

// kill -9 while a re-send sits in an upload (one waiting file already sent and moved into LOG): every row of the
// ledger still names a file that is there with the bytes it recorded, the next start counts the killed run as
// failed, and the next re-send delivers the day.
TEST_F(CliTest, ResendKilledInItsUploadLeavesTheLedgerTrue)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("UNV"), QStringLiteral("2024/02/01"));
    const QString iniWithoutFtp = QString::fromLatin1(iniText());
    // Rebuilds the settings file from the text saved before any FTP lines, plus FTP lines for
    // host. Each switch replaces the previous FTP lines instead of piling them up.
    auto useFtp = [&](const QString& host) {
        QFile ini(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(iniWithoutFtp.toLatin1() +
                  QStringLiteral("FTPHost=%1\r\nFTPUser=orlune\r\nFTPPwd=s3cret-pw\r\nFTPSendDir=in\r\n")
                      .arg(host)
                      .toLatin1());
    };
    // 01/30 waits for the mall, whose server is down.
    useFtp(QStringLiteral("127.0.0.1:%1").arg(orl::test::closedPort()));
    EXPECT_EQ(run({QStringLiteral("resend"), QStringLiteral("2024/01/30")}).exitCode, 1);
    ASSERT_TRUE(QFile::exists(backup(QStringLiteral("BS0120240130.txt"))));

    // The server is back but hangs on the second file: 01/30 arrives, 01/31 never does.
    orl::test::FtpServer hanging;
    // The server hangs on the second STOR. The 01/31 re-send first uploads the waiting 01/30 file
    // and then blocks on its own.
    ASSERT_TRUE(hanging.start(false, {QStringLiteral("--hang-on-stor"), QStringLiteral("2")}))
        << hanging.error().toStdString();
    hanging.makeDir(QStringLiteral("in"));
    useFtp(hanging.host());
    OrluneProcess resend;
    ASSERT_TRUE(resend.start(home.path(), {QStringLiteral("resend"), QStringLiteral("2024/01/31")}));
    auto stores = [&] { return hanging.commands().filter(QRegularExpression(QStringLiteral("^STOR "))).size(); };
    // Waits up to a minute for two STOR commands, stopping early if the re-send has already ended.
    for (int i = 0; i < 600 && stores() < 2 && resend.p.state() == QProcess::Running; ++i)
        QThread::msleep(100);
    ASSERT_EQ(stores(), 2) << hanging.commands().join(u'|').toStdString();
    ASSERT_TRUE(resend.killHard());
    hanging.stop();

    auto ledgerFiles = [&] {
        // Opens the ledger directly from Orlune.ledger.sqlite in home and lists UNV files for
        // 01/30 first, then for 01/31.
        orl::DeliveryLedger ledger(QDir(home.path()).filePath(QStringLiteral("Orlune.ledger.sqlite")));
        EXPECT_TRUE(ledger.isOpen());
        QList<orl::LedgerFile> all = ledger.files(QStringLiteral("UNV"), QDate(2024, 1, 30));
        all += ledger.files(QStringLiteral("UNV"), QDate(2024, 1, 31));
        return all;
    };
    QList<orl::LedgerFile> files = ledgerFiles();
    ASSERT_EQ(files.size(), 2);
    // Every ledger row must name an existing file whose SHA-256 matches the one recorded.
    for (const orl::LedgerFile& f : files) {
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_TRUE(QFile::exists(f.path));
        EXPECT_EQ(orl::fileSha256(f.path), f.sha256);
    }
    // The uploaded 01/30 file is Confirmed and lies in backup/LOG. The 01/31 file was never
    // uploaded and stays Written.
    EXPECT_EQ(files[0].state, orl::FileState::Confirmed);
    EXPECT_EQ(files[0].path, QFileInfo(backup(QStringLiteral("LOG/BS0120240130.txt"))).absoluteFilePath());
    EXPECT_EQ(files[1].state, orl::FileState::Written);
    EXPECT_TRUE(QDir(backup(QString())).entryList({QStringLiteral("~*")}, QDir::Files | QDir::Hidden).isEmpty());

    // The next start records the killed run as failed; the re-send then delivers the day.
    orl::test::FtpServer good;
    ASSERT_TRUE(good.start()) << good.error().toStdString();
    good.makeDir(QStringLiteral("in"));
    useFtp(good.host());
    // The first run after the kill is a status run, which exits 1 because 01/31 is not delivered.
    const CliRun status = run({QStringLiteral("status"), QStringLiteral("--days"), QStringLiteral("3660")});
    EXPECT_EQ(status.exitCode, 1);
    const CliRun again = run({QStringLiteral("resend"), QStringLiteral("2024/01/31")});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    // The next re-send reaches the working server and puts the file in its in folder. The log must
    // then contain the Big5 bytes of the message for the interrupted run.
    EXPECT_TRUE(QFile::exists(QDir(good.root()).filePath(QStringLiteral("in/BS0120240131.txt"))));
    EXPECT_TRUE(readAll(QDir(home.path()).filePath(QStringLiteral("Orlune.LOG")))
                    .contains(orl::toBig5(QStringLiteral("上次執行中斷"))));
    // Every file the ledger names still exists after the successful re-send.
    for (const orl::LedgerFile& f : ledgerFiles())
        EXPECT_TRUE(QFile::exists(f.path)) << f.path.toStdString();
}

} // namespace

namespace {

TEST_F(CliTest, SyncMenuLoadsTheHostsMenusInModePosOnly)
{
    ORL_REQUIRE_PG(db);
    // A second database holding only the schema plays the host, with one MENUTYPE row of TypeNo
    // 77.
    PgTestDb host(PgTestDb::Content::Schema);
    ORL_REQUIRE_PG(host);
    ASSERT_TRUE(host.exec(QStringLiteral("insert into MENUTYPE (TypeNo, TypeName) values (77, '主機類別')")));

    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    // sync-menu is refused (exit 1) in TMALL mode. The settings are then rewritten in POS mode
    // with the host database's settings.
    EXPECT_EQ(run({QStringLiteral("sync-menu")}).exitCode, 1);

    QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(orl::toBig5(QStringLiteral("[Param]\r\nWorkMode=POS\r\nDataSource=127.0.0.1\r\nDBName=%1\r\n"
                                       "BackupDir=127.0.0.1\r\nHostDBMS=PostgreSQL\r\nHostDBName=%2\r\n"
                                       "HostUser=JXSA\r\nHostPwd=7305\r\nOPDate=2024/02/01\r\n")
                            .arg(db.name(), host.name())));
    f.close();
    const CliRun r = run({QStringLiteral("sync-menu")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("DDMenu_SC.TXT"))));
    // The local MENUTYPE ends up with exactly the host's one row, so any earlier local rows are
    // gone.
    auto rs = db.connection().query(QStringLiteral("select TypeNo, TypeName from MENUTYPE"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("TypeName")), QStringLiteral("主機類別"));
    EXPECT_FALSE(rs->next());
}

TEST_F(CliTest, RurCycleFillsEntryMdbAndUpdateMenuAppliesProductFiles)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("RUR"), QStringLiteral("2024/02/01"));
    // A cycle in RUR mode fills Entry.MDB in backup with the running day's billed checks.
    CliRun r = run({QStringLiteral("cycle")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The running day's billed checks so far, in the file the head office fetches.
    QProcess exp;
    exp.start(QStringLiteral("mdb-export"), {QStringLiteral("-H"), backup(QStringLiteral("Entry.MDB")),
                                             QStringLiteral("SALE_MASTER")});
    // waitForFinished also fails when mdb-export cannot be started at all, so a missing tool shows
    // up as this assertion.
    ASSERT_TRUE(exp.waitForFinished(30000)) << "mdb-export (mdbtools) is needed";
    EXPECT_FALSE(exp.readAllStandardOutput().trimmed().isEmpty());

    // With no product file in backup, update-menu-rur still exits 0 and reports that nothing was
    // found on stderr.
    r = run({QStringLiteral("update-menu-rur")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("找不到可更新檔案"))) << r.err.toStdString();

    // A product file made with the Access engine: its item reaches the POS menu and the file leaves BackupDir.
    const QString product = backup(QStringLiteral("U20240201.MDB"));
    std::string err;
    using orl::jet::ColType;
    // Creates U20240201.MDB with a PRODUCT table of four columns in the order the INSERT below
    // uses.
    ASSERT_TRUE(orl::jet::Database::create(product.toStdString(),
                                           {{"PRODUCT",
                                             {{"PROD_CNAME", ColType::Text, 60, false, 0},
                                              {"CLASS_NO", ColType::Text, 10, false, 0},
                                              {"PROD_NO", ColType::Text, 20, false, 0},
                                              {"Price", ColType::Money, 0, false, 0}}}},
                                           &err))
        << err;
    {
        QString error;
        // c is destroyed at the end of this block, before the binary opens the file.
        auto c = orl::openMdb(product, &error);
        ASSERT_TRUE(c) << error.toStdString();
        ASSERT_TRUE(c->execute(QStringLiteral("INSERT INTO PRODUCT ( PROD_CNAME, CLASS_NO, PROD_NO, Price ) "
                                              "VALUES ( '焦糖瑪奇朵', '05', 'K777', 95 )")));
    }
    r = run({QStringLiteral("update-menu-rur")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(product));
    // The menu item is found by CLASS_NO and PROD_NO joined with '#'. '05' and 'K777' give
    // '05#K777', and Price 95 is read back as "95".
    auto rs = db.connection().query(QStringLiteral("select itemname, price1 from menuitem where remark = '05#K777'"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("itemname")), QStringLiteral("焦糖瑪奇朵"));
    EXPECT_EQ(rs->text(QStringLiteral("price1")), QStringLiteral("95"));
}

TEST_F(CliTest, SigtermEndsTheDayCloseWaitAtOnce)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    appendIni("MinCheckTime=1\r\n");
    // The POS has begun closing 2024/02/01 and not finished: the cycle waits three minutes for it.
    ASSERT_TRUE(db.exec(QStringLiteral(
        "insert into xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) values "
        "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/02/01日結作業', '', now())")));

    OrluneProcess svc;
    ASSERT_TRUE(svc.start(home.path(), {QStringLiteral("service")}));
    ASSERT_TRUE(svc.waitFor(QStringLiteral("START"))) << svc.out.toStdString();
    QThread::msleep(3000); // the first cycle (after one second) is inside its wait now

    // SIGTERM is sent while the first cycle is inside its wait.
    svc.p.terminate();
    // Checked well after the two seconds a stop may take, and far before the wait would end by itself.
    EXPECT_TRUE(svc.p.waitForFinished(20000)) << "still waiting for the POS's day close";
    // The process has ended by now, so this call only drains what is left of stdout.
    svc.waitFor(QStringLiteral("*** Server ShutDown ***"));
    EXPECT_EQ(svc.p.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(svc.out.contains(QStringLiteral("*** Server ShutDown ***")));
    // The close must not have begun after the stop, and the business day must stay at 2024/02/01.
    EXPECT_FALSE(svc.out.contains(QStringLiteral("開始日結轉檔作業"))) << "the day close went on after the stop";
    QFile settingsFile(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settingsFile.readAll().contains("OPDate=2024/02/01"));
}

TEST_F(CliTest, ServiceKeepsTryingToStartWhileTheDatabaseIsDown)
{
    ORL_REQUIRE_PG(db);
    // The database is reached through a port where nothing listens yet.
    const int port = orl::test::closedPort();
    ASSERT_GT(port, 0);
    writeIni(QStringLiteral("SHHYI"), QStringLiteral("2024/02/01"));
    QFile ini(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    text.replace("DataSource=127.0.0.1", "DataSource=127.0.0.1," + QByteArray::number(port));
    text += "MinCheckTime=1\r\n";
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();

    OrluneProcess svc;
    ASSERT_TRUE(svc.start(home.path(), {QStringLiteral("service")}));
    // Two failure messages prove the service retried instead of exiting. It must still be running
    // and must not have reported its start.
    ASSERT_TRUE(svc.waitFor(QStringLiteral("連線POS資料庫失敗!"), 2)) << svc.out.toStdString();
    EXPECT_EQ(svc.p.state(), QProcess::Running);
    EXPECT_FALSE(svc.out.contains(QStringLiteral("服務已啟動")));

    // The database comes up: the next try starts the service.
    orl::test::TcpProxy proxy;
    // A TcpProxy between that port and 5432 makes the database reachable. The next try then starts
    // the service, and SIGTERM ends it with 0.
    ASSERT_TRUE(proxy.start(5432, port)) << proxy.error().toStdString();
    EXPECT_TRUE(svc.waitFor(QStringLiteral("服務已啟動"))) << svc.out.toStdString();
    svc.p.terminate();
    EXPECT_TRUE(svc.p.waitForFinished(20000));
    EXPECT_EQ(svc.p.exitCode(), 0);
}

} // namespace
