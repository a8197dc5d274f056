// Large PostgreSQL results streamed over the client library's own session: they must read exactly as the ODBC
// driver gives them, and fall back to the driver where they cannot.
#include "posdb/ConnectionStrings.h"
#include "posdb/OdbcConnection.h"
#include "posdb/PgStream.h"
#include "support/PgTestDb.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace orl;
using orl::test::PgTestDb;

namespace {

class PgStreamTest : public ::testing::Test {
protected:
    PgStreamTest()
        : db(PgTestDb::Content::Empty)
    {
    }
    void SetUp() override
    {
        ORL_REQUIRE_PG(db);
        if (!PgStream::available())
            ORL_MISSING("built without PostgreSQL's client library (libpq-dev)");
        conn = dynamic_cast<OdbcConnection*>(&db.connection());
        ASSERT_NE(conn, nullptr);
    }

    /// Every row of `sql` as (kind, value, text) per column, read held, streamed directly and streamed through
    /// the driver; `direct` receives whether the direct stream was taken.
    struct Cell {
        ColumnKind kind;
        QVariant value;
        QString text;
        Money money; ///< of numbers that fit an amount
        bool operator==(const Cell& o) const
        {
            return kind == o.kind && value == o.value && value.typeId() == o.value.typeId() && text == o.text &&
                   money == o.money;
        }
    };
    static Money amountOf(const Recordset& rs, int i)
    {
        const ColumnKind kind = rs.columnKind(i);
        const bool fits = kind == ColumnKind::Decimal || kind == ColumnKind::Text ||
                          (kind == ColumnKind::Integer && qAbs(rs.value(i).toLongLong()) < 1000000000000LL);
        return fits ? rs.money(i) : Money();
    }
    using Rows = QList<QList<Cell>>;
    Rows read(std::unique_ptr<Recordset> rs, QStringList* names = nullptr)
    {
        Rows rows;
        if (!rs)
            return rows;
        for (int i = 0; names && i < rs->columnCount(); ++i)
            names->append(rs->columnName(i));
        while (rs->next()) {
            QList<Cell> row;
            // Asked for back to front, and twice, as exporters may.
            for (int i = rs->columnCount() - 1; i >= 0; --i)
                row.prepend({rs->columnKind(i), rs->value(i), rs->text(i), amountOf(*rs, i)});
            for (int i = 0; i < rs->columnCount(); ++i)
                EXPECT_EQ(rs->text(i), row.at(i).text);
            rows.append(row);
        }
        EXPECT_TRUE(rs->error().isEmpty()) << rs->error().toStdString();
        return rows;
    }

    PgTestDb db;
    OdbcConnection* conn = nullptr;
};

TEST_F(PgStreamTest, RowsReadAsTheDriverGivesThemWhicheverWayTheyCome)
{
    ASSERT_TRUE(db.exec(QStringLiteral(
        "create table v (id integer, s smallint, b bigint, amt numeric(12,2), n numeric, f4 real, f8 double "
        "precision, tx text, vc varchar(40), ch char(6), d date, tm time, ts timestamp, raw bytea, esc text)")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "insert into v values "
        "(1, -3, 9007199254740993, 128.30, 0.1000, 1.5, 0.1, '麵 ''x''', 'a;b', 'ab', '2024-01-31', '08:05:09.75', "
        "'2024-01-31 00:00:00', '\\x00ff41', E'a\\tb\\nc\\\\d\\re'), "
        "(2, 0, 0, -0.50, -12345678901234567890.123456789, -0.25, 1e300, '', ' lead', '', '0001-01-01', "
        "'23:59:59', '1999-12-31 23:59:59.999', '', '\\N'), "
        "(3, null, null, null, null, null, null, null, null, null, null, null, null, null, null), "
        "(4, 1, 1, 0.00, 100, 0, -0, repeat('長', 5000), 'z', '中文', '2024-02-29', '00:00:00', "
        "'2024-01-31 00:00:00.5', '\\x', E'\\b\\f\\013\\\\N\\t'), "
        "(5, null, null, 5, 'NaN', null, null, '12.50', '-.5', '1e3', null, null, null, null, '')")));

