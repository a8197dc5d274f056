/*
 * Checks how connection strings are built from Settings, converted, read back and masked, and how
 * a connection's SQL dialect is chosen from its strings. posConnectionString picks a SQL Server
 * OLE DB form or a PostgreSQL ODBC form depending on dbName. hostConnectionString and
 * hostRightsConnectionString use backupDir, hostUser, hostPassword, hostDbms and hostDbName.
 * toOdbcConnectionString turns an OLE DB string into ODBC. connectionStringValue reads a key back,
 * showing that values holding ";" stay whole. SetDBType is fed a stub connection that reports only
 * its strings, and its chosen Dialect is read back per connection.
 */
#include "core/Settings.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <gtest/gtest.h>

using namespace orl;

// An empty dbName gives the OLE DB form; a non-empty one gives the PostgreSQL form with that name
// as DATABASE and port 5432. In both, the data source is uppercased.
TEST(ConnectionStrings, PosStringFollowsDbName)
{
    Settings s;
    s.dataSource = QStringLiteral("pos-server");
    EXPECT_EQ(posConnectionString(s),
              QStringLiteral("Provider=SQLOLEDB;data source=POS-SERVER;initial catalog=RQSQL;User ID=JXSA;Password=7305;"));
    s.dbName = QStringLiteral("rqpg");
    EXPECT_EQ(posConnectionString(s), QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=rqpg;SERVER=POS-SERVER;"
                                                     "PORT=5432;UID=JXSA;PWD=7305;"));
    s.dataSource.clear();
    // With no data source the server falls back to SERVER.
    EXPECT_TRUE(posConnectionString(s).contains(QStringLiteral(";SERVER=SERVER;")));
}

