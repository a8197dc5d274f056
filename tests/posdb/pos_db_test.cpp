/*
 * Tests for the database layer: how SQL literals are built, how query results report their values,
 * the parameter table, code lookups, the application log, CSV export and failed or dropped
 * connections. The fixture gives each test a fresh temporary directory and points the log and
 * error files into it. It also sets the user and workstation globals and installs an operator that
 * records alerts instead of showing them. Tests that need PostgreSQL build a PgTestDb and call
 * ORL_REQUIRE_PG before touching it. Failures are checked through three things: the return value,
 * the recorded alerts and the Big5 error log.
 */
#include "core/Globals.h"
#include "core/Operator.h"
#include "core/TextCodec.h"
#include "posdb/OdbcConnection.h"
#include "posdb/PosDb.h"
#include "support/PgTestDb.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;

namespace {

/// Records the alerts instead of showing or logging them.
class QuietOperator : public HeadlessOperator {
public:
    // Every alert text is appended in the order raised. Tests compare its size to tell the
    // failures that alert from the ones that stay silent.
    QStringList alerts;
    // The title is dropped, so assertions match only on the message body.
    void alert(const QString& title, const QString& text) override { alerts.append(text); }
};

// Because logPath and errPath go into a new temporary directory per test, log text written by one
// test never shows up in another test's errLog().
class PosDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion stops SetUp when the directory cannot be created, since every path below
        // is built inside it.
        ASSERT_TRUE(dir.isValid());
        globals().logPath = dir.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = dir.filePath(QStringLiteral("Orlune.ERR"));
        globals().userId = QStringLiteral("tester");
        globals().workstation = QStringLiteral("BACKOFFICE");
        // The operator is global state. TearDown clears it before the fixture and its quiet member
        // are destroyed, so no later call reaches a dead object.
        setOperator(&quiet);
    }
    void TearDown() override { setOperator(nullptr); }

    // Returns an empty array when the file cannot be opened. A log that was never written then
    // reads as empty, and contains() checks simply fail.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The error log is decoded from Big5 because the markers the tests look for contain Chinese
    // text.
    QString errLog() { return fromBig5(read(globals().errPath)); }
    QString single(Connection& c, const QString& sql)
    {
        auto rs = c.query(sql);
        return rs && rs->next() ? rs->text(0) : QStringLiteral("<none>");
    }

    QTemporaryDir dir;
    QuietOperator quiet;
};

} // namespace

// SqlStr trims surrounding whitespace, doubles each single quote and wraps the result in quotes.
// For example "a''b" has two quotes, each becomes two, giving 'a''''b'. A null string gives ''.
TEST(SqlLiterals, SqlStr)
{
    EXPECT_EQ(SqlStr(QStringLiteral("O'Neil ")), QStringLiteral("'O''Neil'"));
    EXPECT_EQ(SqlStr(QString()), QStringLiteral("''"));
    EXPECT_EQ(SqlStr(QStringLiteral("  牛肉麵 ")), QStringLiteral("'牛肉麵'"));
    EXPECT_EQ(SqlStr(QStringLiteral("a''b")), QStringLiteral("'a''''b'"));
}

// QuotDate picks its format from the dialect: # marks for the MICROSO kind, plain quotes for
// POSTGRE and TO_DATE for MSDAORA. A non-empty third argument overrides the dialect, as the last
// case shows. Text that does not parse, or names an impossible day such as February 30, gives
// NULL. A bare date gets 00:00:00. "2024-1-5 9:07" is padded to 2024/01/05 09:07:00.
TEST(SqlLiterals, QuotDate)
{
    const Dialect pg = Dialect::forKind(QStringLiteral("POSTGRE"));
    const Dialect access = Dialect::forKind(QStringLiteral("MICROSO"));
    const Dialect oracle = Dialect::forKind(QStringLiteral("MSDAORA"));
    const QDateTime t(QDate(2024, 1, 31), QTime(13, 5));
    const struct {
        QVariant value;
        Dialect dialect;
        const char* kind;
        const char* expected;
    } cases[] = {
        {QVariant(), pg, "", "NULL"},
        {QVariant(QString()), pg, "", "NULL"},
        {QVariant(QStringLiteral("not a date")), pg, "", "NULL"},
        {QVariant(QStringLiteral("2024/02/30")), pg, "", "NULL"},
        {QVariant(t), access, "", "#2024/01/31 13:05:00#"},
        {QVariant(t), pg, "", "'2024/01/31 13:05:00'"},
        {QVariant(QDate(2024, 1, 31)), pg, "", "'2024/01/31 00:00:00'"},
        {QVariant(QStringLiteral("2024/01/31")), pg, "", "'2024/01/31 00:00:00'"},
        {QVariant(QStringLiteral("2024-1-5 9:07")), pg, "", "'2024/01/05 09:07:00'"},
        {QVariant(QStringLiteral("2024/01/31 13:05:09")), pg, "", "'2024/01/31 13:05:09'"},
        {QVariant(t), oracle, "", "TO_DATE('2024/01/31 13:05:00','YYYY/MM/DD HH24:MI:SS')"},
        {QVariant(t), pg, "MSDAORA", "TO_DATE('2024/01/31 13:05:00','YYYY/MM/DD HH24:MI:SS')"},
    };
    // The value's text is streamed with a failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(QuotDate(c.value, c.dialect, QString::fromLatin1(c.kind)), QString::fromLatin1(c.expected))
            << c.value.toString().toStdString();
}

