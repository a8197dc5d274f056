#pragma once
// What the host-sync tests share: a POS and a host database, checks written with every carried column set, and
// the comparison of a check's rows on both sides.
#include "hostsync/CheckWriters.h"
#include "posdb/Connection.h"
#include "support/PgTestDb.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace orl::test {

/// A connection that records its statements and answers every one with success (row number 7).
class RecordingConnection : public Connection {
public:
    explicit RecordingConnection(const QString& kind) { m_dialect = Dialect::forKind(kind); }
    bool isOpen() const override { return true; }
    std::unique_ptr<Recordset> query(const QString& sql) override;
    bool execute(const QString& sql, qint64* affected = nullptr) override;
    std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& params) override;
    bool executeBound(const QString& sql, const SqlParams& params, qint64* affected = nullptr) override;
    bool beginTransaction() override;
    bool commit() override;
    bool rollback() override;
    bool inTransaction() const override { return m_txn; }
    QString lastError() const override { return {}; }
    QString connectionString() const override { return {}; }
    QString provider() const override { return {}; }

    QStringList statements;
    QList<SqlParams> params;

private:
    bool m_txn = false;
};

/// Inserts one POS check "no" (OPDate `opDate`, "" for an open check; FileDate/UpdDate `stamp`) with `items`
/// order items, one order header and one invoice; every column the writers carry holds a distinct value,
/// texts with quotes, semicolons and Chinese. False with the reason in db.lastError().
bool insertPosCheck(PgTestDb& db, const QString& no, const QString& opDate, const QString& stamp, int items = 3,
                    const QString& billTime = QStringLiteral("12:34"));

/// Compares every carried column of check `no` between `pos` and `host`: equal, except OPDate (= `opDate` on every
/// host row), the CustCount columns (0) and the StoreID of order items (""); FileDate set on the host.
void expectSameCheck(Connection& pos, Connection& host, const QString& no, const QString& opDate);

/// Row count of `table` where `where`; -1 on failure.
qlonglong countRows(Connection& c, const QString& table, const QString& where = QStringLiteral("1=1"));

} // namespace orl::test
