/*
 * Checks translateSql. For the POSTGRE dialect it rewrites SQL Server forms into PostgreSQL:
 * getDate(), @@IDENTITY, isnull, len, datepart, Convert, TOP and bracketed names. For other
 * dialect kinds it returns the text unchanged. A table of input and output pairs covers each
 * rewrite, nesting, and text that must stay as written. A database test then runs statements in
 * SQL Server form through a Connection to a PostgreSQL copy of the POS schema; they only succeed
 * if the connection applies the rewrite before sending them.
 */
#include "posdb/Connection.h"
#include "posdb/SqlTranslate.h"
#include "support/PgTestDb.h"

#include <gtest/gtest.h>

using namespace orl;

namespace {

// One translation case holds the input and the expected output, both UTF-8 so that Chinese
// literals can appear.
struct Case {
    const char* in;
    const char* out;
};

// Every PostgreSQL case uses this dialect, selected by its kind string.
Dialect pg()
{
    return Dialect::forKind(QStringLiteral("POSTGRE"));
}

} // namespace

TEST(SqlTranslate, RewritesSqlServerFormsForPostgres)
{
    // Convert with style 111 becomes to_char with YYYY/MM/DD, and style 112 gives YYYYMMDD.
    // Without a style it becomes a cast, with datetime mapped to timestamp and int to integer. TOP
    // n becomes limit n at the end, before a closing semicolon. A quoted alias loses its quotes
    // when it is one word and becomes a double-quoted name when it holds a space. The last row
    // shows that a literal after as is also taken as an alias.
    const Case cases[] = {
        {"select getDate()", "select now()"},
        {"update x set d = GETDATE ( ) where a = 1", "update x set d = now() where a = 1"},
        {" SELECT @@IDENTITY AS 'NewRNo' ", " SELECT lastval() AS NewRNo "},
        {"select isnull(a, 0) from t where b is null", "select coalesce(a, 0) from t where b is null"},
        {"select len(ItemName) from orderi", "select length(ItemName) from orderi"},
        {"select datepart(hh , filedate) as hour from invoice group by datepart(hh , filedate)",
         "select extract(hour from filedate) as hour from invoice group by extract(hour from filedate)"},
        {"select datepart(dd, datepart(hh, x))", "select extract(day from extract(hour from x))"},
        {"select Convert(varchar, OPDate, 111) from ocheck", "select to_char(OPDate, 'YYYY/MM/DD') from ocheck"},
        {"select Convert(varchar(8), FileDate, 112) from x", "select to_char(FileDate, 'YYYYMMDD') from x"},
        {"select convert(varchar, TypeNo) from menuitem", "select cast(TypeNo as varchar) from menuitem"},
        {"select convert(datetime, '2024/01/31') d", "select cast('2024/01/31' as timestamp) d"},
        {"select convert(int, left(x, 2)) from t", "select cast(left(x, 2) as integer) from t"},
        {"select top 5 * from ocheck order by checkno", "select * from ocheck order by checkno limit 5"},
        {"SELECT DISTINCT TOP 1 posid FROM ocheck;", "SELECT DISTINCT posid FROM ocheck limit 1;"},
        {"select [CheckNo] from [OCheck]", "select CheckNo from OCheck"},
        {"select 1 as 'My Name'", "select 1 as \"My Name\""},
        // Text in literals, quoted names and comments stays as written.
        {"select 'getDate() isnull( top 5 @@IDENTITY' from t", "select 'getDate() isnull( top 5 @@IDENTITY' from t"},
        {"select * from t where a = 'O''Neil datepart(hh, x)'", "select * from t where a = 'O''Neil datepart(hh, x)'"},
        {"select \"getdate()\" from t -- getdate()", "select \"getdate()\" from t -- getdate()"},
        {"select Convert(varchar, ')', 111)", "select to_char(')', 'YYYY/MM/DD')"},
        {"select * from xxCode where Dscp = '悠遊卡' and CodeType = 'PayType'",
         "select * from xxCode where Dscp = '悠遊卡' and CodeType = 'PayType'"},
        // What is no call stays.
        {"select getdatex() from t", "select getdatex() from t"},
        {"select isnullable from t", "select isnullable from t"},
        {"select datepart(zz, x) from t", "select datepart(zz, x) from t"},
        {"select * from t where a = 'x' as 'y'", "select * from t where a = 'x' as y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateSql(QString::fromUtf8(c.in), pg()), QString::fromUtf8(c.out)) << c.in;
}

TEST(SqlTranslate, OtherDialectsAreLeftAlone)
{
    const QString sql = QStringLiteral("select top 5 getDate(), isnull(a,b) from t");
    // SQLOLED, MICROSO, MSDAORA and an unknown kind all leave the statement as given.
    for (const char* kind : {"SQLOLED", "MICROSO", "MSDAORA", "OTHER"})
        EXPECT_EQ(translateSql(sql, Dialect::forKind(QString::fromLatin1(kind))), sql) << kind;
}

// The rewritten statements of the exporters and record writers must really run on the POS schema.
TEST(SqlTranslate, RewrittenStatementsRunOnPostgres)
{
    test::PgTestDb db;
    ORL_REQUIRE_PG(db);
    Connection& c = db.connection();

    // Sent in SQL Server form. The expectations show the sample holds invoices at hour 9 on
    // 2024/01/31 summing 150, which only the rewritten datepart grouping returns.
    auto hours = c.query(QStringLiteral("select datepart(hh , filedate) as hour, sum(invamt) as sumAmt ,"
                                        " count(*) as CountRec from invoice where opdate = '2024/01/31 00:00:00'"
                                        " and delmark <> 'X' group by datepart(hh , filedate)"
                                        " order by datepart(hh , filedate)"));
    ASSERT_NE(hours, nullptr) << c.lastError().toStdString();
    ASSERT_TRUE(hours->next());
    EXPECT_EQ(hours->number(QStringLiteral("hour")), 9);
    EXPECT_EQ(hours->number(QStringLiteral("sumAmt")), 150);

    ASSERT_TRUE(c.execute(QStringLiteral("INSERT INTO xxAPLOG ( UserID, FileDate ) VALUES ( 'U', getDate()) ")));
    // Rewritten to lastval(), this reads the id the insert above just generated; the expectation
    // shows xxAPLOG ids already past 5.
    auto id = c.query(QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' "));
    ASSERT_NE(id, nullptr) << c.lastError().toStdString();
    ASSERT_TRUE(id->next());
    EXPECT_GT(id->number(QStringLiteral("NewRNo")), 5);

    auto top = c.query(QStringLiteral("select top 2 checkno, isnull(opdate, getdate()) as d,"
                                      " Convert(varchar, checkdate, 111) as day from ocheck order by checkno desc"));
    ASSERT_NE(top, nullptr) << c.lastError().toStdString();
    int rows = 0;
    while (top->next())
        ++rows;
    EXPECT_EQ(rows, 2);
    // Column 2, the Convert style 111 date, comes back as text, because to_char returns text.
    EXPECT_EQ(top->columnKind(2), ColumnKind::Text);
}