TEST_F(PosDbTest, ValuesComeBackWithTheirKinds)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    EXPECT_EQ(c.dialect().kind, QStringLiteral("PG_SQL"));
    // count(*) over () adds a seventh column holding the row count, used to check the kind
    // reported for a computed integer.
    auto rs = c.query(QStringLiteral("select CheckNo, CustTotal, CheckAmt, OPDate, FileDate, UpdDate, count(*) over () as n"
                                     " from OCheck where CheckNo in ('240130-001', '240201-002') order by CheckNo"));
    ASSERT_NE(rs, nullptr) << c.lastError().toStdString();
    ASSERT_EQ(rs->columnCount(), 7);
    EXPECT_EQ(rs->columnName(0), QStringLiteral("checkno")); // PostgreSQL folds names; look-ups ignore case
    EXPECT_EQ(rs->columnIndex(QStringLiteral("CHECKNO")), 0);
    EXPECT_EQ(rs->columnKind(0), ColumnKind::Text);
    EXPECT_EQ(rs->columnKind(1), ColumnKind::Integer);
    EXPECT_EQ(rs->columnKind(2), ColumnKind::Decimal);
    EXPECT_EQ(rs->columnKind(3), ColumnKind::DateTime);
    EXPECT_EQ(rs->columnKind(6), ColumnKind::Integer);
    EXPECT_EQ(rs->value(0), QVariant()); // before next()
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->value(QStringLiteral("checkno")).toString(), QStringLiteral("240130-001"));
    // Integer columns come back as qint64 values.
    EXPECT_EQ(rs->value(1).typeId(), QMetaType::LongLong);
    EXPECT_EQ(rs->value(2).typeId(), QMetaType::QString); // decimals arrive as their exact text
    // money() yields an amount comparable with a plain integer.
    EXPECT_EQ(rs->money(QStringLiteral("CheckAmt")), 105);
    EXPECT_EQ(rs->value(QStringLiteral("OPDate")).toDateTime(), QDateTime(QDate(2024, 1, 30), QTime(0, 0)));
    // OPDate holds midnight and its text is a bare date, while FileDate's text on the next line
    // keeps its time of day.
    EXPECT_EQ(rs->text(QStringLiteral("OPDate")), QStringLiteral("2024/01/30"));
    EXPECT_EQ(rs->text(QStringLiteral("FileDate")), QStringLiteral("2024/01/30 11:05:10"));
    EXPECT_EQ(rs->text(QStringLiteral("CheckAmt")), QStringLiteral("105"));
    ASSERT_TRUE(rs->next());
    // The second row has NULL dates. The text of a NULL is an empty string, and so is the text for
    // a column name that does not exist.
    EXPECT_TRUE(rs->isNull(QStringLiteral("OPDate")));
    EXPECT_TRUE(rs->isNull(QStringLiteral("UpdDate")));
    EXPECT_EQ(rs->text(QStringLiteral("UpdDate")), QString());
    EXPECT_EQ(rs->text(QStringLiteral("NoSuchColumn")), QString());
    EXPECT_FALSE(rs->next());

    // Decimals are read digit for digit: sums and remainders come out exact.
    auto exact = c.query(QStringLiteral("select 128.30::numeric(12,2) as a, 64.00::numeric(12,2) as b, "
                                        "64.30::numeric(12,2) as c, 0.1::numeric(12,4) + 0.2 as s, "
                                        "1000000000.05::numeric(14,2) as big, -0.50::numeric(12,2) as neg"));
    ASSERT_NE(exact, nullptr) << c.lastError().toStdString();
    ASSERT_TRUE(exact->next());
    // 128.30 - 64.00 - 64.30 is exactly zero because the amounts keep their decimal digits, with
    // no binary rounding residue.
    EXPECT_TRUE((exact->money(QStringLiteral("a")) - exact->money(QStringLiteral("b")) -
                 exact->money(QStringLiteral("c")))
                    .isZero());
    // Text drops trailing zeros: 128.30 reads 128.3 and -0.50 reads -0.5. The 0.1 + 0.2 sum, done
    // by the server, reads 0.3.
    EXPECT_EQ(exact->text(QStringLiteral("a")), QStringLiteral("128.3"));
    EXPECT_EQ(exact->text(QStringLiteral("s")), QStringLiteral("0.3"));
    EXPECT_EQ(exact->text(QStringLiteral("big")), QStringLiteral("1000000000.05"));
    EXPECT_EQ(exact->text(QStringLiteral("neg")), QStringLiteral("-0.5"));
    // The first result set stays exhausted after other queries ran on the same connection.
    EXPECT_FALSE(rs->next());
    // A number longer than a short buffer, and NULL, read alike whether the result is held or streamed.
    const QString digits = QStringLiteral("1") + QString(70, QLatin1Char('2')) + QStringLiteral(".5");
    // The same select runs once with the full result held and once through queryStreamed. Both
    // must give identical text and NULL handling.
    for (const bool streamed : {false, true}) {
        const QString sql = QStringLiteral("select (trim_scale('") + digits +
                            QStringLiteral("00'::numeric)) as long_, null::numeric(12,2) as none, "
                                           "0.00::numeric(12,2) as zero");
        auto wide = streamed ? c.queryStreamed(sql) : c.query(sql);
        ASSERT_NE(wide, nullptr) << c.lastError().toStdString();
        ASSERT_TRUE(wide->next());
        EXPECT_EQ(wide->text(QStringLiteral("long_")), digits) << streamed;
        EXPECT_TRUE(wide->isNull(QStringLiteral("none")));
        // A zero decimal reads "0", not "0.00" or empty.
        EXPECT_EQ(wide->text(QStringLiteral("zero")), QStringLiteral("0"));
        EXPECT_FALSE(wide->next());
    }

    // Chinese text survives the round trip, long texts too.
    const QString longName = QString(3000, QChar(u'麵'));
    // Set to -1 so the test can see that execute() wrote the count.
    qint64 affected = -1;
    ASSERT_TRUE(c.execute(QStringLiteral("update orderi set ItemName = '") + longName.left(60) +
                              QStringLiteral("', Remark = '") + longName.left(255) +
                              QStringLiteral("' where RefCheckNo = '240131-002'"),
                          &affected));
    // The seed data has three orderi rows for this check number.
    EXPECT_EQ(affected, 3);
    EXPECT_EQ(single(c, QStringLiteral("select Remark from orderi where RefCheckNo = '240131-002' limit 1")),
              longName.left(255));
    // repeat() builds the 3000-character text on the server, so this checks long Chinese text read
    // back in full.
    EXPECT_EQ(single(c, QStringLiteral("select repeat('麵', 3000)")), longName);
    ASSERT_TRUE(c.execute(QStringLiteral("delete from orderi where 1 = 0"), &affected));
    // Affected drops from 3 to 0, showing that execute() overwrites the count even when no row
    // matches.
    EXPECT_EQ(affected, 0);
    auto none = c.query(QStringLiteral("select * from ocheck where 1 = 0"));
    ASSERT_NE(none, nullptr);
    // A query with no rows still reports its columns; OCheck has more than 30.
    EXPECT_GT(none->columnCount(), 30);
    EXPECT_FALSE(none->next());
}

