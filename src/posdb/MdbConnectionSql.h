// The statements an Access connection understands, parsed apart from their execution.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace orl::mdbsql {

struct Literal {
    enum Kind { Null, Text, Number, Date, Now } kind = Null;
    QString text;
};

struct Condition {
    QString column;
    QString op; ///< = <> < > <= >= ISNULL NOTNULL
    Literal value;
};

struct OutColumn {
    QString name, alias;
};

struct OrderTerm {
    QString column;
    bool ascending = true;
};

/// One parsed statement. Which fields are filled depends on the kind.
struct Statement {
    enum Kind { Select, Identity, Insert, Delete, Begin, Commit, Rollback } kind = Select;
    QString table;
    // SELECT
    bool star = false;
    std::vector<OutColumn> columns;
    std::vector<OrderTerm> order;
    // SELECT and DELETE
    std::vector<Condition> where;
    // SELECT @@IDENTITY
    QString alias;
    // INSERT
    QStringList insertColumns;
    std::vector<Literal> values;
};

/// Parses one statement; false with the reason (ending in " in: <statement>") when it is not understood.
bool parseStatement(const QString& sql, Statement& out, QString* error);

} // namespace orl::mdbsql
