// Bound values and transactions of a connection: what the repairs of typed data rely on.
#include "posdb/Connection.h"
#include "posdb/PosDb.h"
#include "support/PgTestDb.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace orl;
using orl::test::PgTestDb;

namespace {

// Each case runs inlineParams under one dialect. Markers inside a quoted literal, a bracketed or
// double-quoted name, or a line or block comment stay as written. A count of markers that differs
// from the count of values gives an empty string, never a partial statement. In the first case,
// "O'Neil " has its quote doubled and its trailing blank kept, and -7 goes in bare. In later
// cases, true becomes 1, an empty QVariant becomes NULL, and a QDate becomes a yyyy/MM/dd 00:00:00
// literal.
TEST(InlineParamsTest, MarkersBecomeQuotedLiteralsOutsideQuotesAndComments)
{
    // As the two date cases show, these two kinds differ here only in how a date literal is
    // enclosed: in single quotes for the first and in "#" for the second.
    const Dialect pg = Dialect::forKind(QStringLiteral("POSTGRE"));
    const Dialect access = Dialect::forKind(QStringLiteral("MICROSO"));
    const struct {
        QString sql;
        SqlParams params;
        Dialect dialect;
        QString expected;
    } cases[] = {
        {QStringLiteral("a = ? and b = ?"), {QStringLiteral("O'Neil "), qlonglong(-7)}, pg,
         QStringLiteral("a = 'O''Neil ' and b = -7")},
        {QStringLiteral("x = '?' and y = ? -- ?\nand z = ? /* ? */"), {1, QVariant()}, pg,
         QStringLiteral("x = '?' and y = 1 -- ?\nand z = NULL /* ? */")},
        {QStringLiteral("[a?] = ? and \"b?\" = ? and c = 'it''s ?'"), {QStringLiteral("?"), true}, pg,
         QStringLiteral("[a?] = '?' and \"b?\" = 1 and c = 'it''s ?'")},
        {QStringLiteral("d >= ?"), {QDate(2024, 1, 31)}, pg, QStringLiteral("d >= '2024/01/31 00:00:00'")},
        {QStringLiteral("d >= ?"), {QDate(2024, 1, 31)}, access, QStringLiteral("d >= #2024/01/31 00:00:00#")},
        {QStringLiteral("a = ?"), {}, pg, QString()},                 // too few values
        {QStringLiteral("a = 1"), {QStringLiteral("x")}, pg, QString()}, // too many
    };
    for (const auto& c : cases) {
        // Labels any failure with the statement under test, since all cases share one EXPECT.
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(inlineParams(c.sql, c.params, c.dialect), c.expected);
    }
}

TEST(InlineParamsTest, LikeEscapes)
{
    // Only %, _, [ and the escape character ! itself gain a leading "!"; "]" and "'" pass through
    // unchanged.
    EXPECT_EQ(escapeLike(QStringLiteral("a%b_c[d]!e'f")), QStringLiteral("a!%b!_c![d]!!e'f"));
    // An empty pattern gives an empty result.
    EXPECT_EQ(escapeLike(QString()), QString());
}

// Every test gets an empty test database and a fresh table t holding an integer, a text, a
// timestamp and an amount column.
class BoundStatementsTest : public ::testing::Test {
protected:
    BoundStatementsTest()
        : db(PgTestDb::Content::Empty)
    {
    }
    void SetUp() override
    {
        ORL_REQUIRE_PG(db);
        ASSERT_TRUE(db.exec(
            QStringLiteral("create table t (id integer, name varchar(40), day timestamp, amt numeric(12,2))")));
    }
    // Returns -1 when the query fails or yields no row, so a failure cannot pass for an empty
    // table's 0. The where text is pasted into the statement as it stands.
    qlonglong count(const QString& where = QStringLiteral("1=1"))
    {
        auto rs = db.connection().query(QStringLiteral("select count(*) as n from t where ") + where);
        return rs && rs->next() ? rs->value(0).toLongLong() : -1;
    }
    PgTestDb db;
};

TEST_F(BoundStatementsTest, ValuesTravelApartFromTheStatement)
{
    Connection& c = db.connection();
    // Holds a quote, a statement separator and a comment marker; bound as a value, it must be
    // stored and matched verbatim.
    const QString hostile = QStringLiteral("x'); delete from t; --");
    qint64 affected = -1;
    // Only the first three columns are bound; amt is written as a literal, so three values meet
    // three markers. affected receives the row count, 1 here.
    ASSERT_TRUE(c.executeBound(QStringLiteral("insert into t (id, name, day, amt) values (?, ?, ?, '12.30')"),
                               {qlonglong(1), hostile, QDate(2024, 1, 31)}, &affected))
        << c.lastError().toStdString();
    EXPECT_EQ(affected, 1);
    // An empty QVariant binds as SQL NULL, which the "name is null" query below finds.
    ASSERT_TRUE(c.executeBound(QStringLiteral("insert into t (id, name) values (?, ?)"), {2, QVariant()}));

    auto rs = c.queryBound(QStringLiteral("select id, name, day from t where name = ? and day >= ? and id = ?"),
                           {hostile, QDateTime(QDate(2024, 1, 31), QTime(0, 0)), 1});
    ASSERT_TRUE(rs) << c.lastError().toStdString();
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("name")), hostile);
    EXPECT_EQ(rs->text(QStringLiteral("day")), QStringLiteral("2024/01/31"));
    // Only row 1 matches all three conditions.
    EXPECT_FALSE(rs->next());

    rs = c.queryBound(QStringLiteral("select id from t where name is null and id = ?"), {2});
    ASSERT_TRUE(rs && rs->next());
    // A statement the server rejects gives no recordset and leaves a message in lastError.
    EXPECT_FALSE(c.queryBound(QStringLiteral("select nonsense from t where id = ?"), {1}));
    EXPECT_FALSE(c.lastError().isEmpty());
    // Both inserts are present and nothing else ran, so the bound text never acted as a statement.
    EXPECT_EQ(count(), 2);
}

