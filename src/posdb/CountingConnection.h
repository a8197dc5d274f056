#pragma once
#include "posdb/Connection.h"

#include <atomic>
#include <memory>

namespace orl {

/// A connection that counts the statements sent through it and passes each on to the connection it wraps:
/// shows how many round trips an export costs. It takes the wrapped connection's dialect when it is made.
class CountingConnection : public Connection {
public:
    /// Wraps `inner`, which must outlive this one.
    explicit CountingConnection(Connection& inner);
    /// Wraps and owns `inner`.
    explicit CountingConnection(std::unique_ptr<Connection> inner);

    /// Statements sent so far (queries, streamed queries and changes alike).
    qint64 statements() const { return m_statements; }
    /// The queries among them.
    qint64 reads() const { return m_reads; }
    void resetCount()
    {
        m_statements = 0;
        m_reads = 0;
    }
    Connection& inner() { return *m_inner; }

    bool isOpen() const override { return m_inner->isOpen(); }
    std::unique_ptr<Recordset> query(const QString& sql) override;
    bool execute(const QString& sql, qint64* affected = nullptr) override;
    std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& params) override;
    bool executeBound(const QString& sql, const SqlParams& params, qint64* affected = nullptr) override;
    std::unique_ptr<Recordset> queryStreamed(const QString& sql) override;
    std::unique_ptr<AheadQuery> queryAhead(const QString& sql, AheadRows rows = AheadRows::Held) override;
    bool beginTransaction() override { return m_inner->beginTransaction(); }
    bool commit() override { return m_inner->commit(); }
    bool rollback() override { return m_inner->rollback(); }
    bool inTransaction() const override { return m_inner->inTransaction(); }
    QString lastError() const override { return m_inner->lastError(); }
    int lastErrorCode() const override { return m_inner->lastErrorCode(); }
    QString connectionString() const override { return m_inner->connectionString(); }
    QString provider() const override { return m_inner->provider(); }
    bool ping() override { return m_inner->ping(); }

private:
    std::unique_ptr<Connection> m_owned;
    Connection* m_inner;
    std::atomic<qint64> m_statements{0};
    std::atomic<qint64> m_reads{0};
};

} // namespace orl
