#pragma once
#include "posdb/Connection.h"
#include "support/TestSupport.h"

#include <QString>
#include <memory>

namespace orl::test {

/// A fresh PostgreSQL database for one test, on 127.0.0.1:5432 with the POS login JXSA / 7305, dropped again
/// by the destructor. It is a copy of a template database that the first test of a run loads (one per content
/// and fixture version, shared by parallel test processes). It holds the POS schema (tests/fixtures/pos_schema.sql) and, unless asked otherwise, the
/// sample data (tests/fixtures/pos_sample.sql: business days 2024/01/30 and 2024/01/31 closed, 2024/02/01
/// running, OPDATE = 2024/02/01).
///
///     orl::test::PgTestDb db;
///     ORL_REQUIRE_PG(db);                                // skips, or fails under CI=true
///     db.usePosConnection();                             // what posConnection() and the exporters use
///     auto rs = db.connection().query("select count(*) as n from ocheck");
///
/// Start the server with scripts/start-postgres.sh.
class PgTestDb {
public:
    enum class Content { Empty, Schema, SchemaAndSample };

    explicit PgTestDb(Content content = Content::SchemaAndSample);
    ~PgTestDb();
    PgTestDb(const PgTestDb&) = delete;
    PgTestDb& operator=(const PgTestDb&) = delete;

    /// False when the server is not reachable or the database could not be set up.
    bool ok() const { return m_ok; }
    /// Why ok() is false.
    QString skipReason() const { return m_reason; }

    /// The database's name (unique per test run).
    QString name() const { return m_name; }
    /// Its connection string in the POS form ("DRIVER={PostgreSQL Unicode};DATABASE=…;SERVER=127.0.0.1;…").
    QString connectionString() const;
    /// An open connection to it, dialect PG_SQL. Valid while this object lives.
    Connection& connection();
    /// Another new connection (dialect set), owned by the caller.
    std::unique_ptr<Connection> connect() const;
    /// Puts a new connection into the process-wide POS connection slot and returns it; the destructor clears the
    /// slot again when it still holds that connection.
    Connection& usePosConnection();

    /// Runs one statement on connection(); false with the message in lastError().
    bool exec(const QString& sql);
    /// Runs every statement of an SQL file (split at ";" outside literals and comments).
    bool loadSqlFile(const QString& path);
    QString lastError() const { return m_error; }

    /// Server connection string to the maintenance database (used to create and drop test databases).
    static QString adminConnectionString();

private:
    /// A connection to an existing database that the destructor leaves in place (the template being built).
    explicit PgTestDb(const QString& existing);
    /// The name of the template database holding `content`; made when missing. "" with `error` on failure.
    static QString ensureTemplate(Connection& admin, Content content, QString* error);

    bool m_ok = false;
    bool m_borrowed = false;
    QString m_name;
    QString m_reason;
    QString m_error;
    std::unique_ptr<Connection> m_conn;
    Connection* m_pos = nullptr;
};

} // namespace orl::test

/// Leaves the running test when the PostgreSQL test database is not available (a failure under CI=true).
#define ORL_REQUIRE_PG(db)                                                                                            \
    do {                                                                                                              \
        if (!(db).ok())                                                                                               \
            ORL_MISSING((db).skipReason().toStdString());                                                             \
    } while (0)
