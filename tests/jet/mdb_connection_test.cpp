// The Access connection: the statements the record writers and readers send to upload data files.
#include "JetTestSupport.h"
#include "posdb/MdbConnection.h"
#include "posdb/MdbFactory.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>

using namespace orl;
using namespace orl::test;

namespace {

// Fixture giving each test a fresh RQ3.MDB, built from the RQ3 prototype template inside its own
// temporary folder and opened through MdbConnection. The folder and file are removed when the test
// ends.
class MdbConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before the file path is taken from it; a failed ASSERT
        // in SetUp stops the test before its body runs.
        ASSERT_TRUE(m_tmp.isValid());
        m_path = m_tmp.filePath(QStringLiteral("RQ3.MDB"));
        std::string err;
        // create writes a file holding the template's tables; on failure the reason is in err and
        // is printed with the assertion.
        ASSERT_TRUE(jet::Database::create(u8(m_path), jet::rq3ProtoTemplate(), &err)) << err;
        QString why;
        // open returns null on failure and puts the reason in why.
        m_conn = MdbConnection::open(m_path, &why);
        ASSERT_TRUE(m_conn) << u8(why);
    }

    // Runs one statement and returns the affected-row count that execute writes into n. n starts
    // at -1, which is returned if execute leaves it untouched; a failure is recorded with EXPECT
    // so the test goes on.
    qint64 exec(const QString& sql)
    {
        qint64 n = -1;
        EXPECT_TRUE(m_conn->execute(sql, &n)) << u8(sql) << ": " << u8(m_conn->lastError());
        return n;
    }

    // Runs the dialect's identity query and returns the first column of its first row, or -1 when
    // the query fails or yields no row. The column must come back under the alias NewRNo.
    qlonglong newRowNo()
    {
        auto rs = m_conn->query(m_conn->dialect().newRowNoQuery);
        EXPECT_TRUE(rs) << u8(m_conn->lastError());
        if (!rs || !rs->next())
            return -1;
        EXPECT_EQ(rs->columnName(0), QStringLiteral("NewRNo"));
        return rs->value(0).toLongLong();
    }

    QTemporaryDir m_tmp;
    QString m_path;
    std::unique_ptr<MdbConnection> m_conn;
};

} // namespace

