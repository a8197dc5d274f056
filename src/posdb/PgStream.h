#pragma once
#include "posdb/Connection.h"

#include <memory>

namespace orl {

/// Streams large PostgreSQL results over a session of its own through the client library's row-by-row mode, for
/// a connection that otherwise goes through psqlODBC. The server keeps sending while the program writes (a
/// server-side cursor only works while it is fetched), and values arrive as text without the driver's
/// conversion. The rows read exactly as the driver gives them: where a result holds a column type this reader
/// does not know to give the same way, it declines and the caller goes through the driver instead.
/// Built without the client library, open() always declines.
class PgStream {
public:
    PgStream();
    ~PgStream();
    PgStream(const PgStream&) = delete;
    PgStream& operator=(const PgStream&) = delete;

    /// Whether this build can stream this way at all.
    static bool available();

    /// Opens the session with the server, database and login of a psqlODBC connection string. False when the
    /// string holds a key that changes how the driver gives values (the driver is then the only way to read
    /// them alike), names a data source instead of a server, or the session cannot be opened (`error`).
    bool open(const QString& odbcString, QString* error);
    bool isOpen() const;
    void close();

    enum class Outcome { Rows, Failed, Declined };
    /// Runs `sql` (already in the server's dialect); `commandTimeout` in seconds, 0 = none. Rows: the result,
    /// read as next() moves on (nullptr for a statement without rows). Failed: `error` holds the server's
    /// message. Declined: nothing was read; the caller runs it another way.
    std::unique_ptr<Recordset> query(const QString& sql, int commandTimeout, Outcome* outcome, QString* error);
    /// True while a result of query() is still being read (one at a time).
    bool streamOpen() const;

    struct Session;

private:
    std::unique_ptr<Session> m_s;
};

} // namespace orl
