// The check-table writers and the replacement of one check, on a real PostgreSQL target and as statement text.
#include "HostSyncTestSupport.h"

#include "hostsync/CheckWriters.h"

#include <gtest/gtest.h>

using namespace orl;
using namespace orl::test;

namespace {

/// Reads check `no` and its rows from `pos` into a copy, OPDate as given.
CheckCopy readCheck(Connection& pos, const QString& no, const QString& opDate)
{
    // Reads every table with a bound check number, so numbers holding quotes or ";" reach the
    // database unchanged. Rows are ordered by RNo so the copy keeps the POS order. An unknown
    // number leaves `copy.check` as it was default-constructed.
    CheckCopy copy;
    copy.checkNo = no;
    auto rs = pos.queryBound(QStringLiteral("select * from OCheck where CheckNo = ?"), {no});
    if (rs && rs->next())
        copy.check = ocheckFromRow(*rs, opDate);
    rs = pos.queryBound(QStringLiteral("select * from OrderH where CheckNo = ? order by RNo"), {no});
    while (rs && rs->next())
        copy.orderHeaders << orderhFromRow(*rs, opDate);
    rs = pos.queryBound(QStringLiteral("select * from OrderI where RefCheckNo = ? order by RNo"), {no});
    while (rs && rs->next())
        copy.orderItems << orderiFromRow(*rs, opDate);
    rs = pos.queryBound(QStringLiteral("select * from INVOICE where CheckNo = ? order by RNo"), {no});
    while (rs && rs->next())
        copy.invoices << invoiceFromRow(*rs, opDate);
    return copy;
}

// Two separate PostgreSQL databases holding only the schema: `pos` is the source and `host` is the
// target of the replacement.
class CheckWritersTest : public ::testing::Test {
protected:
    CheckWritersTest()
        : pos(PgTestDb::Content::Schema)
        , host(PgTestDb::Content::Schema)
    {
    }
    void SetUp() override
    {
        ORL_REQUIRE_PG(pos);
        ORL_REQUIRE_PG(host);
    }
    PgTestDb pos;
    PgTestDb host;
};

TEST_F(CheckWritersTest, ReplacingACheckCopiesEveryColumnAndNeverDoubles)
{
    // A quote, a semicolon and a comment marker in the key would break any statement that spliced
    // the key into the SQL text, so a passing test shows the key travels bound.
    const QString no = QStringLiteral("A'1;--");
    ASSERT_TRUE(insertPosCheck(pos, no, QStringLiteral("2024-01-31"), QStringLiteral("2024-02-01 12:00:00"), 3))
        << pos.lastError().toStdString();
    // Another check on the host stays untouched.
    ASSERT_TRUE(insertPosCheck(host, QStringLiteral("other"), QStringLiteral("2024-01-31"),
                               QStringLiteral("2024-02-01 12:00:00"), 1));

    CheckCopy copy = readCheck(pos.connection(), no, QStringLiteral("2024/01/31"));
    ASSERT_EQ(copy.orderItems.size(), 3);
    QString why;
    ASSERT_TRUE(replaceCheck(copy, host.connection(), {}, &why)) << why.toStdString();
    // After the insert, RNo holds the host's new identity; item RNos grow in insertion order.
    EXPECT_GT(copy.check.RNo, 0);
    EXPECT_GT(copy.orderItems.last().RNo, copy.orderItems.first().RNo);
    expectSameCheck(pos.connection(), host.connection(), no, QStringLiteral("2024/01/31"));

    // The item list shrinks on the POS: the copy again replaces, the removed item disappears.
    ASSERT_TRUE(pos.exec(QStringLiteral("delete from OrderI where ListNo = 2")));
    CheckCopy again = readCheck(pos.connection(), no, QStringLiteral("2024/01/31"));
    ASSERT_TRUE(replaceCheck(again, host.connection(), {}, &why)) << why.toStdString();
    ASSERT_TRUE(replaceCheck(again, host.connection(), {}, &why)) << why.toStdString();
    expectSameCheck(pos.connection(), host.connection(), no, QStringLiteral("2024/01/31"));
    // Two checks: "other" and the replaced one, which has not doubled.
    EXPECT_EQ(countRows(host.connection(), QStringLiteral("OCHECK")), 2);
    EXPECT_EQ(countRows(host.connection(), QStringLiteral("ORDERI"), QStringLiteral("RefCheckNo = 'other'")), 1);
}

// A replacement that fails on a later row must undo its own deletes and inserts, so the host keeps
// the copy from before.
TEST_F(CheckWritersTest, AFailureInTheMiddleOfACheckLeavesThePreviousCopy)
{
    const QString no = QStringLiteral("C1");
    ASSERT_TRUE(insertPosCheck(pos, no, QStringLiteral("2024-01-31"), QStringLiteral("2024-02-01 12:00:00"), 3));
    CheckCopy copy = readCheck(pos.connection(), no, QStringLiteral("2024/01/31"));
    QString why;
    ASSERT_TRUE(replaceCheck(copy, host.connection(), {}, &why)) << why.toStdString();

    // The third item no longer fits the host's column: the whole replacement is undone.
    CheckCopy changed = readCheck(pos.connection(), no, QStringLiteral("2024/01/31"));
    // The remark change only lives in the in-memory copy. After the rollback it must not show up
    // on the host.
    changed.check.set(QStringLiteral("Remark"), QStringLiteral("changed"));
    // 200 characters exceed the host's ItemName column, so the third ORDERI insert fails.
    changed.orderItems[2].set(QStringLiteral("ItemName"), QString(200, u'x'));
    EXPECT_FALSE(replaceCheck(changed, host.connection(), {}, &why));
    // The failure text starts with the name of the writer that failed.
    EXPECT_TRUE(why.startsWith(QStringLiteral("ADD_ORDERI:"))) << why.toStdString();
    // The transaction was ended rather than left open, which is what lets the next replacement on
    // this connection succeed.
    EXPECT_FALSE(host.connection().inTransaction());
    expectSameCheck(pos.connection(), host.connection(), no, QStringLiteral("2024/01/31"));

    // The connection is usable afterwards and a sound copy goes through.
    ASSERT_TRUE(replaceCheck(copy, host.connection(), {}, &why)) << why.toStdString();
    expectSameCheck(pos.connection(), host.connection(), no, QStringLiteral("2024/01/31"));
}

// One record written for three target kinds: statement text and bound values are compared per
// dialect.
TEST(CheckWriterStatementsTest, EachTargetGetsItsOwnDialectAndBoundValues)
{
    CheckRecord rec;
    rec.set(QStringLiteral("OPDate"), QStringLiteral("2024/01/31"));
    rec.set(QStringLiteral("CheckDate"), QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7)));
    rec.set(QStringLiteral("CheckNo"), QStringLiteral("x'); delete from OCheck; --"));
    // Numeric columns are put into the text only as parsed numbers: "0128.50" becomes 128.5. "1e5;
    // drop table x" in Tax ends up as 0 in the tenth value.
    rec.set(QStringLiteral("OrderAmt"), QStringLiteral("0128.50"));
    rec.set(QStringLiteral("Tax"), QStringLiteral("1e5; drop table x"));

    const QString cols = QStringLiteral(
        "OPDate, CheckDate, ShiftID, ShiftName, CheckNo, BillTime, OrderAmt, Service, Discount, Tax, CheckAmt, "
        "CashAmt, PayType, RoomAmt, MiscAmt, DeductAmt, PayAmt1, PayAmt2, PayAmt3, PayAmt4, CustNo, VIPNo, "
        "CustTotal, CustCount01, CustCount02, CustCount03, CustCount04, ServID, UserID, POSID, DelMark, StoreID, "
        "Remark, FileDate");
    // For each kind: its options, the expected VALUES list, the identity query, and the expected
    // bound OPDate and CheckDate. An invalid `opDate` means OPDate is written as a literal NULL
    // and is not bound.
    const struct {
        const char* kind;
        CheckWriteOptions options;
        const char* values;
        const char* identity;
        QVariant opDate;
        QVariant checkDate;
    } cases[] = {
        {"SQLOLEDB", {},
         "?, ?, ?, ?, ?, ?, 128.5, 0, 0, 0, 0, 0, ?, 0, 0, 0, 0, 0, 0, 0, ?, ?, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, "
         "getDate()",
         " SELECT @@IDENTITY AS 'NewRNo' ", QDateTime(QDate(2024, 1, 31), QTime(0, 0)),
         QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7))},
        {"POSTGRE", {},
         "?, ?, ?, ?, ?, ?, 128.5, 0, 0, 0, 0, 0, ?, 0, 0, 0, 0, 0, 0, 0, ?, ?, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, "
         "now()",
         " SELECT lastval() AS NewRNo ", QDateTime(QDate(2024, 1, 31), QTime(0, 0)),
         QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7))},
        {"MICROSO", CheckWriteOptions::kora(),
         "NULL, ?, ?, ?, ?, ?, 128.5, 0, 0, 0, 0, 0, ?, 0, 0, 0, 0, 0, 0, 0, ?, ?, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, "
         "now()",
         " SELECT @@IDENTITY AS 'NewRNo' ", QVariant(), QStringLiteral("2024/01/31 09:05:07")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RecordingConnection conn(QString::fromLatin1(c.kind));
        ASSERT_TRUE(ADD_OCHECK(rec, conn, c.options));
        // The record takes its RNo from the result of the identity query that follows the insert.
        EXPECT_EQ(rec.RNo, 7);
        ASSERT_EQ(conn.statements.size(), 2);
        EXPECT_EQ(conn.statements[0], QStringLiteral("INSERT INTO OCHECK ( ") + cols + QStringLiteral(" ) VALUES ( ")
                                          + QLatin1String(c.values) + QStringLiteral(") "));
        EXPECT_EQ(conn.statements[1], QLatin1String(c.identity));
        const SqlParams& p = conn.params[0];
        // The index skips OPDate when it is not bound. SQLOLEDB: p[0] OPDate, p[1] CheckDate, i =
        // 2, CheckNo at p[4]. MICROSO: p[0] CheckDate, i = 1, CheckNo at p[3]. In both cases the
        // two values skipped are ShiftID and ShiftName.
        int i = 0;
        if (c.opDate.isValid()) {
            EXPECT_EQ(p[i++], c.opDate);
        }
        EXPECT_EQ(p[i++], c.checkDate);
        EXPECT_EQ(p[i + 2], QStringLiteral("x'); delete from OCheck; --")); // CheckNo travels bound
    }
}

