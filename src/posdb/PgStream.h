#pragma once
#include "posdb/Connection.h"

#include <memory>

struct pg_result; // libpq's result

namespace orl {

/// Streams large PostgreSQL results over a session of its own as COPY text (the client library's row-by-row mode
/// for a statement COPY does not take), for a connection that otherwise goes through psqlODBC. The server keeps
/// sending while the program writes (a server-side cursor only works while it is fetched), and values arrive as
/// text without the driver's conversion. The rows read exactly as the driver gives them: where a result holds a column type this reader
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

    /// Sends `sql` from a thread of its own while the caller goes on, so that the server works on it meanwhile; a
    /// session not open yet is opened by that thread as open() would with `odbcString` (`loginTimeout` in seconds,
    /// 0 = none). Held, the thread reads the whole result and takeAhead() gives it from memory; streamed, the
    /// thread waits only until the rows start and takeAhead() gives them as query() does. One at a time, and
    /// not beside query() on the same session. False when nothing could be started.
    bool startAhead(const QString& sql, int commandTimeout, const QString& odbcString, int loginTimeout,
                    bool streamed);
    /// Rows, Failed or Declined as for query(), for the statement of startAhead(). Declined with `error` set when
    /// the session could not be opened (it is then closed).
    std::unique_ptr<Recordset> takeAhead(Outcome* outcome, QString* error);
    /// A statement of startAhead() not taken yet.
    bool aheadPending() const;

    struct Session;

private:
    /// The session answers; opened again once if the server dropped it.
    bool ready();
    /// libpq's connection string for a psqlODBC one; false when the stream cannot honour it (see open()).
    static bool connectionInfo(const QString& odbcString, QByteArray* info);
    /// The rows of a statement sent in row-by-row mode, from its first result on (taken by this).
    std::unique_ptr<Recordset> streamRows(pg_result* first, Outcome* outcome, QString* error);
    /// Rows, Failed or Declined for the statement the session has read up to its rows (or whole, held).
    std::unique_ptr<Recordset> heldRows(Outcome* outcome, QString* error);

    std::unique_ptr<Session> m_s;
};

} // namespace orl