    const QString sql = QStringLiteral("select * from v order by id");
    QStringList heldNames, directNames, driverNames;
    const Rows held = read(conn->query(sql), &heldNames);
    const Rows direct = read(conn->queryStreamed(sql), &directNames);
    EXPECT_TRUE(conn->lastStreamDirect());
    QStringList aheadNames;
    const Rows ahead = read(conn->queryAhead(sql)->take(), &aheadNames);
    EXPECT_TRUE(conn->lastStreamDirect());
    const Rows aheadStreamed = read(conn->queryAhead(sql, Connection::AheadRows::Streamed)->take());
    EXPECT_TRUE(conn->lastStreamDirect());
    conn->setDirectStreams(false);
    const Rows driver = read(conn->queryStreamed(sql), &driverNames);
    EXPECT_FALSE(conn->lastStreamDirect());
    conn->setDirectStreams(true);

    ASSERT_EQ(held.size(), 5);
    EXPECT_EQ(directNames, heldNames);
    EXPECT_EQ(aheadNames, heldNames);
    EXPECT_EQ(driverNames, heldNames);
    for (qsizetype r = 0; r < held.size(); ++r) {
        ASSERT_EQ(direct.value(r).size(), held.at(r).size());
        for (qsizetype c = 0; c < held.at(r).size(); ++c) {
            SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + heldNames.at(c).toStdString());
            EXPECT_TRUE(direct.at(r).at(c) == held.at(r).at(c))
                << "direct: " << direct.at(r).at(c).text.left(40).toStdString()
                << " held: " << held.at(r).at(c).text.left(40).toStdString();
            EXPECT_TRUE(driver.value(r).value(c) == held.at(r).at(c));
            EXPECT_TRUE(ahead.value(r).value(c) == held.at(r).at(c));
            EXPECT_TRUE(aheadStreamed.value(r).value(c) == held.at(r).at(c));
        }
    }
    // A few values spelled out, so that both ways agreeing on a wrong value shows too.
    EXPECT_EQ(held.at(0).at(3).text, QStringLiteral("128.3"));
    EXPECT_EQ(held.at(0).at(12).text, QStringLiteral("2024/01/31"));
    EXPECT_EQ(held.at(1).at(12).text, QStringLiteral("1999/12/31 23:59:59"));
    EXPECT_EQ(held.at(3).at(7).text, QString(5000, QChar(u'長')));
    EXPECT_EQ(held.at(0).at(13).value.toByteArray(), QByteArray("\x00\xff\x41", 3));
    EXPECT_EQ(held.at(0).at(3).money, Money::parse(u"128.3"));
    EXPECT_EQ(held.at(1).at(3).money, Money::parse(u"-0.5"));
    EXPECT_EQ(held.at(4).at(4).money, Money()); // NaN
    EXPECT_EQ(held.at(4).at(7).money, Money::parse(u"12.5"));
    // Tabs, line ends and backslashes inside a value, a value that reads like the NULL mark, and an empty one.
    EXPECT_EQ(held.at(0).at(14).text, QStringLiteral("a\tb\nc\\d\re"));
    EXPECT_EQ(held.at(1).at(14).text, QStringLiteral("\\N"));
    EXPECT_TRUE(held.at(2).at(14).value.isNull());
    EXPECT_EQ(held.at(3).at(14).text, QStringLiteral("\b\f\v\\N\t"));
    EXPECT_FALSE(held.at(4).at(14).value.isNull());
    EXPECT_EQ(held.at(4).at(14).text, QString());

    // A stream comes as COPY text (no result object per row); the server shows it so while it is read.
    auto open = conn->queryStreamed(QStringLiteral("select g from generate_series(1, 200000) g"));
    ASSERT_TRUE(open && open->next());
    auto probe = conn->query(QStringLiteral("select count(*) from pg_stat_activity where pid <> pg_backend_pid() "
                                            "and query like '%CO' || 'PY (select g from generate_series%'"));
    ASSERT_TRUE(probe && probe->next());
    EXPECT_EQ(probe->text(0), QStringLiteral("1"));
}

TEST_F(PgStreamTest, TypesTheDriverGivesItsOwnWayGoThroughTheDriver)
{
    const QString sql = QStringLiteral(
        "select g as id, g % 2 = 0 as even, (g || '.5')::money as m, timestamptz '2024-01-31 08:00+08' as tz, "
        "interval '1 day' * g as iv from generate_series(1, 3) g order by g");
    const Rows held = read(conn->query(sql));
    const Rows streamed = read(conn->queryStreamed(sql));
    EXPECT_FALSE(conn->lastStreamDirect());
    ASSERT_EQ(held.size(), 3);
    EXPECT_TRUE(streamed == held);
    EXPECT_TRUE(read(conn->queryAhead(sql)->take()) == held);
    EXPECT_FALSE(conn->lastStreamDirect());
    // The direct session is still there for the next result.
    EXPECT_EQ(read(conn->queryStreamed(QStringLiteral("select 1 as one"))).size(), 1);
    EXPECT_TRUE(conn->lastStreamDirect());
}

