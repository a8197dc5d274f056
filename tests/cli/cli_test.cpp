// The real orlune binary through its command line.
#include "core/TextCodec.h"
#include "support/FtpServer.h"
#include "support/PgTestDb.h"
#include "support/TcpProxy.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using orl::test::PgTestDb;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("backup"));
    }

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

    void writeIni(const QString& mode, const QString& opDate)
    {
        QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString text = QStringLiteral("[Param]\r\nWorkMode=%1\r\nDataSource=127.0.0.1\r\nDBName=%2\r\nBackupDir=%3\r\n"
                                            "OPDate=%4\r\nCashPayType=01\r\nStoreNo=S01\r\n")
                                 .arg(mode, db.name(), QDir(home.path()).filePath(QStringLiteral("backup")), opDate);
        f.write(orl::toBig5(text));
    }

    QString backup(const QString& name) const { return QDir(home.path()).filePath(QStringLiteral("backup/") + name); }

    QTemporaryDir home;
    PgTestDb db;
};

TEST_F(CliTest, UsageAndConfigurationErrorsGiveTwo)
{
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
    const QString log = orl::fromBig5([&] {
        QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.LOG")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(log.contains(QStringLiteral("服務已啟動...(")));
    EXPECT_FALSE(log.contains(QStringLiteral("PWD=7305")));
}

TEST_F(CliTest, CycleDeliversTheRunningDayInTmall)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    const CliRun r = run({QStringLiteral("cycle")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The checks settled so far on the running day are appended to the day's files in BackupDir.
    EXPECT_TRUE(QFile::exists(backup(QStringLiteral("ORD20240201.txt"))));
}

TEST_F(CliTest, ServiceDeliversTheWholeDayWhenThePosClosesIt)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    QFile ini(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("MinCheckTime=1\r\n");
    ini.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
    p.setProcessEnvironment(env);
    p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")),
            {QStringLiteral("--home"), home.path(), QStringLiteral("service")});
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    auto waitFor = [&](const QString& text) {
        for (int i = 0; i < 300 && !out.contains(text); ++i) {
            p.waitForReadyRead(200);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("START")));

    // The POS closes 2024/02/01: every check settled, the log rows written, the business day moved on.
    ASSERT_TRUE(db.exec(QStringLiteral("update OCHECK set OPDate = '2024-02-01' where OPDate is null")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "insert into xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) values "
        "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/02/01日結作業', '', now()),"
        "('MGR', 'WS01', 'RQ0209', '日結作業完成', '營業日:2024/02/01', '', now())")));
    ASSERT_TRUE(db.exec(QStringLiteral("update xxPARAM set ParamValue = '2024/02/02' where upper(ParamID) = 'OPDATE'")));

    EXPECT_TRUE(waitFor(QStringLiteral("日結重新轉出交易資料完成."))) << out.toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);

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
    EXPECT_TRUE(settingsFile.readAll().contains("OPDate=2024/02/02"));
}

TEST_F(CliTest, ResendDeliversAChosenDayInTmall)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    const CliRun r = run({QStringLiteral("resend"), QStringLiteral("2024/01/30")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    for (const char* p : {"ORD", "PAY", "TAX"})
        EXPECT_TRUE(QFile::exists(backup(QLatin1String(p) + QStringLiteral("20240130.txt")))) << p;
    // The question's text reaches stderr; nothing waited for an answer.
    EXPECT_TRUE(r.err.contains(QStringLiteral("資料重轉OK,營業日:2024/01/30")));
}

TEST_F(CliTest, ResendTodayClearsTheLastCheckTime)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    QFile store(QDir(home.path()).filePath(QStringLiteral(".config/TAVRINE.ini")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("[Orlune]\nLastCheckTime=2024/02/01 10:00:00\n");
    store.close();
    const CliRun r = run({QStringLiteral("resend-today")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains("2024/02/01 10:00:00"));
}

TEST_F(CliTest, ServiceStopsOnSigterm)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("SHHYI"), QStringLiteral("2024/02/01"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
    p.setProcessEnvironment(env);
    p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")),
            {QStringLiteral("--home"), home.path(), QStringLiteral("service")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the service reports its start, then ask it to end.
    QString out;
    for (int i = 0; i < 100 && !out.contains(QStringLiteral("START")); ++i) {
        p.waitForReadyRead(200);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("START")));

    // A second copy in the same folder ends silently.
    const CliRun second = run({QStringLiteral("service")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.out.isEmpty());

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("*** Server ShutDown ***")));
}

/// `orlune service` started in the test's program folder, its output collected.
struct ServiceProcess {
    QProcess p;
    QString out;

    void start(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
        p.setProcessEnvironment(env);
        p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")),
                {QStringLiteral("--home"), home, QStringLiteral("service")});
        p.waitForStarted();
    }
    /// Waits until `text` was printed `times` times (false after about a minute).
    bool waitFor(const QString& text, int times = 1)
    {
        for (int i = 0; i < 300 && out.count(text) < times && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(200);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
        }
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        return out.count(text) >= times;
    }
    ~ServiceProcess()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

TEST_F(CliTest, SigtermEndsTheDayCloseWaitAtOnce)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("TMALL"), QStringLiteral("2024/02/01"));
    QFile ini(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("MinCheckTime=1\r\n");
    ini.close();
    // The POS has begun closing 2024/02/01 and not finished: the cycle waits three minutes for it.
    ASSERT_TRUE(db.exec(QStringLiteral(
        "insert into xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) values "
        "('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/02/01日結作業', '', now())")));

    ServiceProcess svc;
    svc.start(home.path());
    ASSERT_TRUE(svc.waitFor(QStringLiteral("START"))) << svc.out.toStdString();
    QThread::msleep(3000); // the first cycle (after one second) is inside its wait now

    svc.p.terminate();
    // Checked well after the two seconds a stop may take, and far before the wait would end by itself.
    EXPECT_TRUE(svc.p.waitForFinished(20000)) << "still waiting for the POS's day close";
    svc.waitFor(QStringLiteral("*** Server ShutDown ***"));
    EXPECT_EQ(svc.p.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(svc.out.contains(QStringLiteral("*** Server ShutDown ***")));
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

    ServiceProcess svc;
    svc.start(home.path());
    ASSERT_TRUE(svc.waitFor(QStringLiteral("連線POS資料庫失敗!"), 2)) << svc.out.toStdString();
    EXPECT_EQ(svc.p.state(), QProcess::Running);
    EXPECT_FALSE(svc.out.contains(QStringLiteral("服務已啟動")));

    // The database comes up: the next try starts the service.
    orl::test::TcpProxy proxy;
    ASSERT_TRUE(proxy.start(5432, port)) << proxy.error().toStdString();
    EXPECT_TRUE(svc.waitFor(QStringLiteral("服務已啟動"))) << svc.out.toStdString();
    svc.p.terminate();
    EXPECT_TRUE(svc.p.waitForFinished(20000));
    EXPECT_EQ(svc.p.exitCode(), 0);
}

} // namespace
