// Bound values and transactions of a connection: what the repairs of typed data rely on.
#include "posdb/Connection.h"
#include "posdb/PosDb.h"
#include "support/PgTestDb.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace orl;
using orl::test::PgTestDb;

namespace {

TEST(InlineParamsTest, MarkersBecomeQuotedLiteralsOutsideQuotesAndComments)
{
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
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(inlineParams(c.sql, c.params, c.dialect), c.expected);
    }
}

TEST(InlineParamsTest, LikeEscapes)
{
    EXPECT_EQ(escapeLike(QStringLiteral("a%b_c[d]!e'f")), QStringLiteral("a!%b!_c![d]!!e'f"));
    EXPECT_EQ(escapeLike(QString()), QString());
}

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
    const QString hostile = QStringLiteral("x'); delete from t; --");
    qint64 affected = -1;
    ASSERT_TRUE(c.executeBound(QStringLiteral("insert into t (id, name, day, amt) values (?, ?, ?, '12.30')"),
                               {qlonglong(1), hostile, QDate(2024, 1, 31)}, &affected))
        << c.lastError().toStdString();
    EXPECT_EQ(affected, 1);
    ASSERT_TRUE(c.executeBound(QStringLiteral("insert into t (id, name) values (?, ?)"), {2, QVariant()}));

    auto rs = c.queryBound(QStringLiteral("select id, name, day from t where name = ? and day >= ? and id = ?"),
                           {hostile, QDateTime(QDate(2024, 1, 31), QTime(0, 0)), 1});
    ASSERT_TRUE(rs) << c.lastError().toStdString();
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("name")), hostile);
    EXPECT_EQ(rs->text(QStringLiteral("day")), QStringLiteral("2024/01/31"));
    EXPECT_FALSE(rs->next());

    rs = c.queryBound(QStringLiteral("select id from t where name is null and id = ?"), {2});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_FALSE(c.queryBound(QStringLiteral("select nonsense from t where id = ?"), {1}));
    EXPECT_FALSE(c.lastError().isEmpty());
    EXPECT_EQ(count(), 2);
}

TEST_F(BoundStatementsTest, TransactionsCommitOrLeaveNothing)
{
    Connection& c = db.connection();
    EXPECT_FALSE(c.inTransaction());
    {
        Transaction txn(c);
        ASSERT_TRUE(txn.ok());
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
        EXPECT_FALSE(c.execute(QStringLiteral("insert into nowhere values (1)")));
    }
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(count(), 0);
    {
        Transaction txn(c);
        ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (4)")));
        EXPECT_TRUE(txn.commit());
    }
    EXPECT_EQ(count(), 1);
    // Back in auto-commit: a single statement is final at once.
    ASSERT_TRUE(c.execute(QStringLiteral("insert into t (id) values (5)")));
    auto other = db.connect();
    auto rs = other->query(QStringLiteral("select count(*) from t"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->value(0).toLongLong(), 2);
}

} // namespace
