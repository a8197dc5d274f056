#pragma once
#include "posdb/Connection.h"
#include "posdb/PgStream.h"

#include <memory>
#include <vector>

namespace orl {

/// A connection through the platform's ODBC driver manager (unixODBC here, the Windows ODBC otherwise).
/// OLE DB strings ("Provider=SQLOLEDB;…") are translated to the platform's ODBC form on open; connectionString()
/// and provider() still report the string as given, so the dialect detection sees what the settings hold.
/// Results are read completely when the query runs: SQL Server drivers allow one active result per connection,
/// and the exporters query inside loops over other results. queryStreamed fetches row by row instead, for a
/// large result read while nothing else runs.
/// On a PostgreSQL server every statement passes through translateSql first.
class OdbcConnection : public Connection {
public:
    OdbcConnection();
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    /// Opens the connection. `loginTimeout` in seconds; `commandTimeout` in seconds for every statement, 0 = none.
    bool open(const QString& connStr, int loginTimeout = 9, int commandTimeout = 0);
    void close();
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }
    /// The ODBC string that was used (holds the password: mask it before logging).
    QString odbcConnectionString() const { return m_odbcString; }
    /// The server's product name as the driver reports it ("PostgreSQL", "Microsoft SQL Server" …).
    QString dbmsName() const { return m_dbmsName; }

    bool isOpen() const override;
    std::unique_ptr<Recordset> query(const QString& sql) override;
    bool execute(const QString& sql, qint64* affected = nullptr) override;
    std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& params) override;
    std::unique_ptr<Recordset> queryStreamed(const QString& sql) override;
    /// On PostgreSQL with direct streams, outside a transaction: on a further session of the client library's own
    /// (up to three, kept for the next), read by a thread of its own. Elsewhere, and while three run, the query
    /// runs when taken.
    std::unique_ptr<AheadQuery> queryAhead(const QString& sql, AheadRows rows = AheadRows::Held) override;
    bool executeBound(const QString& sql, const SqlParams& params, qint64* affected = nullptr) override;
    bool beginTransaction() override;
    bool commit() override;
    bool rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    QString lastError() const override { return m_lastError; }
    int lastErrorCode() const override { return m_lastErrorCode; }
    QString connectionString() const override { return m_connStr; }
    QString provider() const override;
    bool ping() override;

    /// On PostgreSQL, streamed results outside a transaction come over a session of the client library's own where
    /// it can read them as the driver would (PgStream); off, they come through the driver's server-side cursor.
    void setDirectStreams(bool on) { m_directStreams = on; }
    /// Whether the last streamed result came over that session.
    bool lastStreamDirect() const { return m_lastStreamDirect; }

    /// The statement as it is sent to the server.
    QString prepareSql(const QString& sql) const;

    /// How long a statement may take before the connection is cut off: the command time-out and some slack for
    /// the server's own cancel to arrive (0 = no limit).
    static int watchdogSeconds(int commandTimeout);

private:
    struct Handles;
    class Watchdog;
    /// Starts the watch of one statement (`seconds` 0: none).
    void watchStart(int seconds);
    /// Ends it; true when the statement ran out of time and the connection was cut.
    bool watchEnd();
    void timedOut(int seconds);
    std::unique_ptr<Recordset> runQuery(const QString& sql, const SqlParams& params);
    bool runExecute(const QString& sql, const SqlParams& params, qint64* affected);
    bool fail(short handleType, void* handle, const QString& fallback);
    void* newStatement();
    /// Binds `params` to the statement's markers and runs it; the statement handle stays the caller's.
    bool run(void* stmt, const QString& sql, const SqlParams& params, bool* noData, const QString& failText);
    bool endTransaction(bool commit);
    /// Whether streams may come over a session of the client library's own now.
    bool directStreamsNow() const;
    /// The rows or the failure of a result read over such a session (not declined).
    std::unique_ptr<Recordset> directResult(std::unique_ptr<Recordset> rs, PgStream::Outcome outcome,
                                            const QString& error);
    class AheadHandle;
    std::unique_ptr<Recordset> takeAhead(quint64 ticket, const QString& sql);
    void dropAhead(quint64 ticket);

    Handles* m_h = nullptr;
    std::unique_ptr<Watchdog> m_watchdog;
    std::unique_ptr<PgStream> m_pg;
    bool m_pgTried = false; ///< its session could not be opened for this connection
    /// A session of queryAhead and the query running on it (ticket 0: none).
    struct AheadSlot {
        std::unique_ptr<PgStream> session;
        quint64 ticket = 0;
    };
    AheadSlot* aheadSlot(quint64 ticket);
    /// A session for one more query of queryAhead; nullptr when all run one or stream a result.
    AheadSlot* freeAheadSlot();
    std::vector<AheadSlot> m_ahead;
    bool m_pgAheadTried = false; ///< one could not be opened for this connection
    quint64 m_aheadIssued = 0;
    std::shared_ptr<char> m_alive = std::make_shared<char>(); ///< handles of queryAhead outliving this
    bool m_directStreams = true;
    bool m_lastStreamDirect = false;
    bool m_broken = false; ///< cut off after a time-out: only a new connection helps
    QString m_connStr;
    QString m_odbcString;
    QString m_dbmsName;
    QString m_lastError;
    int m_lastErrorCode = -1;
    int m_commandTimeout = 0;
    int m_loginTimeout = 0;
    bool m_postgres = false;
    bool m_inTransaction = false;
};

} // namespace orl
