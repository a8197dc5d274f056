/*
 * Forwards each Connection call to a wrapped connection and counts the statements sent. Query-like
 * calls also add to the read count. Both counters go up before the call is forwarded, so a
 * statement that fails is counted as well.
 */
#include "posdb/CountingConnection.h"

namespace orl {

CountingConnection::CountingConnection(Connection& inner)
    : m_inner(&inner)
{
    // The dialect is copied once, here. Later changes to the inner connection's dialect do not
    // reach this wrapper.
    m_dialect = inner.dialect();
}

CountingConnection::CountingConnection(std::unique_ptr<Connection> inner)
    : m_owned(std::move(inner))
    , m_inner(m_owned.get())
{
    m_dialect = m_inner->dialect();
}

std::unique_ptr<Recordset> CountingConnection::query(const QString& sql)
{
    ++m_statements;
    ++m_reads;
    return m_inner->query(sql);
}

bool CountingConnection::execute(const QString& sql, qint64* affected)
{
    ++m_statements;
    return m_inner->execute(sql, affected);
}

std::unique_ptr<Recordset> CountingConnection::queryBound(const QString& sql, const SqlParams& params)
{
    ++m_statements;
    ++m_reads;
    return m_inner->queryBound(sql, params);
}

bool CountingConnection::executeBound(const QString& sql, const SqlParams& params, qint64* affected)
{
    ++m_statements;
    return m_inner->executeBound(sql, params, affected);
}

std::unique_ptr<Recordset> CountingConnection::queryStreamed(const QString& sql)
{
    ++m_statements;
    ++m_reads;
    return m_inner->queryStreamed(sql);
}

std::unique_ptr<AheadQuery> CountingConnection::queryAhead(const QString& sql, AheadRows rows)
{
    ++m_statements;
    ++m_reads;
    // The statement is counted when it is started, not when take() is called on the result.
    return m_inner->queryAhead(sql, rows);
}

} // namespace orl