TEST_F(BoundStatementsTest, TransactionsCommitOrLeaveNothing)
{
    Connection& c = db.connection();
    EXPECT_FALSE(c.inTransaction());
    {
        // Transaction begins on construction; ok() tells whether that worked. Leaving the scope
        // without commit() rolls the work back.
        Transaction txn(c);
        ASSERT_TRUE(txn.ok());
        // Transactions do not nest: a begin while one is open fails.
        EXPECT_FALSE(c.beginTransaction()); // none inside another
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (1)")));
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (2)")));
        // Another connection does not see the work before the commit.
        auto other = db.connect();
        auto rs = other->query(QStringLiteral("select count(*) from t"));
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->value(0).toLongLong(), 0);
    } // left without commit: undone
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(count(), 0);

    {
        // A statement fails half way: the rollback takes the work before it along.
        Transaction txn(c);
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (3)")));
        // The failing insert is part of the same transaction, so the rollback at scope end also
        // removes row 3.
        EXPECT_FALSE(c.execute(QStringLiteral("insert into nowhere values (1)")));
    }
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(count(), 0);
    {
        Transaction txn(c);
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (4)")));
        // After commit() the scope end rolls back nothing, and row 4 stays.
        EXPECT_TRUE(txn.commit());
    }
    EXPECT_EQ(count(), 1);
    // Back in auto-commit: a single statement is final at once.
    ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (5)")));
    auto other = db.connect();
    auto rs = other->query(QStringLiteral("select count(*) from t"));
    ASSERT_TRUE(rs && rs->next());
    // 2 counts row 4, committed above, and row 5, seen by another session with no commit call.
    EXPECT_EQ(rs->value(0).toLongLong(), 2);
}

// The session opens with jit off, and a newly opened connection reports no error from its own
// setup.
TEST_F(BoundStatementsTest, SessionLeavesOutTheServersCompileStepAndStartsWithoutAnError)
{
    // A day's large reads would otherwise be compiled by the server first, which costs more than it saves.
    auto rs = db.connection().query(QStringLiteral("show jit"));
    ASSERT_TRUE(rs && rs->next()) << db.connection().lastError().toStdString();
    EXPECT_EQ(rs->text(0), QStringLiteral("off"));
    EXPECT_TRUE(db.connect()->lastError().isEmpty());
}

// Each stored timestamp must give the same text through query and queryStreamed. An exact midnight
// shows the day alone; any other time, even half a second later, shows seconds. Fractions are cut
// off, not rounded: 23:59:59.999 gives 23:59:59.
TEST_F(BoundStatementsTest, TimeValuesReadAsTextTheSameWhicheverWayTheyAreFetched)
{
    Connection& c = db.connection();
    const struct {
        const char* stored;
        const char* text;
    } cases[] = {
        {"2024-01-31 00:00:00", "2024/01/31"},             // a day alone
        {"2024-01-31 08:05:09", "2024/01/31 08:05:09"},
        {"2024-01-31 00:00:00.5", "2024/01/31 00:00:00"},  // not quite midnight: the time shows
        {"2024-03-31 02:30:00", "2024/03/31 02:30:00"},    // inside a daylight-saving gap of some zones
        {"1999-12-31 23:59:59.999", "1999/12/31 23:59:59"},
    };
    // Ids 1 to 5 follow the case order, so "order by id" lines the rows up with the cases.
    int id = 0;
    for (const auto& tc : cases)
        ASSERT_TRUE(c.executeBound(QStringLiteral("insert into t (id, day) values (?, cast(? as timestamp))"),
                                   {++id, QString::fromLatin1(tc.stored)}))
            << c.lastError().toStdString();
    for (const bool streamed : {false, true}) {
        const QString sql = QStringLiteral("select id, day from t order by id");
        // Both fetch modes go through the same case list, so any difference between them fails at
        // that row.
        auto rs = streamed ? c.queryStreamed(sql) : c.query(sql);
        ASSERT_TRUE(rs) << c.lastError().toStdString();
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(tc.stored) + (streamed ? " streamed" : ""));
            ASSERT_TRUE(rs->next());
            EXPECT_EQ(rs->text(QStringLiteral("day")), QString::fromLatin1(tc.text));
        }
    }
}