// Checks the order of a whole replacement: begin, four deletes, the inserts, and then commit.
TEST(CheckWriterStatementsTest, ReplacementRunsInOneTransaction)
{
    RecordingConnection conn(QStringLiteral("SQLOLEDB"));
    CheckCopy copy;
    copy.checkNo = QStringLiteral("N'1");
    // Two item records that are otherwise empty, enough to see the item inserts in the statement
    // list.
    copy.orderItems << CheckRecord() << CheckRecord();
    ASSERT_TRUE(replaceCheck(copy, conn));
    const QStringList expected = {
        QStringLiteral("<begin>"),
        QStringLiteral("Delete from OCheck Where CheckNo = ? "),
        QStringLiteral("Delete from OrderH Where CheckNo = ? "),
        QStringLiteral("Delete from OrderI Where RefCheckNo = ? "),
        QStringLiteral("Delete from INVOICE Where CheckNo = ? "),
    };
    // Expects seven more statements after the five listed: the OCHECK insert and its identity
    // query, two ORDERI inserts each with its identity query, and the commit. That puts OCHECK at
    // index 5 and the first ORDERI insert at index 7.
    ASSERT_GE(conn.statements.size(), expected.size() + 7);
    EXPECT_EQ(conn.statements.mid(0, expected.size()), expected);
    // The params list runs parallel to the statements, so `params[1]` belongs to the first delete,
    // right after "<begin>".
    EXPECT_EQ(conn.params[1], SqlParams{QStringLiteral("N'1")});
    EXPECT_TRUE(conn.statements[5].startsWith(QStringLiteral("INSERT INTO OCHECK ")));
    EXPECT_TRUE(conn.statements[7].startsWith(QStringLiteral("INSERT INTO ORDERI ")));
    EXPECT_EQ(conn.statements.last(), QStringLiteral("<commit>"));
    EXPECT_EQ(conn.statements.count(QStringLiteral("<rollback>")), 0);
}

} // namespace