// A trailing ",number" becomes PORT only when it parses as a port, with blanks around the comma
// trimmed. Otherwise the whole text, uppercased, stays the host and 5432 applies: 99999 is out of
// range and "54x" is not a number.
TEST(ConnectionStrings, PostgreSqlDataSourceMayNameAPort)
{
    const struct {
        const char* dataSource;
        const char* serverAndPort;
    } cases[] = {
        {"pos-server,5433", "SERVER=POS-SERVER;PORT=5433;"},
        {"127.0.0.1 , 6543", "SERVER=127.0.0.1;PORT=6543;"},
        {"pos-server", "SERVER=POS-SERVER;PORT=5432;"},
        {"pos-server,", "SERVER=POS-SERVER,;PORT=5432;"},      // no number: the text stays the host
        {"pos-server,99999", "SERVER=POS-SERVER,99999;PORT=5432;"}, // no port
        {"pos-server,54x", "SERVER=POS-SERVER,54X;PORT=5432;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSource);
        Settings s;
        s.dbName = QStringLiteral("rqpg");
        s.dataSource = QString::fromUtf8(c.dataSource);
        EXPECT_TRUE(posConnectionString(s).contains(QString::fromUtf8(c.serverAndPort))) << posConnectionString(s).toStdString();
    }
}

TEST(ConnectionStrings, OtherLoginsComeFromSettings)
{
    Settings s;
    s.dataSource = QStringLiteral("(local)");
    // The host string takes its server from backupDir, trimmed and not uppercased; the SA string
    // keeps using dataSource, uppercased.
    s.backupDir = QStringLiteral("  10.0.0.5 ");
    EXPECT_EQ(hostConnectionString(s),
              QStringLiteral("Provider=SQLOLEDB;data source=10.0.0.5;initial catalog=RQSQL;User ID=jxsa;Password=7305;"));
    EXPECT_EQ(saConnectionString(s),
              QStringLiteral("Provider=SQLOLEDB;data source=(LOCAL);initial catalog=RQSQL;User ID=SA;Password=;"));
    s.saPassword = QStringLiteral("x;UID=evil");
    // A ";" in a setting cannot add keys: the value stays one value.
    EXPECT_EQ(connectionStringValue(saConnectionString(s), QStringLiteral("Password")), QStringLiteral("x;UID=evil"));
    EXPECT_EQ(connectionStringValue(saConnectionString(s), QStringLiteral("User ID")), QStringLiteral("SA"));
    // The file path becomes Data Source as given, with an empty database password.
    EXPECT_EQ(accessConnectionString(QStringLiteral("D:\\VI35_SD\\RQ3.MDB")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\VI35_SD\\RQ3.MDB;"
                             "Jet OLEDB:Database Password=;"));
}

// hostDbms is compared without regard to case, so "POSTGRESQL" and "PostgreSQL" both pick the ODBC
// form. There the server and port are split, and a password holding ";" goes in braces. The OLE DB
// form keeps "sc-host,5433" whole and puts that password in double quotes. An empty hostDbName
// falls back to RQSQL; the rights string always names VI35MENU.
TEST(ConnectionStrings, HostIsSqlServerOrPostgresByHostDbms)
{
    Settings s;
    s.backupDir = QStringLiteral(" sc-host,5433 ");
    s.hostUser = QStringLiteral("h");
    s.hostPassword = QStringLiteral("p;w");
    const struct {
        const char* dbms;
        const char* dbName;
        const char* host;
        const char* rights;
    } cases[] = {
        {"", "", "Provider=SQLOLEDB;data source=sc-host,5433;initial catalog=RQSQL;User ID=h;Password=\"p;w\";",
         "Provider=SQLOLEDB;data source=sc-host,5433;initial catalog=VI35MENU;User ID=h;Password=\"p;w\";"},
        {"", "RQ2", "Provider=SQLOLEDB;data source=sc-host,5433;initial catalog=RQ2;User ID=h;Password=\"p;w\";",
         "Provider=SQLOLEDB;data source=sc-host,5433;initial catalog=VI35MENU;User ID=h;Password=\"p;w\";"},
        {"POSTGRESQL", "",
         "DRIVER={PostgreSQL Unicode};DATABASE=RQSQL;SERVER=sc-host;PORT=5433;UID=h;PWD={p;w};",
         "DRIVER={PostgreSQL Unicode};DATABASE=VI35MENU;SERVER=sc-host;PORT=5433;UID=h;PWD={p;w};"},
        {"PostgreSQL", "rq3host",
         "DRIVER={PostgreSQL Unicode};DATABASE=rq3host;SERVER=sc-host;PORT=5433;UID=h;PWD={p;w};",
         "DRIVER={PostgreSQL Unicode};DATABASE=VI35MENU;SERVER=sc-host;PORT=5433;UID=h;PWD={p;w};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbms);
        s.hostDbms = QString::fromLatin1(c.dbms);
        s.hostDbName = QString::fromLatin1(c.dbName);
        EXPECT_EQ(hostConnectionString(s), QString::fromLatin1(c.host));
        EXPECT_EQ(hostRightsConnectionString(s), QString::fromLatin1(c.rights));
    }
    s.backupDir.clear();
    // With no host server in backupDir there is no rights string at all.
    EXPECT_EQ(hostRightsConnectionString(s), QString());
}

TEST(ConnectionStrings, OledbBecomesOdbcWithSameServerCatalogueAndLogin)
{
    const QString odbc = toOdbcConnectionString(
        QStringLiteral("Provider=SQLOLEDB;data source=POSSRV;initial catalog=RQSQL;User ID=JXSA;Password=7305;"));
    // The DRIVER value comes from sqlServerOdbcDriver(), so this check holds whatever driver the
    // platform uses.
    EXPECT_EQ(connectionStringValue(odbc, QStringLiteral("DRIVER")), sqlServerOdbcDriver());
    EXPECT_EQ(connectionStringValue(odbc, QStringLiteral("SERVER")), QStringLiteral("POSSRV"));
    EXPECT_EQ(connectionStringValue(odbc, QStringLiteral("DATABASE")), QStringLiteral("RQSQL"));
    EXPECT_EQ(connectionStringValue(odbc, QStringLiteral("UID")), QStringLiteral("JXSA"));
    EXPECT_EQ(connectionStringValue(odbc, QStringLiteral("PWD")), QStringLiteral("7305"));
#ifndef _WIN32
    EXPECT_EQ(odbc, QStringLiteral("DRIVER={FreeTDS};SERVER=POSSRV;PORT=1433;TDS_Version=7.4;DATABASE=RQSQL;UID=JXSA;"
                                   "PWD=7305;"));
    EXPECT_EQ(connectionStringValue(toOdbcConnectionString(QStringLiteral(
                                        "Provider=SQLOLEDB;data source=(LOCAL);initial catalog=RQSQL;User ID=SA;Password=;")),
                                    QStringLiteral("SERVER")),
              QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(toOdbcConnectionString(QStringLiteral("Provider=SQLOLEDB;data source=h,1500;initial catalog=X;"))
                    .contains(QStringLiteral("SERVER=h;PORT=1500;")));
#endif
    const QString pg = QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=rq;SERVER=S;PORT=5432;UID=JXSA;PWD=7305;");
    // A string already in the PostgreSQL ODBC form passes through unchanged.
    EXPECT_EQ(toOdbcConnectionString(pg), pg);
    QString error;
    // An unknown provider gives an empty string and puts the reason in the error out-parameter.
    EXPECT_TRUE(toOdbcConnectionString(QStringLiteral("Provider=Foo.Bar;Data Source=x"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// Password, PWD in any case, and the Jet database password are all replaced by "****", even when
// empty. A braced value is masked up to its real closing brace: "}}" inside it counts as a literal
// brace, so ";x" is not taken as a new key. A string without a password comes back unchanged.
TEST(ConnectionStrings, PasswordsAreMaskedForLogs)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Provider=SQLOLEDB;data source=S;User ID=JXSA;Password=7305;",
         "Provider=SQLOLEDB;data source=S;User ID=JXSA;Password=****;"},
        {"DRIVER={PostgreSQL Unicode};DATABASE=d;UID=JXSA;PWD=7305;", "DRIVER={PostgreSQL Unicode};DATABASE=d;UID=JXSA;PWD=****;"},
        {"UID=a;pwd={se;cret}};x};SERVER=s", "UID=a;pwd=****;SERVER=s"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=abc;",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=****;"},
        {"User ID=SA;Password=", "User ID=SA;Password=****"},
        {"SERVER=s;UID=u", "SERVER=s;UID=u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskPassword(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

namespace {
/// A connection that only reports strings, for the dialect detection.
class StubConnection : public Connection {
public:
    // The strings given here are the only input SetDBType gets; query returns null and execute
    // fails, so nothing is ever run.
    StubConnection(QString connStr, QString provider)
        : m_connStr(std::move(connStr))
        , m_provider(std::move(provider))
    {
    }
    bool isOpen() const override { return true; }
    std::unique_ptr<Recordset> query(const QString&) override { return nullptr; }
    bool execute(const QString&, qint64*) override { return false; }
    QString lastError() const override { return {}; }
    QString connectionString() const override { return m_connStr; }
    QString provider() const override { return m_provider; }

private:
    QString m_connStr;
    QString m_provider;
};
} // namespace

// A PostgreSQL driver name, or an ODBC data source under MSDASQL, selects PG_SQL with lastval(). A
// Jet provider selects ACCESS with "#" dates. ORACLE uses TO_DATE as its date quote. Any other
// provider falls to SQL_DB with SQL Server's functions. A non-empty kind argument overrides
// detection.
TEST(Dialect, DetectedPerConnection)
{
    const struct {
        const char* connStr;
        const char* provider;
        const char* kind;
        const char* expectKind;
        const char* now;
        const char* quote;
        const char* newRowNo;
    } cases[] = {
        {"DRIVER={PostgreSQL Unicode};DATABASE=d", "MSDASQL", "", "PG_SQL", "now()", "'", " SELECT lastval() AS NewRNo "},
        {"Provider=SQLOLEDB;data source=S", "SQLOLEDB", "", "MS_SQL", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
        {"Provider=MSDAORA;Data Source=o", "MSDAORA", "", "ORACLE", "SYSDATE", "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' "},
        {"DSN=x", "MSDASQL", "", "PG_SQL", "now()", "'", " SELECT lastval() AS NewRNo "},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb", "Microsoft.Jet.OLEDB.4.0", "", "ACCESS", "now()", "#",
         " SELECT @@IDENTITY AS 'NewRNo' "},
        {"Provider=Other", "Other", "", "SQL_DB", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
        // "PostgreSQL" must stand after the first character.
        {"PostgreSQL", "SQLOLEDB", "", "MS_SQL", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
        // A given kind wins.
        {"DRIVER={PostgreSQL Unicode}", "MSDASQL", "SQLOLED", "MS_SQL", "getDate()", "'",
         " SELECT @@IDENTITY AS 'NewRNo' "},
    };
    for (const auto& c : cases) {
        StubConnection conn(QString::fromUtf8(c.connStr), QString::fromUtf8(c.provider));
        SetDBType(conn, QString::fromUtf8(c.kind));
        EXPECT_EQ(conn.dialect().kind, QString::fromUtf8(c.expectKind)) << c.connStr;
        EXPECT_EQ(conn.dialect().now, QString::fromUtf8(c.now)) << c.connStr;
        EXPECT_EQ(conn.dialect().dateQuote, QString::fromUtf8(c.quote)) << c.connStr;
        EXPECT_EQ(conn.dialect().newRowNoQuery, QString::fromUtf8(c.newRowNo)) << c.connStr;
    }
    // Two connections keep their own values.
    StubConnection a(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0"), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    StubConnection b(QStringLiteral("Provider=SQLOLEDB"), QStringLiteral("SQLOLEDB"));
    // Each stub keeps its own dialect after both calls, so SetDBType stores the result per
    // connection, not in a shared global.
    SetDBType(a);
    SetDBType(b);
    EXPECT_EQ(a.dialect().dateQuote, QStringLiteral("#"));
    EXPECT_EQ(b.dialect().dateQuote, QStringLiteral("'"));
}
