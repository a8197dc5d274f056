#pragma once
#include "posdb/Connection.h"
#include "posdb/MdbFactory.h"

#include <QString>
#include <memory>

namespace orl::jet {
class Database;
struct Table;
}
namespace orl::mdbsql {
struct Statement;
}

namespace orl {

/// A connection to an Access (.MDB) file through the program's own Access engine. It understands the small SQL
/// subset the program sends to Access files: SELECT * or a column list FROM a table [WHERE ...] [ORDER BY ...],
/// INSERT INTO t (cols) VALUES (literals), DELETE FROM t [WHERE ...] and SELECT @@IDENTITY [AS name].
/// WHERE takes comparisons of a column with a literal (=, <>, <, >, <=, >=, IS [NOT] NULL) joined by AND.
/// Literals: 'text', #YYYY/MM/DD hh:mm:ss#, numbers, NULL, now(). Outside a transaction every statement is
/// written to the file before execute() returns; BEGIN TRANSACTION ... COMMIT writes all of them in one commit
/// (ROLLBACK drops them). A crash never leaves a half-written file.
class MdbConnection : public Connection {
public:
    ~MdbConnection() override;
    /// Opens the file; nullptr (and the reason in `error`) when it is missing, not an Access file or damaged.
    static std::unique_ptr<MdbConnection> open(const QString& path, QString* error);

    bool isOpen() const override;
    std::unique_ptr<Recordset> query(const QString& sql) override;
    bool execute(const QString& sql, qint64* affected = nullptr) override;
    QString lastError() const override { return m_error; }
    QString connectionString() const override;
    QString provider() const override;
    bool ping() override;
    // The same as the statements BEGIN TRANSACTION, COMMIT and ROLLBACK.
    bool beginTransaction() override;
    bool commit() override;
    bool rollback() override;
    bool inTransaction() const override { return m_inTransaction; }

    const QString& path() const { return m_path; }

private:
    MdbConnection() = default;
    bool refreshIfReplaced();
    bool run(const QString& sql, bool wantRows, std::unique_ptr<Recordset>* rows, qint64* affected);
    const jet::Table* findTable(const QString& name);
    bool selectIdentity(const mdbsql::Statement& s, std::unique_ptr<Recordset>& rows);
    bool select(const mdbsql::Statement& s, std::unique_ptr<Recordset>& rows);
    bool insert(const mdbsql::Statement& s, qint64* affected);
    bool remove(const mdbsql::Statement& s, qint64* affected);
    bool begin();
    bool commitTransaction();
    bool rollbackTransaction();
    bool commitStatement();
    bool commitNow();

    QString m_path;
    std::unique_ptr<jet::Database> m_db;
    QString m_error;
    qint64 m_identity = 0;
    bool m_inTransaction = false;
};

} // namespace orl