TEST_F(PgStreamTest, FailuresPartWayAndLeftResultsLeaveTheSessionUsable)
{
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "through the driver");
        conn->setDirectStreams(direct);
        // The server fails after sending rows: the rows end there with its message.
        auto rs = conn->queryStreamed(
            QStringLiteral("select 10000 / (4000 - g) as q from generate_series(1, 5000) g"));
        ASSERT_TRUE(rs) << conn->lastError().toStdString();
        EXPECT_EQ(conn->lastStreamDirect(), direct);
        int rows = 0;
        while (rs->next())
            ++rows;
        EXPECT_LT(rows, 4000);
        EXPECT_TRUE(rs->error().contains(QStringLiteral("division by zero"))) << rs->error().toStdString();
        rs.reset();

        // The same started ahead as a stream.
        rs = conn->queryAhead(QStringLiteral("select 10000 / (4000 - g) as q from generate_series(1, 5000) g"),
                              Connection::AheadRows::Streamed)
                 ->take();
        ASSERT_TRUE(rs) << conn->lastError().toStdString();
        rows = 0;
        while (rs->next())
            ++rows;
        EXPECT_LT(rows, 4000);
        EXPECT_TRUE(rs->error().contains(QStringLiteral("division by zero"))) << rs->error().toStdString();
        rs.reset();

        // A result left after a few of many rows, streamed and streamed ahead.
        rs = conn->queryStreamed(QStringLiteral("select g from generate_series(1, 2000000) g"));
        ASSERT_TRUE(rs && rs->next() && rs->next());
        EXPECT_EQ(rs->value(0).toLongLong(), 2);
        rs.reset();
        rs = conn->queryAhead(QStringLiteral("select g from generate_series(1, 2000000) g"),
                              Connection::AheadRows::Streamed)
                 ->take();
        ASSERT_TRUE(rs && rs->next() && rs->next());
        EXPECT_EQ(rs->value(0).toLongLong(), 2);
        rs.reset();
        EXPECT_EQ(read(conn->queryAhead(QStringLiteral("select 1 as one"), Connection::AheadRows::Streamed)->take())
                      .size(),
                  1);

        // A statement the server refuses outright.
        EXPECT_FALSE(conn->queryStreamed(QStringLiteral("select nonsense")));
        EXPECT_FALSE(conn->lastError().isEmpty());

        auto after = conn->queryStreamed(QStringLiteral("select count(*) from generate_series(1, 10)"));
        ASSERT_TRUE(after && after->next()) << conn->lastError().toStdString();
        EXPECT_EQ(after->value(0).toLongLong(), 10);
        EXPECT_FALSE(after->next());
        EXPECT_EQ(conn->lastStreamDirect(), direct);
    }
}

TEST_F(PgStreamTest, SilentServerEndsTheWaitAtTheCommandTimeOut)
{
    conn->setCommandTimeout(1);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(conn->queryStreamed(QStringLiteral("select pg_sleep(20)")));
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(conn->lastError().contains(QStringLiteral("沒有回應"))) << conn->lastError().toStdString();

    // Rows that keep coming are no time-out, however long the whole result takes to read (each row here fills the
    // server's send buffer, so it goes out at once).
    auto rs = conn->queryStreamed(QStringLiteral(
        "select g, repeat('x', 20000) as pad, length(pg_sleep(0.3)::text) as slept from generate_series(1, 8) g"));
    ASSERT_TRUE(rs) << conn->lastError().toStdString();
    int rows = 0;
    while (rs->next())
        ++rows;
    EXPECT_TRUE(rs->error().isEmpty()) << rs->error().toStdString();
    EXPECT_EQ(rows, 8);
    rs.reset();

    // The driver's own session was never touched, and the next stream opens a new direct one.
    conn->setCommandTimeout(0);
    auto one = conn->query(QStringLiteral("select 1"));
    ASSERT_TRUE(one && one->next());
    auto again = conn->queryStreamed(QStringLiteral("select 2 as two"));
    ASSERT_TRUE(again && again->next()) << conn->lastError().toStdString();
    EXPECT_EQ(again->value(0).toLongLong(), 2);
    EXPECT_TRUE(conn->lastStreamDirect());
}