TEST_F(PosDbTest, FailedStatementKeepsTheDatabaseMessage)
{
    test::PgTestDb db(test::PgTestDb::Content::Schema);
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    // A failed query returns nullptr. lastError keeps the server's text, which names the table in
    // folded lower case.
    EXPECT_EQ(c.query(QStringLiteral("select * from NoSuchTable")), nullptr);
    EXPECT_TRUE(c.lastError().contains(QStringLiteral("nosuchtable"))) << c.lastError().toStdString();
    EXPECT_FALSE(c.execute(QStringLiteral("insert into xxPARAM (NoColumn) values (1)")));
    EXPECT_TRUE(c.lastError().contains(QStringLiteral("nocolumn"))) << c.lastError().toStdString();
    // The connection stays usable after a failed statement.
    EXPECT_NE(c.query(QStringLiteral("select 1")), nullptr);
}

TEST_F(PosDbTest, ParametersReadAndWritten)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();

    // Preset so the test can see whether each call wrote to it.
    QString value = QStringLiteral("unchanged");
    EXPECT_TRUE(getParamValue(c, QStringLiteral("opdate"), value)); // PostgreSQL: letter case ignored
    EXPECT_EQ(value, QStringLiteral("2024/02/01"));
    value = QStringLiteral("unchanged");
    // A missing parameter returns false and leaves value untouched.
    EXPECT_FALSE(getParamValue(c, QStringLiteral("NoSuchParam"), value));
    EXPECT_EQ(value, QStringLiteral("unchanged"));
    // Unlike a missing one, an empty parameter still overwrites value with an empty string.
    EXPECT_FALSE(getParamValue(c, QStringLiteral("CustApp"), value)); // empty value: callers use their default
    EXPECT_EQ(value, QString());
    EXPECT_EQ(ParamValue(c, QStringLiteral("StoreID")), QStringLiteral("A01"));
    EXPECT_EQ(ParamValue(c, QStringLiteral("Missing")), QString());

    // Update: ParamValue and UpdDate change, FileDate stays.
    const QString fileDateBefore = single(c, QStringLiteral("select FileDate from xxPARAM where ParamID = 'StoreID'"));
    EXPECT_TRUE(SetParamValue(c, QStringLiteral("StoreID"), QStringLiteral("B02")));
    EXPECT_EQ(ParamValue(c, QStringLiteral("StoreID")), QStringLiteral("B02"));
    EXPECT_EQ(single(c, QStringLiteral("select FileDate from xxPARAM where ParamID = 'StoreID'")), fileDateBefore);
    EXPECT_EQ(single(c, QStringLiteral("select count(*) from xxPARAM where ParamID = 'StoreID' and UpdDate is not null")),
              QStringLiteral("1"));
    // Insert: FileDate set, UpdDate empty.
    EXPECT_TRUE(SetParamValue(c, QStringLiteral("Orlune"), QStringLiteral("TMALL")));
    EXPECT_EQ(single(c, QStringLiteral("select count(*) from xxPARAM where ParamID = 'Orlune' and ParamValue = 'TMALL'"
                                       " and FileDate is not null and UpdDate is null")),
              QStringLiteral("1"));
    // Setting the same id again updates the one row, so the count stays 1. The embedded quote is
    // stored intact.
    EXPECT_TRUE(SetParamValue(c, QStringLiteral("Orlune"), QStringLiteral("O'Neil")));
    EXPECT_EQ(ParamValue(c, QStringLiteral("Orlune")), QStringLiteral("O'Neil"));
    EXPECT_EQ(single(c, QStringLiteral("select count(*) from xxPARAM where ParamID = 'Orlune'")), QStringLiteral("1"));

    // On the POS connection.
    db.usePosConnection();
    EXPECT_TRUE(getParamValue(QStringLiteral("OPDATE"), value));
    EXPECT_TRUE(SetParamValue(QStringLiteral("OPDATE"), QStringLiteral("2024/02/02")));
    EXPECT_EQ(ParamValue(QStringLiteral("OPDATE")), QStringLiteral("2024/02/02"));
    // None of the successful reads and writes above raised an alert.
    EXPECT_TRUE(quiet.alerts.isEmpty());
}

