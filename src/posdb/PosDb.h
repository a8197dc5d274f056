#pragma once
#include "posdb/Connection.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace orl {

class Recordset;

// ---- Connections -------------------------------------------------------------------------------------------

/// The process-wide POS connection slot; the start command fills it with ConnectADO, tests with their own.
std::unique_ptr<Connection>& posConnectionSlot();
/// The POS connection, nullptr before the first start.
Connection* posConnection();
void setPosConnection(std::unique_ptr<Connection> c);

/// Opens `connStr` (OLE DB or ODBC form) into `slot`, releasing what it held: connection time-out 9 s,
/// `commandTimeout` seconds per statement (0 = none). False, with an error-log record "ConnectADO" that keeps
/// the database's own message, when it cannot be opened; `slot` then holds the closed connection.
bool ConnectADO(const QString& connStr, std::unique_ptr<Connection>& slot, int commandTimeout = 0);
/// Opens an Access file into `slot`: with the Access engine, or through the Access ODBC driver when the setting
/// MdbDriver is "ODBC" (time-out 3 s). False with an alert ("ConnectMDB") on failure; `slot` then holds a
/// closed connection that fails every call.
bool ConnectMDB(const QString& path, std::unique_ptr<Connection>& slot);
/// Sets the connection's dialect: detected from its connection string and provider, or from `kind` when given
/// ("POSTGRE", "SQLOLED", "MSDAORA", "MSDASQL", "MICROSO" or anything else).
void SetDBType(Connection& c, const QString& kind = QString());
/// The same for the POS connection.
void SetDBType(const QString& kind = QString());

// ---- SQL literals ------------------------------------------------------------------------------------------

/// Text literal: blanks trimmed, apostrophes doubled, wrapped in apostrophes ("" gives '').
QString SqlStr(const QString& value);
/// Date literal of `dialect`: 'YYYY/MM/DD hh:mm:ss', #…# (Access), TO_DATE(…) (Oracle, or kind "MSDAORA");
/// "NULL" when the value is no date. A QDate, QDateTime or text ("2024/01/31", "2024-01-31 13:05") is taken.
QString QuotDate(const QVariant& value, const Dialect& dialect, const QString& kind = QString());
/// The same with the POS connection's dialect (apostrophes before it is set).
QString QuotDate(const QVariant& value, const QString& kind = QString());
/// The date a value stands for, as the POS programs read one: QDate/QDateTime, or text "YYYY/MM/DD[ hh:mm[:ss]]"
/// with "/", "-" or "." between the parts. Invalid days (2024/02/30) are no date.
QDateTime parseDateValue(const QVariant& value, bool* ok);

// ---- POS tables xxPARAM, xxCODE, xxAPLOG -------------------------------------------------------------------
// Each has a form on a given connection and one on the POS connection.

/// True when the parameter exists and its value is not empty; `value` is set when the row exists.
bool getParamValue(Connection& c, const QString& id, QString& value);
bool getParamValue(const QString& id, QString& value);
/// The parameter's value, "" when missing.
QString ParamValue(Connection& c, const QString& id);
QString ParamValue(const QString& id);
/// Updates the parameter (UpdDate = now) or inserts it (FileDate = now). True when a row changed.
bool SetParamValue(Connection& c, const QString& id, const QString& value);
bool SetParamValue(const QString& id, const QString& value);
/// Description (and remark) of a code. True when the code exists.
/// The condition "code type is `type`" without regard to letter case (the POS stores "PayType", "PAYTYPE" …):
/// " upper(CodeType) = 'PAYTYPE' " on PostgreSQL; elsewhere " CodeType = 'PayType' ", whose text comparison
/// already ignores case there.
QString codeTypeIs(const Connection& c, const QString& type);

bool getCodeDscp(Connection& c, const QString& type, const QString& code, QString& dscp, QString* remark = nullptr);
bool getCodeDscp(const QString& type, const QString& code, QString& dscp, QString* remark = nullptr);
/// One xxAPLOG row with the start-up user id and computer name; the Remark column only when a remark is given.
void WriteAPLog(Connection& c, const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark = std::nullopt);
void WriteAPLog(const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark = std::nullopt);
/// One xxAPLOG row of WriteAPLogRows.
struct ApLogEntry {
    QString action;
    QString message;
    std::optional<QString> remark;
};
/// Many xxAPLOG rows of one program, in their order. Where the database takes several rows in one VALUES list they
/// go in with one statement per few hundred rows (each statement is a round trip to the POS database); a row
/// without a remark gets the column's default, as WriteAPLog leaves it. Elsewhere one WriteAPLog per row.
void WriteAPLogRows(Connection& c, const QString& progId, const QList<ApLogEntry>& rows);

// ---- CSV -----------------------------------------------------------------------------------------------

/// Writes a result as CSV (Big5, CR LF): header of column names, then one line per row; a first column "RNo"
/// is left out. Texts as SqlStr, dates as SqlStr('YYYY/MM/DD hh:mm:ss') or NULL, numbers in plain decimal.
/// An empty result writes nothing and gives false. Pass a recordset whose next() has not been called yet, or,
/// with `positioned`, one whose first next() returned true (its current row is written first).
bool SaveRST2CSV(Recordset& rs, const QString& path, bool append = false, bool positioned = false);
/// One value of the current row as SaveRST2CSV writes it.
QString csvValue(const Recordset& rs, int i);

/// A number as plain decimal text (no exponent, no thousands separator, no trailing zeros).
QString plainNumber(double value);

} // namespace orl