TEST_F(PgStreamTest, AheadQueryRunsWhileOtherStatementsRun)
{
    // The server is at work on it before it is taken, while the connection runs other statements.
    auto ahead = conn->queryAhead(QStringLiteral(
        "select /* orl_ahead_probe */ g, length(pg_sleep(1)::text) as slept from generate_series(1, 3) g"));
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        auto rs = conn->query(QStringLiteral("select count(*) from pg_stat_activity where state = 'active' and "
                                             "pid <> pg_backend_pid() and query like '%orl_ahead_probe%'"));
        ASSERT_TRUE(rs && rs->next()) << conn->lastError().toStdString();
        seen = rs->value(0).toLongLong() == 1;
        if (!seen)
            QThread::msleep(50);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(read(conn->queryStreamed(QStringLiteral("select g from generate_series(1, 5000) g"))).size(), 5000);
    EXPECT_TRUE(conn->lastStreamDirect());
    // More beside it, beyond the sessions there are for them (those run when taken), taken in any order.
    std::vector<std::unique_ptr<AheadQuery>> more;
    for (int i = 2; i <= 5; ++i)
        more.push_back(conn->queryAhead(QStringLiteral("select %1 as n").arg(i)));
    for (int i = 5; i >= 2; --i)
        EXPECT_EQ(read(more.at(i - 2)->take()).value(0).value(0).text, QString::number(i));
    const Rows first = read(ahead->take());
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(2).at(0).value.toLongLong(), 3);
    EXPECT_FALSE(ahead->take()) << "taken once";

    // Inside a transaction only the driver's session sees its work: the query runs there when taken.
    ASSERT_TRUE(db.exec(QStringLiteral("create table t (id integer)")));
    ASSERT_TRUE(conn->beginTransaction());
    ASSERT_TRUE(conn->execute(QStringLiteral("insert into t values (7)")));
    auto inside = conn->queryAhead(QStringLiteral("select id from t"));
    EXPECT_EQ(read(inside->take()).value(0).value(0).text, QStringLiteral("7"));
    EXPECT_TRUE(conn->rollback());
}

TEST_F(PgStreamTest, AheadQueryLeftFailedOrSilentLeavesTheConnectionUsable)
{
    const auto works = [this] {
        const Rows rows = read(conn->queryAhead(QStringLiteral("select 3 as three"))->take());
        return rows.size() == 1 && rows.at(0).at(0).text == QStringLiteral("3") && conn->lastStreamDirect();
    };
    QElapsedTimer t;
    t.start();
    // Left untaken: stopped, without waiting for the statement's end.
    conn->queryAhead(QStringLiteral("select pg_sleep(30)")).reset();
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(works());

    // Refused by the server: its message, as for any query.
    EXPECT_FALSE(conn->queryAhead(QStringLiteral("select nonsense"))->take());
    EXPECT_TRUE(conn->lastError().contains(QStringLiteral("nonsense"))) << conn->lastError().toStdString();
    EXPECT_TRUE(works());

    // A server that stays silent past the command time-out.
    conn->setCommandTimeout(1);
    t.restart();
    EXPECT_FALSE(conn->queryAhead(QStringLiteral("select pg_sleep(20)"))->take());
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(conn->lastError().contains(QStringLiteral("沒有回應"))) << conn->lastError().toStdString();
    conn->setCommandTimeout(0);
    EXPECT_TRUE(works());

    // Outliving its connection: nothing to take.
    std::unique_ptr<AheadQuery> orphan;
    {
        OdbcConnection c;
        ASSERT_TRUE(c.open(conn->odbcConnectionString(), 5)) << c.lastError().toStdString();
        orphan = c.queryAhead(QStringLiteral("select 1"));
    }
    EXPECT_FALSE(orphan->take());
}