TEST_F(PosDbTest, ParameterFailuresAreLogged)
{
    test::PgTestDb db(test::PgTestDb::Content::Empty); // no tables at all
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    QString value = QStringLiteral("kept");
    // The table is missing, so the read fails and value keeps its old content.
    EXPECT_FALSE(getParamValue(c, QStringLiteral("OPDATE"), value));
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_TRUE(quiet.alerts.isEmpty()); // silent
    // The failure is logged with a marker naming the function, followed by the server's message.
    EXPECT_TRUE(errLog().contains(QStringLiteral("處理程序: (getParamValue)")));
    EXPECT_TRUE(errLog().contains(QStringLiteral("xxparam"))); // the database's own message
    // A failed write alerts, unlike a failed read, so the alert count goes from 0 to 1.
    EXPECT_FALSE(SetParamValue(c, QStringLiteral("OPDATE"), QStringLiteral("2024/01/01")));
    EXPECT_EQ(quiet.alerts.size(), 1);
    EXPECT_TRUE(errLog().contains(QStringLiteral("處理程序: (SetParamValue)")));
    QString dscp = QStringLiteral("kept");
    // A failed code lookup also alerts (count 2) and leaves dscp untouched.
    EXPECT_FALSE(getCodeDscp(c, QStringLiteral("PayType"), QStringLiteral("1"), dscp));
    EXPECT_EQ(dscp, QStringLiteral("kept"));
    EXPECT_EQ(quiet.alerts.size(), 2);
}