// Fixes the Access dialect: now() for the current time, '#' around date literals, and SELECT
// @@IDENTITY for the last row number. The connection string holds the file path and an empty
// database password.
TEST_F(MdbConnectionTest, DialectAndConnectionStringAreAccess)
{
    const Dialect& d = m_conn->dialect();
    EXPECT_EQ(d.kind, QStringLiteral("ACCESS"));
    EXPECT_EQ(d.now, QStringLiteral("now()"));
    EXPECT_EQ(d.dateQuote, QStringLiteral("#"));
    EXPECT_EQ(d.newRowNoQuery, QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' "));
    EXPECT_EQ(m_conn->provider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_EQ(m_conn->connectionString(), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_path
                                              + QStringLiteral(";Jet OLEDB:Database Password=;"));
    EXPECT_TRUE(m_conn->isOpen());
    EXPECT_TRUE(m_conn->ping());
}

// A record writer's insert, then its row number; values read back with their types.
TEST_F(MdbConnectionTest, InsertThenIdentityThenSelect)
{
    // %1 takes a quoted check number. The values cover NULL, a #-quoted date, Chinese text, a
    // doubled quote ('O''Neil' is stored as O'Neil), a negative decimal, '' in a text column and
    // in a Currency column, and now().
    const QString insert = QStringLiteral(
        "INSERT INTO OCHECK ( OPDate, CheckDate, ShiftID, ShiftName, CheckNo, BillTime, OrderAmt, Service, "
        "CustNo, PayAmt1, CustTotal, Remark, FileDate ) VALUES ( NULL, #2024/01/31 13:05:00#, '1', '早班', %1, "
        "'13:05', 1050, -12.5, '', '', 3, 'O''Neil', now()) ");
    EXPECT_EQ(exec(insert.arg(QStringLiteral("'A001'"))), 1);
    // In a fresh file the identity starts at 1 and grows by one per insert: A001 gets 1, A002 gets
    // 2.
    EXPECT_EQ(newRowNo(), 1);
    EXPECT_EQ(exec(insert.arg(QStringLiteral("'A002'"))), 1);
    EXPECT_EQ(newRowNo(), 2);

    // 'a002' finds the row stored as 'A002', and OCheck finds the table OCHECK, so text and table
    // names are matched without regard to case.
    auto rs = m_conn->query(QStringLiteral("Select * from OCheck Where CheckNo = 'a002'"));
    ASSERT_TRUE(rs) << u8(m_conn->lastError());
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->value(QStringLiteral("RNo")).toLongLong(), 2);
    EXPECT_TRUE(rs->isNull(QStringLiteral("OPDate")));
    EXPECT_EQ(rs->value(QStringLiteral("CheckDate")).toDateTime(), QDateTime(QDate(2024, 1, 31), QTime(13, 5)));
    EXPECT_EQ(rs->text(QStringLiteral("ShiftName")), QStringLiteral("早班"));
    EXPECT_EQ(rs->text(QStringLiteral("Remark")), QStringLiteral("O'Neil"));
    EXPECT_DOUBLE_EQ(rs->number(QStringLiteral("OrderAmt")), 1050);
    EXPECT_DOUBLE_EQ(rs->number(QStringLiteral("Service")), -12.5);
    // An empty string in a Text column stays an empty, non-NULL value, unlike the Currency column
    // checked next.
    EXPECT_FALSE(rs->isNull(QStringLiteral("CustNo")));
    EXPECT_EQ(rs->text(QStringLiteral("CustNo")), QString());
    EXPECT_TRUE(rs->isNull(QStringLiteral("PayAmt1"))) << "'' in a Currency column stores nothing";
    EXPECT_EQ(rs->value(QStringLiteral("CustTotal")).toLongLong(), 3);
    EXPECT_EQ(rs->columnKind(rs->columnIndex(QStringLiteral("CheckDate"))), ColumnKind::DateTime);
    EXPECT_EQ(rs->columnKind(rs->columnIndex(QStringLiteral("OrderAmt"))), ColumnKind::Decimal);
    // now() is evaluated when the statement runs, so FileDate must be within 120 seconds of the
    // test's clock.
    EXPECT_LT(qAbs(rs->value(QStringLiteral("FileDate")).toDateTime().secsTo(QDateTime::currentDateTime())), 120);
    // Only A002 matches the WHERE.
    EXPECT_FALSE(rs->next());

    // Column list with an alias, and ORDER BY.
    rs = m_conn->query(QStringLiteral("SELECT CheckNo AS No, RNo FROM OCheck ORDER BY RNo DESC"));
    ASSERT_TRUE(rs) << u8(m_conn->lastError());
    // The AS alias replaces the column's name in the result.
    EXPECT_EQ(rs->columnName(0), QStringLiteral("No"));
    ASSERT_TRUE(rs->next());
    // DESC puts RNo 2, which is A002, first.
    EXPECT_EQ(rs->text(0), QStringLiteral("A002"));
}

// The delete statements of the transfers: by key (several columns joined by AND), and of all rows.
TEST_F(MdbConnectionTest, DeleteByKeyAndAll)
{
    // k = 0..4 gives Qty 0.5 to 4.5. Odd k (1, 3) gets C1 and even k (0, 2, 4) gets C2, so there
    // are 2 C1 rows and 3 C2 rows.
    for (int k = 0; k < 5; ++k)
        exec(QStringLiteral("INSERT INTO OrderI (OPDate, ItemName, Qty, RefCheckNo, FileDate) VALUES "
                            "(#2024/02/29#, '咖啡', %1, '%2', now())")
                 .arg(k + 0.5)
                 .arg(k % 2 ? QStringLiteral("C1") : QStringLiteral("C2")));
    EXPECT_EQ(exec(QStringLiteral("Delete from OrderI  Where refCheckNo = 'C1'")), 2);
    // Running the same delete again succeeds but removes nothing, so the count is 0 rather than a
    // failure.
    EXPECT_EQ(exec(QStringLiteral("Delete from OrderI  Where refCheckNo = 'C1'")), 0);
    // The date literal with 00:00:00 matches rows inserted with a date-only literal. The lowercase
    // keyword and the extra spaces are accepted.
    EXPECT_EQ(exec(QStringLiteral("delete from OrderI Where RefCheckNo = 'C2'   And OPDate = #2024/02/29 00:00:00#")),
              3);
    exec(QStringLiteral("INSERT INTO OSHIFT (OPDate, ShiftID, U_CashAmt, FileDate) VALUES (#2024/01/31#, '1', 10, now())"));
    exec(QStringLiteral("INSERT INTO OSHIFT (OPDate, ShiftID, U_CashAmt, FileDate) VALUES (#2024/02/01#, '1', 20, now())"));
    // Only the 2024/01/31 row matches both parts of the AND; DELETE without WHERE then removes the
    // one row left.
    EXPECT_EQ(exec(QStringLiteral("delete from OSHIFT  Where ShiftID = '1'   And OPDate = #2024/01/31#")), 1);
    EXPECT_EQ(exec(QStringLiteral("DELETE FROM OSHIFT")), 1);
    auto rs = m_conn->query(QStringLiteral("select * from OSHIFT"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    // The row numbers go on after deletes, as in Access.
    exec(QStringLiteral("INSERT INTO OSHIFT (ShiftID) VALUES ('2')"));
    // The two earlier OSHIFT rows took 1 and 2, so the next is 3 even though the table is empty.
    // The five OrderI inserts did not move this counter, so each table keeps its own.
    EXPECT_EQ(newRowNo(), 3);
}

TEST_F(MdbConnectionTest, ErrorsNameTheProblem)
{
    // Each statement must fail, and lastError must contain the expected phrase.
    struct Case {
        const char* sql;
        const char* expected;
    };
    // ShiftID is Text(20), so 21 characters are rejected. '0x10' is not read as a hex number,
    // February 30 is not a date, and UPDATE and OR are refused outright.
    const Case cases[] = {
        {"SELECT * FROM NoSuchTable", "no table NoSuchTable"},
        {"SELECT Nope FROM OCheck", "no column Nope"},
        {"INSERT INTO OCheck (CheckNo) VALUES ('a', 'b')", "1 columns but 2 values"},
        {"INSERT INTO OCheck (CheckNo) VALUES ('unterminated)", "unterminated"},
        {"INSERT INTO OCheck (CustTotal) VALUES ('many')", "is not a number (column CustTotal)"},
        {"INSERT INTO OCheck (CustTotal) VALUES ('0x10')", "is not a number (column CustTotal)"},
        {"INSERT INTO OCheck (CheckDate) VALUES (#2024/02/30#)", "not a date"},
        {"INSERT INTO OCheck (ShiftID) VALUES ('" /* 21 characters into Text(20) */ "123456789012345678901')",
         "longer than column"},
        {"UPDATE OCheck SET CheckNo = 'x'", "only SELECT, INSERT and DELETE"},
        {"DELETE FROM OCheck WHERE CheckNo = 'a' OR CheckNo = 'b'", "OR is not supported"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(m_conn->execute(QString::fromUtf8(c.sql))) << c.sql;
        EXPECT_TRUE(m_conn->lastError().contains(QString::fromUtf8(c.expected))) << c.sql << ": "
                                                                                  << u8(m_conn->lastError());
    }
    // None of the failing inserts left a row behind.
    auto rs = m_conn->query(QStringLiteral("select * from OCheck"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next()) << "failed statements leave no rows";
    QString why;
    // Opening a file that does not exist fails and still gives a reason.
    EXPECT_FALSE(MdbConnection::open(m_tmp.filePath(QStringLiteral("missing.mdb")), &why));
    EXPECT_FALSE(why.isEmpty());
}

// The day close copies the template over the open file: the connection reads the new file, not its old copy.
TEST_F(MdbConnectionTest, FileReplacedBehindTheConnection)
{
    // This row is written to the file that is about to be replaced.
    exec(QStringLiteral("INSERT INTO INVOICE (CheckNo, InvNo) VALUES ('C9', 'AB12345678')"));
    const QString fresh = m_tmp.filePath(QStringLiteral("fresh.mdb"));
    std::string err;
    ASSERT_TRUE(jet::Database::create(u8(fresh), jet::rq3ProtoTemplate(), &err)) << err;
    QThread::msleep(20);
    // The file is replaced at the same path while m_conn is still open.
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(QFile::copy(fresh, m_path));
    auto rs = m_conn->query(QStringLiteral("SELECT * FROM INVOICE"));
    ASSERT_TRUE(rs) << u8(m_conn->lastError());
    // The query reads the fresh, empty INVOICE table rather than the row inserted earlier.
    EXPECT_FALSE(rs->next());
    exec(QStringLiteral("INSERT INTO INVOICE (CheckNo) VALUES ('C10')"));
    // The row number restarts at 1, taken from the new file's counter.
    EXPECT_EQ(newRowNo(), 1);
}

// The factory the rest of the program uses, on a head-office product file.
TEST(MdbFactory, OpensProductFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("備份資料")));
    // A folder name in Chinese checks that non-ASCII paths open.
    const QString path = tmp.filePath(QStringLiteral("備份資料/U20240131.MDB")); // folder names may be Chinese
    std::string err;
    // A one-table product file is built directly through the engine. commit writes it to disk, and
    // reset closes the handle before openMdb opens the same file.
    auto db = jet::Database::create(u8(path),
                                    {{"PRODUCT",
                                      {{"PROD_NO", jet::ColType::Text, 20, false, 0},
                                       {"PROD_CNAME", jet::ColType::Text, 50, false, 0},
                                       {"CLASS_NO", jet::ColType::Text, 10, false, 0},
                                       {"Price", jet::ColType::Double, 0, false, 0}}}},
                                    &err);
    ASSERT_TRUE(db) << err;
    ASSERT_TRUE(db->insertRow("PRODUCT", {jet::Value::str("P1"), jet::Value::str("拿鐵"), jet::Value::str("01"),
                                          jet::Value::real(65)},
                              &err));
    ASSERT_TRUE(db->commit(&err)) << err;
    db.reset();
    QString why;
    // openMdb is the factory; it returns a connection through the general interface.
    auto conn = openMdb(path, &why);
    ASSERT_TRUE(conn) << u8(why);
    // The column list has irregular spacing and is in a different order from the table's.
    auto rs = conn->query(QStringLiteral("Select PROD_CNAME , CLASS_NO , PROD_NO,Price From PRODUCT "));
    ASSERT_TRUE(rs) << u8(conn->lastError());
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("PROD_CNAME")), QStringLiteral("拿鐵"));
    EXPECT_EQ(rs->number(QStringLiteral("Price")), 65);
    EXPECT_EQ(conn->dialect().kind, QStringLiteral("ACCESS"));
}

namespace {

// How many checks a connection sees in OCheck.
int checkRows(Connection& c)
{
    // Counts rows by stepping through the result. It returns 0 when the query fails, and the
    // failure is recorded.
    auto rs = c.query(QStringLiteral("SELECT CheckNo FROM OCheck"));
    EXPECT_TRUE(rs) << c.lastError().toStdString();
    int n = 0;
    while (rs && rs->next())
        ++n;
    return n;
}

} // namespace

// BEGIN TRANSACTION ... COMMIT writes all statements in one commit; other connections see none of them before;
// ROLLBACK and a failing statement drop the transaction's changes.
TEST_F(MdbConnectionTest, TransactionsCommitTogether)
{
    QString why;
    // A second connection on the same file shows what has reached the file.
    auto other = MdbConnection::open(m_path, &why);
    ASSERT_TRUE(other) << u8(why);
    exec(QStringLiteral("BEGIN TRANSACTION"));
    for (int i = 0; i < 3; ++i)
        exec(QStringLiteral("INSERT INTO OCheck (CheckNo) VALUES ('T%1')").arg(i));
    // The three inserts are held by m_conn and have not been written yet.
    EXPECT_EQ(checkRows(*other), 0) << "nothing visible before COMMIT";
    exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(checkRows(*other), 3);
    exec(QStringLiteral("BEGIN TRANSACTION"));
    exec(QStringLiteral("DELETE FROM OCheck"));
    // ROLLBACK discards the DELETE, so all three rows remain.
    exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(checkRows(*m_conn), 3);
    exec(QStringLiteral("BEGIN TRANSACTION"));
    exec(QStringLiteral("INSERT INTO OCheck (CheckNo) VALUES ('lost')"));
    // A failing statement inside a transaction discards the whole transaction, including the
    // earlier 'lost' insert, and ends it, so the next insert is written at once.
    EXPECT_FALSE(m_conn->execute(QStringLiteral("INSERT INTO OCheck (CustTotal) VALUES ('0x10')")));
    EXPECT_TRUE(m_conn->lastError().contains(QStringLiteral("transaction was rolled back"))) << u8(m_conn->lastError());
    EXPECT_EQ(checkRows(*m_conn), 3);
    // Outside a transaction a statement is written at once, and the other connection's next statement sees it.
    exec(QStringLiteral("INSERT INTO OCheck (CheckNo) VALUES ('now')"));
    EXPECT_EQ(checkRows(*other), 4);
    qint64 n = 0;
    // The second connection can write as well; m_conn's next query sees the deletion.
    ASSERT_TRUE(other->execute(QStringLiteral("DELETE FROM OCheck WHERE CheckNo = 'now'"), &n)) << u8(other->lastError());
    EXPECT_EQ(n, 1);
    EXPECT_EQ(checkRows(*m_conn), 3);
}

// A caller groups a whole run through the Connection interface (the Transaction guard): nothing reaches the file
// before commit(), everything at once after it, and a guard left without commit() drops the run's statements.
TEST_F(MdbConnectionTest, TransactionApiGroupsARun)
{
    QString why;
    auto other = MdbConnection::open(m_path, &why);
    ASSERT_TRUE(other) << u8(why);
    // From here the test uses only the base Connection interface.
    Connection& conn = *m_conn;
    // commit and rollback fail when no transaction is open.
    EXPECT_FALSE(conn.commit()) << "no transaction open";
    EXPECT_FALSE(conn.rollback());
    {
        // The guard begins a transaction; ok() reports whether the begin succeeded.
        Transaction tx(conn);
        ASSERT_TRUE(tx.ok());
        EXPECT_TRUE(conn.inTransaction());
        // A second begin is refused while one is open.
        EXPECT_FALSE(conn.beginTransaction()) << "one transaction at a time";
        for (int i = 0; i < 50; ++i)
            exec(QStringLiteral("INSERT INTO OCheck (CheckNo) VALUES ('R%1')").arg(i));
        EXPECT_EQ(checkRows(*other), 0);
        // tx.commit writes all 50 rows in one go, and the guard's scope then ends with no
        // transaction open.
        EXPECT_TRUE(tx.commit()) << u8(conn.lastError());
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(checkRows(*other), 50);
    {
        Transaction tx(conn);
        ASSERT_TRUE(tx.ok());
        exec(QStringLiteral("DELETE FROM OCheck"));
        // Inside its own transaction the connection sees its uncommitted delete, while the file
        // still holds 50 rows.
        EXPECT_EQ(checkRows(conn), 0);
    } // no commit: rolled back
    EXPECT_FALSE(conn.inTransaction());
    // Leaving the scope without commit rolled the delete back, and neither connection sees it.
    EXPECT_EQ(checkRows(conn), 50);
    EXPECT_EQ(checkRows(*other), 50);
}