TEST_F(PgStreamTest, AheadQueryWithoutASessionOfItsOwnRunsWhenTaken)
{
    // A login allowed two sessions: the driver's and the stream's; the ahead session is refused.
    const QString role = QStringLiteral("orl_ahead_") + db.name();
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE ROLE ") + role +
                        QStringLiteral(" LOGIN CONNECTION LIMIT 2 PASSWORD 'pw'")))
        << db.lastError().toStdString();
    {
        OdbcConnection c;
        const QString connStr = QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + db.name() +
                                QStringLiteral(";SERVER=127.0.0.1;PORT=5432;UID=") + role +
                                QStringLiteral(";PWD=pw;");
        ASSERT_TRUE(c.open(connStr, 5)) << c.lastError().toStdString();
        ASSERT_TRUE(c.queryStreamed(QStringLiteral("select 1")));
        for (int i = 1; i <= 2; ++i) {
            SCOPED_TRACE(i);
            auto rs = c.queryAhead(QStringLiteral("select 'rows' as r"))->take();
            ASSERT_TRUE(rs && rs->next()) << c.lastError().toStdString();
            EXPECT_EQ(rs->text(0), QStringLiteral("rows"));
        }
    }
    EXPECT_TRUE(db.exec(QStringLiteral("DROP ROLE ") + role)) << db.lastError().toStdString();
}

TEST_F(PgStreamTest, SessionIsSetUpForADaysLargeReads)
{
    // Set quietly (a server without a setting refuses it), so a misspelt one would only show here. The sessions of
    // reads started ahead are opened by a thread of their own, the same way.
    const QString sql = QStringLiteral(
        "select current_setting('jit') as jit, current_setting('max_parallel_workers_per_gather') as workers, "
        "current_setting('enable_hashagg') as hashagg, current_setting('DateStyle') as datestyle, "
        "current_setting('client_encoding') as encoding");
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "started ahead" : "streamed");
        auto rs = ahead ? conn->queryAhead(sql)->take() : conn->queryStreamed(sql);
        ASSERT_TRUE(rs && rs->next()) << conn->lastError().toStdString();
        EXPECT_TRUE(conn->lastStreamDirect());
        EXPECT_EQ(rs->text(QStringLiteral("jit")), QStringLiteral("off"));
        EXPECT_EQ(rs->text(QStringLiteral("workers")), QStringLiteral("0"));
        EXPECT_EQ(rs->text(QStringLiteral("hashagg")), QStringLiteral("off"));
        EXPECT_TRUE(rs->text(QStringLiteral("datestyle")).startsWith(QStringLiteral("ISO")));
        EXPECT_EQ(rs->text(QStringLiteral("encoding")), QStringLiteral("UTF8"));
    }
}

TEST_F(PgStreamTest, LoginWithCharactersBothStringFormsTreatSpeciallyStreamsDirectly)
{
    // Quotes and backslashes for libpq's form, semicolons, braces, blanks and "=" for the ODBC form.
    const QString role = QStringLiteral("orl_stream_") + db.name();
    const QString password = QStringLiteral("a'b\\c;d{e}f g=h");
    QString literal = password;
    literal.replace(u'\'', QStringLiteral("''"));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE ROLE ") + role + QStringLiteral(" LOGIN PASSWORD '") + literal +
                        QStringLiteral("'")))
        << db.lastError().toStdString();
    {
        OdbcConnection c;
        const QString connStr = QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + db.name() +
                                QStringLiteral(";SERVER=127.0.0.1;PORT=5432;UID=") + role + QStringLiteral(";PWD=") +
                                odbcValue(password) + QStringLiteral(";");
        ASSERT_TRUE(c.open(connStr, 5)) << c.lastError().toStdString();
        auto rs = c.queryStreamed(QStringLiteral("select current_user::text as who"));
        ASSERT_TRUE(rs && rs->next()) << c.lastError().toStdString();
        EXPECT_EQ(rs->text(0), role);
        EXPECT_TRUE(c.lastStreamDirect());
    }
    EXPECT_TRUE(db.exec(QStringLiteral("DROP ROLE ") + role)) << db.lastError().toStdString();
}

TEST(PgStreamOpenTest, OnlyStringsWhoseValuesReadAlikeOpenASession)
{
    PgStream s;
    QString why;
    // Keys that change how the driver gives values, or a data source instead of a server.
    EXPECT_FALSE(s.open(QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;DATABASE=x;UID=u;PWD=p;"
                                       "BoolsAsChar=0;"),
                        &why));
    EXPECT_FALSE(s.open(QStringLiteral("DSN=pos;UID=u;PWD=p;"), &why));
    EXPECT_FALSE(s.open(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;DATABASE=x;UID=u;PWD=p;"), &why));
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_FALSE(s.isOpen());
}

} // namespace
