#pragma once
// The record writers of the check tables (OCHECK, ORDERH, ORDERI, INVOICE) and the replacement of one whole check
// in a database of the POS schema: the host copy of work mode POS and the Access file of work mode KORA.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace orl {

class Connection;
class Recordset;

/// How a writer passes one column.
enum class CheckColumnKind {
    Date,   ///< a date-time, NULL when the value is no date
    Text,   ///< text as it stands ("" for NULL)
    Number, ///< plain decimal text of the value, 0 for empty
    Now,    ///< the target database's present time
    Null,   ///< always NULL
};

struct CheckColumn {
    QString name;
    CheckColumnKind kind;
};

/// The columns each writer carries, in statement order.
const QList<CheckColumn>& ocheckColumns();
const QList<CheckColumn>& orderhColumns();
const QList<CheckColumn>& orderiColumns();
const QList<CheckColumn>& invoiceColumns();

/// One row for a record writer: a value per column (names without regard to letter case) and the row number the
/// writer sets after the insert. A column without a value is written as its kind's empty value.
class CheckRecord {
public:
    void set(const QString& column, const QVariant& value) { m_values.insert(column.toUpper(), value); }
    QVariant value(const QString& column) const { return m_values.value(column.toUpper()); }
    bool contains(const QString& column) const { return m_values.contains(column.toUpper()); }

    qlonglong RNo = 0;

private:
    QHash<QString, QVariant> m_values;
};

/// What differs between targets. The POS upload takes the defaults; the KORA copy leaves OPDate NULL (it holds
/// open checks only) and passes CheckDate, OrderDate and InvDate as "YYYY/MM/DD HH:mm:SS" text.
struct CheckWriteOptions {
    bool opDateNull = false;
    bool datesAsText = false;

    static CheckWriteOptions kora() { return {true, true}; }
};

/// Each writer inserts one row into its table on `target` with the target's own dialect (present-time function,
/// new-row-number query), every value bound apart from the statement, then stores the new row number in
/// `rec.RNo`. On failure: false, and the reason goes to `error` when given, else to the error log with an alert
/// under the writer's label.
bool ADD_OCHECK(CheckRecord& rec, Connection& target, const CheckWriteOptions& options = {},
                QString* error = nullptr);
bool ADD_ORDERH(CheckRecord& rec, Connection& target, const CheckWriteOptions& options = {},
                QString* error = nullptr);
bool ADD_ORDERI(CheckRecord& rec, Connection& target, const CheckWriteOptions& options = {},
                QString* error = nullptr);
bool ADD_INVOICE(CheckRecord& rec, Connection& target, const CheckWriteOptions& options = {},
                 QString* error = nullptr);

/// Records filled from the current row of a POS result the way the copies fill them: every carried column from
/// the column of the same name (CustNo from CustNO), OPDate = `opDate`, the four CustCount columns 0 and, for
/// ORDERI, StoreID empty.
CheckRecord ocheckFromRow(const Recordset& row, const QVariant& opDate);
CheckRecord orderhFromRow(const Recordset& row, const QVariant& opDate);
CheckRecord orderiFromRow(const Recordset& row, const QVariant& opDate);
CheckRecord invoiceFromRow(const Recordset& row, const QVariant& opDate);

/// One check with all the rows that belong to it.
struct CheckCopy {
    QString checkNo;
    CheckRecord check;
    QList<CheckRecord> orderHeaders;
    QList<CheckRecord> orderItems;
    QList<CheckRecord> invoices;
};

/// Replaces the check `copy.checkNo` on `target`: deletes its OCHECK, ORDERH, ORDERI (by RefCheckNo) and INVOICE
/// rows and inserts the rows of `copy`, all inside one transaction. On any failure everything is rolled back, so
/// the target keeps its previous copy of the check; false, with the reason in `error`. Inside a transaction the
/// caller opened on `target`, the replacement joins it: the caller's commit makes it final, and after a failure the
/// caller rolls back.
bool replaceCheck(CheckCopy& copy, Connection& target, const CheckWriteOptions& options = {},
                  QString* error = nullptr);

} // namespace orl