TEST_F(BoundStatementsTest, StreamedResultsReadLikeOrdinaryOnesAndLeaveTheConnectionAsItWas)
{
    // Every thousandth row has a NULL amount; the others have g * 0.5, and day is 08:00 plus g
    // seconds.
    Connection& c = db.connection();
    // More rows than one block of a server-side cursor, so the rows arrive in several fetches.
    ASSERT_TRUE(c.execute(QStringLiteral(
        "insert into t (id, name, day, amt) select g, 'n' || g, timestamp '2024-01-31 08:00' + g * interval '1 second',"
        " CASE WHEN g % 1000 = 0 THEN NULL ELSE g * 0.5 END from generate_series(1, 4500) g")));
    // Counts through a separate session, so only committed rows show.
    const auto otherCount = [this] {
        auto other = db.connect();
        auto rs = other->query(QStringLiteral("select count(*) from t"));
        return rs && rs->next() ? rs->value(0).toLongLong() : -1;
    };

    {
        auto rs = c.queryStreamed(QStringLiteral("select * from t order by id"));
        ASSERT_TRUE(rs) << c.lastError().toStdString();
        // A second stream while one is open is refused with a null result.
        EXPECT_FALSE(c.queryStreamed(QStringLiteral("select 1"))) << "one open stream at a time";
        int rows = 0;
        while (rs->next()) {
            ++rows;
            // Checks only the first row, a NULL-amount row and the last one, so all 4500 rows
            // still flow through.
            if (rows != 1 && rows != 1000 && rows != 4500)
                continue;
            // Columns asked for in any order, and more than once, give the row's own values.
            const Money half = Money::fromUnits(qint64(rows) * Money::kScale / 2);
            EXPECT_EQ(rs->money(QStringLiteral("AMT")), rows % 1000 == 0 ? Money() : half);
            EXPECT_EQ(rs->isNull(QStringLiteral("amt")), rows % 1000 == 0);
            EXPECT_EQ(rs->text(QStringLiteral("name")), QStringLiteral("n") + QString::number(rows));
            EXPECT_EQ(rs->value(QStringLiteral("id")).toLongLong(), rows);
            // For row 4500 this is 08:00 plus 4500 seconds, i.e. 09:15:00. Since that is not
            // midnight, the text carries the time.
            const QDateTime day = QDateTime(QDate(2024, 1, 31), QTime(8, 0)).addSecs(rows);
            EXPECT_EQ(rs->value(QStringLiteral("day")).toDateTime(), day);
            EXPECT_EQ(rs->text(QStringLiteral("day")), day.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            EXPECT_EQ(rs->text(QStringLiteral("name")), QStringLiteral("n") + QString::number(rows));
        }
        // The stream must end by running out of rows, not by an error, after the full 4500.
        EXPECT_TRUE(rs->error().isEmpty()) << rs->error().toStdString();
        EXPECT_EQ(rows, 4500);
    }
    // The stream left no transaction open: a write is final at once.
    ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (9001)")));
    // 4501 counts the 4500 streamed rows plus 9001.
    EXPECT_EQ(otherCount(), 4501);

    {
        // Left after a few rows.
        auto rs = c.queryStreamed(QStringLiteral("select id from t order by id"));
        // Two rows read, then the stream is dropped mid-result before the next write.
        ASSERT_TRUE(rs && rs->next() && rs->next());
    }
    ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (9002)")));
    EXPECT_EQ(otherCount(), 4502);
    // Both writes after the streams, 9001 and 9002, are committed.
    EXPECT_EQ(count(QStringLiteral("id > 9000")), 2);

    // A streamed statement the server refuses leaves the connection usable.
    EXPECT_FALSE(c.queryStreamed(QStringLiteral("select nonsense from t")));
    EXPECT_FALSE(c.lastError().isEmpty());
    ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (9003)"))) << c.lastError().toStdString();
    EXPECT_EQ(otherCount(), 4503);

    {
        // Inside a transaction the stream reads the transaction's own work, and the rollback still undoes it.
        Transaction txn(c);
        ASSERT_TRUE(txn.ok());
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (9004)")));
        // The stream runs in the transaction's session, so it sees the uncommitted 9004.
        auto rs = c.queryStreamed(QStringLiteral("select id from t where id > 9000 order by id"));
        ASSERT_TRUE(rs);
        QList<qlonglong> ids;
        while (rs->next())
            ids.append(rs->value(0).toLongLong());
        EXPECT_EQ(ids, (QList<qlonglong>{9001, 9002, 9003, 9004}));
        // Closing the stream must not end the open transaction.
        rs.reset();
        EXPECT_TRUE(c.inTransaction());
    }
    // The scope ended without commit, so 9004 is gone and the three committed rows remain.
    EXPECT_EQ(count(QStringLiteral("id > 9000")), 3);
    EXPECT_EQ(otherCount(), 4503);
}

} // namespace