TEST_F(PosDbTest, CodesAndApplicationLog)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    QString dscp;
    QString remark;
    // The code type matches regardless of case. The optional remark pointer is filled when given.
    EXPECT_TRUE(getCodeDscp(c, QStringLiteral("paytype"), QStringLiteral("1"), dscp, &remark));
    EXPECT_EQ(dscp, QStringLiteral("信用卡"));
    EXPECT_EQ(remark, QStringLiteral("030470"));
    EXPECT_TRUE(getCodeDscp(c, QStringLiteral("PayType"), QStringLiteral("3"), dscp));
    EXPECT_EQ(dscp, QStringLiteral("悠遊卡"));
    // A missing code returns false and dscp keeps the value from the previous call.
    EXPECT_FALSE(getCodeDscp(c, QStringLiteral("PayType"), QStringLiteral("9"), dscp));
    EXPECT_EQ(dscp, QStringLiteral("悠遊卡"));

    // Arguments are program id, action, message and remark. The quote and the backslashes must be
    // stored as given.
    WriteAPLog(c, QStringLiteral("Orlune"), QStringLiteral("傳送檔案"), QStringLiteral("傳送檔案失敗，檔名:O'Neil.txt"),
               QStringLiteral("C:\\out\\a.txt"));
    WriteAPLog(c, QStringLiteral("Orlune"), QStringLiteral("2024/01/31"), QStringLiteral("no remark"));
    auto rs = c.query(QStringLiteral("select * from xxAPLOG where ProgID = 'Orlune' order by RNo"));
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->next());
    // UserID and LoginWS come from the globals set in SetUp.
    EXPECT_EQ(rs->text(QStringLiteral("UserID")), QStringLiteral("tester"));
    EXPECT_EQ(rs->text(QStringLiteral("LoginWS")), QStringLiteral("BACKOFFICE"));
    EXPECT_EQ(rs->text(QStringLiteral("ActionID")), QStringLiteral("傳送檔案"));
    EXPECT_EQ(rs->text(QStringLiteral("LogMsg")), QStringLiteral("傳送檔案失敗，檔名:O'Neil.txt"));
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), QStringLiteral("C:\\out\\a.txt"));
    EXPECT_FALSE(rs->isNull(QStringLiteral("FileDate")));
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), QString()); // column default: no Remark given
    EXPECT_FALSE(rs->next());

    // Many rows at once keep their order, their own actions and remarks, and quotes; more rows than one statement
    // takes go in with the next one.
    ASSERT_TRUE(db.exec(QStringLiteral("delete from xxAPLOG")));
    QList<ApLogEntry> rows;
    // 1203 rows. Every seventh, starting at 0, has its own action and a remark; the rest have no
    // remark, which reads back as empty.
    for (int i = 0; i < 1203; ++i) {
        rows.append({i % 7 == 0 ? QStringLiteral("帳單不平") : QStringLiteral("2024/01/31"),
                     QStringLiteral("row %1 O'Neil").arg(i),
                     i % 7 == 0 ? std::optional<QString>(QStringLiteral("r%1").arg(i)) : std::nullopt});
    }
    WriteAPLogRows(c, QStringLiteral("Orlune"), rows);
    rs = c.query(QStringLiteral("select ActionID, LogMsg, Remark, UserID from xxAPLOG order by RNo"));
    ASSERT_NE(rs, nullptr);
    // Rows read back in RNo order must match the list one to one.
    for (const ApLogEntry& row : rows) {
        ASSERT_TRUE(rs->next());
        EXPECT_EQ(rs->text(QStringLiteral("ActionID")), row.action);
        EXPECT_EQ(rs->text(QStringLiteral("LogMsg")), row.message);
        EXPECT_EQ(rs->text(QStringLiteral("Remark")), row.remark.value_or(QString()));
        EXPECT_EQ(rs->text(QStringLiteral("UserID")), QStringLiteral("tester"));
    }
    EXPECT_FALSE(rs->next());
}

