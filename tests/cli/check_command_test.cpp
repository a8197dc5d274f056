// "orlune check …" through the real binary: tab-separated rows under a header, and its exit codes.
#include "core/TextCodec.h"
#include "support/PgTestDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using orl::test::PgTestDb;

namespace {

// Each test gets its own temporary home with a backup folder and a schema-only Postgres test
// database.
class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("backup"));
    }

    struct Run {
        // Stays -1 when the process did not exit normally, such as after a crash.
        int exitCode = -1;
        QString out;
        QString err;
    };

    Run run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_CONFIG_HOME points into the temporary home, so config lookups through the platform
        // location stay inside the same folder that --home names.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
        p.setProcessEnvironment(env);
        p.start(QDir(orl::test::binDir()).filePath(QStringLiteral("orlune")),
                QStringList{QStringLiteral("--home"), home.path()} + args);
        // Closing stdin makes any read of input end at once instead of waiting out the timeout.
        p.closeWriteChannel();
        // Two minutes: a hung process fails this expectation instead of blocking the suite.
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    void writeIni(const QString& dbName)
    {
        QFile f(QDir(home.path()).filePath(QStringLiteral("Orlune.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written in Big5 with CRLF line ends; work mode RUR selects the checks, and BackupDir
        // points at the folder SetUp made.
        f.write(orl::toBig5(QStringLiteral("[Param]\r\nWorkMode=RUR\r\nDataSource=127.0.0.1\r\nDBName=%1\r\n"
                                           "BackupDir=%2\r\nOPDate=2024/02/01\r\n")
                                .arg(dbName, QDir(home.path()).filePath(QStringLiteral("backup")))));
    }

    QTemporaryDir home;
    PgTestDb db{PgTestDb::Content::Schema};
};

TEST_F(CheckCommandTest, UsageErrorsGiveTwo)
{
    // Missing subcommand, unknown subcommand, an extra argument, no day or a single day, an
    // impossible date and an undelimited date; none needs a database, so this test has no
    // ORL_REQUIRE_PG and writes no INI.
    const QList<QStringList> bad = {
        {QStringLiteral("check")},
        {QStringLiteral("check"), QStringLiteral("bogus")},
        {QStringLiteral("check"), QStringLiteral("barcodes"), QStringLiteral("extra")},
        {QStringLiteral("check"), QStringLiteral("orders")},
        {QStringLiteral("check"), QStringLiteral("orders"), QStringLiteral("2024/01/30")},
        {QStringLiteral("check"), QStringLiteral("orders"), QStringLiteral("2024/02/30"), QStringLiteral("2024/03/01")},
        {QStringLiteral("check"), QStringLiteral("orders"), QStringLiteral("2024/01/30"), QStringLiteral("20240131")},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Run r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage")));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(CheckCommandTest, PrintsTheRowsOfEachCheck)
{
    ORL_REQUIRE_PG(db);
    // The expected output reads these rows as RNo 1 to 4: numbers 1 and 2 share barcode 01#C001,
    // and numbers 1 and 3 share type 1 and 咖啡.
    ASSERT_TRUE(db.exec(QStringLiteral("insert into menuitem (typeno, itemname, price1, remark) values "
                                       "(1, '咖啡', 105, '01#C001'), (2, '拿鐵', 120.5, '01#C001'), "
                                       "(1, '咖啡', 105, '01#C002'), (3, 'Tab\there', 1, '09#Z')")));
    // Of the sold pairs, 1/咖啡 is on the menu, 8/舊品 is not, and 7/x lies after the checked range,
    // so only 8/舊品 is a gap.
    ASSERT_TRUE(db.exec(QStringLiteral("insert into orderi (opdate, typeno, itemname) values "
                                       "('2024-01-30', 1, '咖啡'), ('2024-01-31', 8, '舊品'), ('2024-02-01', 7, 'x')")));
    writeIni(db.name());

    // Each case compares the whole stdout: 120.5 shows the price in plain form, and the barcode
    // header has no X mark column.
    const struct {
        QStringList args;
        QString out;
    } cases[] = {
        {{QStringLiteral("check"), QStringLiteral("barcodes")},
         QStringLiteral("序號\t類別號\t品名\t單價\t條碼\n1\t1\t咖啡\t105\t01#C001\n2\t2\t拿鐵\t120.5\t01#C001\n")},
        {{QStringLiteral("check"), QStringLiteral("items")},
         QStringLiteral("序號\t類別號\t品名\t單價\n1\t1\t咖啡\t105\n3\t1\t咖啡\t105\n")},
        {{QStringLiteral("check"), QStringLiteral("orders"), QStringLiteral("2024/01/30"), QStringLiteral("2024/01/31")},
         QStringLiteral("類別號\t品名\n8\t舊品\n")},
        // Nothing found is no failure.
        {{QStringLiteral("check"), QStringLiteral("orders"), QStringLiteral("2023/01/01"), QStringLiteral("2023/01/31")},
         QStringLiteral("類別號\t品名\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Run r = run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }

    // A tab inside a name would split its row.
    ASSERT_TRUE(db.exec(QStringLiteral("insert into menuitem (typeno, itemname, remark) values (3, 'Tab\there', '')")));
    const Run items = run({QStringLiteral("check"), QStringLiteral("items")});
    // The tab in the name is printed as a space, so the row keeps its four columns.
    EXPECT_TRUE(items.out.contains(QStringLiteral("\t3\tTab here\t")));
}

TEST_F(CheckCommandTest, AnUnreachableDatabaseGivesOne)
{
    ORL_REQUIRE_PG(db);
    writeIni(QStringLiteral("no_such_database"));
    // A database name that does not exist makes the connection fail: exit code 1 and nothing on
    // stdout.
    const Run r = run({QStringLiteral("check"), QStringLiteral("barcodes")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
}

} // namespace
