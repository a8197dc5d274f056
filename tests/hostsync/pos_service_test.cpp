// Mode POS driven through the real service: the start opens the host (PostgreSQL), a cycle copies the window, a
// restarted host is reconnected, and the menu command works while the service is stopped.
#include "HostSyncTestSupport.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "exporters/ExporterRegistry.h"
#include "posdb/PosDb.h"
#include "service/Service.h"
#include "support/ScriptedOperator.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orl;
using namespace orl::test;

namespace {

// Runs the real Service in POS mode against the pos and host test databases, with a fake clock and
// a scripted operator.
class PosServiceTest : public HostSyncTest {
protected:
    void SetUp() override
    {
        HostSyncTest::SetUp();
        // The base SetUp may have failed or skipped the test for lack of a database; nothing else
        // is set up then.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Points XDG_CONFIG_HOME into the temporary folder for the test; TearDown puts the saved
        // value back.
        m_savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QDir(tmp.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
        globals().iniPath = tmp.filePath(QStringLiteral("Orlune.INI"));
        // The fake clock, the scripted operator and the exporters are process-wide; TearDown
        // clears the clock and the operator again.
        setClock(&fakeClock);
        setOperator(&op);
        registerAllExporters();

        Settings& s = settings();
        s.workMode = QStringLiteral("POS");
        s.dataSource = QStringLiteral("127.0.0.1");
        s.dbName = pos.name();
        s.posUser = QStringLiteral("JXSA");
        s.posPassword = QStringLiteral("7305");
        s.backupDir = QStringLiteral("127.0.0.1");
        s.hostDbms = QStringLiteral("POSTGRESQL");
        s.hostDbName = host.name();
        s.hostUser = QStringLiteral("JXSA");
        s.hostPassword = QStringLiteral("7305");
        // An empty last check time makes the first cycle a first run with no lower bound.
        s.lastCheckTime.clear();
        ASSERT_TRUE(pos.exec(QStringLiteral("insert into xxPARAM (ParamID, ParamValue) values ('OPDATE', '2024/02/01')")));
        // The clock is set to noon of the POS business day stored in OPDATE.
        fakeClock.current = QDateTime(QDate(2024, 2, 1), QTime(12, 0));
    }
    void TearDown() override
    {
        // The service is stopped and the host disconnected before the POS connection, clock and
        // operator are cleared.
        service().cmdStop();
        service().DisConnectHost();
        setPosConnection(nullptr);
        setClock(nullptr);
        setOperator(nullptr);
        qputenv("XDG_CONFIG_HOME", m_savedXdg);
    }

    /// Ends every session on the host database, as a restart of the host does.
    void restartHost()
    {
        // The sessions are ended from a connection to the POS database, so the bound host name
        // matches only the host's sessions. pg_backend_pid() excludes this admin session.
        auto admin = pos.connect();
        ASSERT_TRUE(admin);
        ASSERT_TRUE(admin->executeBound(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                                       "where datname = ? and pid <> pg_backend_pid()"),
                                        {host.name()}))
            << admin->lastError().toStdString();
    }

    // With WhenEmpty::Default, questions the script does not cover get a default answer.
    ScriptedOperator op{ScriptedOperator::WhenEmpty::Default};

private:
    QByteArray m_savedXdg;
};

TEST_F(PosServiceTest, ACycleAfterAHostRestartReconnectsAndCopies)
{
    Service& svc = service();
    ASSERT_TRUE(svc.cmdStart());
    // cmdStart must already have opened the upload connection to the host.
    ASSERT_TRUE(svc.uploadConnection() && svc.uploadConnection()->isOpen());

    ASSERT_TRUE(insertPosCheck(pos, QStringLiteral("R1"), QString(), QStringLiteral("2024-02-01 11:00:00")));
    svc.ServiceWorking();
    EXPECT_TRUE(svc.lastJobOk());
    // After a cycle, the last check time moves to the fake clock's time in "yyyy/MM/dd HH:mm:ss"
    // form.
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/02/01 12:00:00"));

    // After this the service's kept host connection is dead. The next cycle must reconnect on its
    // own for lastJobOk to hold.
    restartHost();
    fakeClock.current = QDateTime(QDate(2024, 2, 1), QTime(12, 5));
    // UpdDate 12:02 falls between the previous check time 12:00 and the new clock time 12:05, so
    // R1 is in the next window.
    ASSERT_TRUE(pos.exec(QStringLiteral("update OCHECK set Remark = 'after restart', UpdDate = '2024-02-01 12:02' "
                                        "where CheckNo = 'R1'")));
    svc.ServiceWorking();
    EXPECT_TRUE(svc.lastJobOk());
    EXPECT_EQ(settings().lastCheckTime, QStringLiteral("2024/02/01 12:05:00"));
    // A fresh host connection is used for checking, independent of the service's connection.
    auto check = host.connect();
    expectSameCheck(pos.connection(), *check, QStringLiteral("R1"), QStringLiteral("2024/02/01"));
    EXPECT_EQ(countRows(*check, QStringLiteral("OCHECK"), QStringLiteral("Remark = 'after restart'")), 1);

    // The menu command runs on the kept connections while the service is stopped, also after another restart.
    svc.cmdStop();
    ASSERT_TRUE(check->execute(QStringLiteral("insert into MENUTYPE (TypeNo, TypeName) values (3, '飲料')")));
    restartHost();
    EXPECT_TRUE(svc.cmdUpdatePOSmenu());
    EXPECT_EQ(countRows(pos.connection(), QStringLiteral("MENUTYPE"), QStringLiteral("TypeName = '飲料'")), 1);
    // The POS business day is unchanged by the menu load.
    EXPECT_EQ(ParamValue(pos.connection(), QStringLiteral("OPDATE")), QStringLiteral("2024/02/01"));
}

} // namespace