TEST_F(PosDbTest, SaveRst2Csv)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();
    const QString path = dir.filePath(QStringLiteral("out.csv"));

    // Empty result: no file, false.
    auto empty = c.query(QStringLiteral("select * from xxPARAM where 1 = 0"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(SaveRST2CSV(*empty, path));
    EXPECT_FALSE(QFile::exists(path));

    // RNo first: left out. Texts quoted, dates quoted or NULL, numbers plain, NULL numbers 0, Big5 CR LF.
    ASSERT_TRUE(c.execute(QStringLiteral("update MenuItem set Price2 = NULL, ItemName = 'O''Neil 咖啡' where ItemCode = 'C001'")));
    auto rs = c.query(QStringLiteral("select RNo, TypeNo, ItemName, Price1, Price2, FileDate, UpdDate, ItemType from MenuItem"
                                     " where ItemCode in ('C001', 'K001') order by ItemCode"));
    ASSERT_NE(rs, nullptr);
    EXPECT_TRUE(SaveRST2CSV(*rs, path));
    // Header names come out in lower case and RNo, the first column, is omitted. Lines end in CR
    // LF and the whole file is Big5.
    EXPECT_EQ(read(path), toBig5(QStringLiteral("typeno,itemname,price1,price2,filedate,upddate,itemtype\r\n"
                                                "1,'O''Neil 咖啡',105,0,'2024/01/01 08:00:00',NULL,'-'\r\n"
                                                "3,'蛋糕',45,0,'2024/01/01 08:00:00',NULL,'-'\r\n")));

    // Append, with a recordset already on its first row; a later RNo column stays.
    auto more = c.query(QStringLiteral("select ParamID, RNo, ParamValue from xxPARAM where ParamID = 'OPDATE'"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->next());
    // With both trailing flags set, the file gains a second header and the OPDATE row already
    // reached by next(). RNo stays here because it is not the first column.
    EXPECT_TRUE(SaveRST2CSV(*more, path, true, true));
    EXPECT_TRUE(read(path).endsWith("paramid,rno,paramvalue\r\n'OPDATE',1,'2024/02/01'\r\n"));

    // Replacing: the old contents go.
    auto again = c.query(QStringLiteral("select 12.50 as amt, -3 as n, 0.1 as f"));
    ASSERT_NE(again, nullptr);
    // A default call replaces the file. 12.50 is written 12.5, and numbers are never quoted.
    EXPECT_TRUE(SaveRST2CSV(*again, path));
    EXPECT_EQ(read(path), QByteArray("amt,n,f\r\n12.5,-3,0.1\r\n"));

    // A file that cannot be written: alert, false.
    auto fail = c.query(QStringLiteral("select 1 as a"));
    // The parent directory does not exist, so opening fails, one alert is raised and the error log
    // names the function.
    EXPECT_FALSE(SaveRST2CSV(*fail, dir.filePath(QStringLiteral("missing/x.csv"))));
    EXPECT_EQ(quiet.alerts.size(), 1);
    EXPECT_TRUE(errLog().contains(QStringLiteral("(SaveRST2CSV)")));
}

TEST_F(PosDbTest, RefusedLoginKeepsTheServerMessage)
{
    test::PgTestDb db(test::PgTestDb::Content::Empty);
    ORL_REQUIRE_PG(db);
    // ConnectADO fills this slot even when the login fails.
    std::unique_ptr<Connection> slot;
    QString connStr = db.connectionString();
    // The password is swapped for a wrong one so the server refuses the login.
    connStr.replace(QStringLiteral("PWD=7305"), QStringLiteral("PWD=wrong"));
    EXPECT_FALSE(ConnectADO(connStr, slot));
    // On failure the slot holds a closed connection, so later calls return nullptr or false
    // instead of using a null pointer.
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->isOpen());
    EXPECT_EQ(slot->query(QStringLiteral("select 1")), nullptr);
    const QString err = errLog();
    EXPECT_TRUE(err.contains(QStringLiteral("處理程序: (ConnectADO)")));
    EXPECT_TRUE(err.contains(QStringLiteral("password authentication failed"))) << err.toStdString();
    // The rejected password text must not be copied into the error log.
    EXPECT_FALSE(err.contains(QStringLiteral("wrong")));
    EXPECT_TRUE(quiet.alerts.isEmpty()); // silent

    // Connecting again replaces the closed connection held in the same slot.
    EXPECT_TRUE(ConnectADO(db.connectionString(), slot, 30));
    ASSERT_TRUE(slot->isOpen());
    // After SetDBType the connection reports the PostgreSQL dialect kind and the MSDASQL provider.
    SetDBType(*slot);
    EXPECT_EQ(slot->dialect().kind, QStringLiteral("PG_SQL"));
    EXPECT_EQ(slot->provider(), QStringLiteral("MSDASQL"));
}

TEST_F(PosDbTest, PingFindsADroppedConnection)
{
    test::PgTestDb db(test::PgTestDb::Content::Empty);
    ORL_REQUIRE_PG(db);
    // A separate connection, so ending its server process leaves db's own connection working.
    auto victim = db.connect();
    ASSERT_NE(victim, nullptr);
    EXPECT_TRUE(victim->ping());
    const QString pid = single(*victim, QStringLiteral("select pg_backend_pid()"));
    // The backend is ended from db's connection, using the process id read on the victim.
    ASSERT_TRUE(db.exec(QStringLiteral("select pg_terminate_backend(") + pid + QStringLiteral(")")));
    // ping() notices the dropped link, and queries on it fail from then on.
    EXPECT_FALSE(victim->ping());
    EXPECT_EQ(victim->query(QStringLiteral("select 1")), nullptr);
    // A new connection works again (the service reconnects).
    std::unique_ptr<Connection> slot;
    EXPECT_TRUE(ConnectADO(db.connectionString(), slot));
    EXPECT_TRUE(slot->ping());
}

TEST_F(PosDbTest, CommandTimeoutCutsLongStatements)
{
    test::PgTestDb db(test::PgTestDb::Content::Empty);
    ORL_REQUIRE_PG(db);
    std::unique_ptr<Connection> slot;
    // With 1 as the third argument, the five-second sleep is cut off. execute() returns false and
    // records an error.
    ASSERT_TRUE(ConnectADO(db.connectionString(), slot, 1));
    EXPECT_FALSE(slot->execute(QStringLiteral("select pg_sleep(5)")));
    EXPECT_FALSE(slot->lastError().isEmpty());
}

TEST_F(PosDbTest, MissingAccessFileAlertsAndLeavesAClosedConnection)
{
    // No server is needed: the Access file sits in a directory that does not exist.
    std::unique_ptr<Connection> slot;
    EXPECT_FALSE(ConnectMDB(dir.filePath(QStringLiteral("missing/RQ3.MDB")), slot));
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->isOpen());
    EXPECT_EQ(slot->query(QStringLiteral("select * from ocheck")), nullptr);
    EXPECT_FALSE(slot->execute(QStringLiteral("delete from ocheck")));
    // Unlike a refused ConnectADO login, a failed ConnectMDB alerts, and the alert text carries
    // the function marker.
    ASSERT_EQ(quiet.alerts.size(), 1);
    EXPECT_TRUE(quiet.alerts.first().contains(QStringLiteral("處理程序: (ConnectMDB)")));
}

namespace orl {
namespace {

// plainDecimalText drops trailing zeros, a bare trailing point, leading zeros and a plus sign. It
// adds a zero before a leading point, turns -0.00 into 0, trims spaces and gives "0" for text that
// is not a number.
TEST(PlainDecimalText, DigitForDigit)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"128.30", "128.3"}, {".50", "0.5"}, {"-.50", "-0.5"}, {"-0.00", "0"}, {"100.00", "100"},
                 {"007", "7"},        {"+3.10", "3.1"}, {" 12 ", "12"}, {"1.23456789", "1.23456789"}, {"x", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(plainDecimalText(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

} // namespace
} // namespace orl
