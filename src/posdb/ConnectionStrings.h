#pragma once
#include <QList>
#include <QPair>
#include <QString>

namespace orl {

struct Settings;

// Connection strings in the forms the settings of existing installations produce. SQL Server and Access
// strings are OLE DB strings ("Provider=…"); OdbcConnection translates them into ODBC strings when it opens.

/// The POS database: SQL Server catalogue RQSQL when `DBName` is empty, else the PostgreSQL database `DBName`.
/// Server = `DataSource` in upper case ("SERVER" when empty); login posUser / posPassword.
QString posConnectionString(const Settings& s);
/// The mall host's copy of the POS database in work mode POS: server = trimmed `BackupDir`, login hostUser.
/// SQL Server catalogue `HostDBName` ("RQSQL" when empty) when `HostDBMS` is empty; with `HostDBMS` "PostgreSQL"
/// the PostgreSQL database `HostDBName` through "PostgreSQL Unicode" ("server,port" as for the POS).
QString hostConnectionString(const Settings& s);
/// The host's menu-rights database VI35MENU on the same server and login; "" when no host server is set.
QString hostRightsConnectionString(const Settings& s);
/// The POS database with the administrator login (menu update of work mode RUR).
QString saConnectionString(const Settings& s);
/// An Access file.
QString accessConnectionString(const QString& path);

/// The string with every password value (PWD=, Password=, …Database Password=) replaced by "****", for logs.
QString maskPassword(const QString& connStr);

/// Key/value pairs of a connection string; keys as written, values unquoted ({…} and "…" forms understood).
QList<QPair<QString, QString>> parseConnectionString(const QString& connStr);
/// The value of `key` (letter case ignored), "" when missing.
QString connectionStringValue(const QString& connStr, const QString& key);
/// A value as it may stand in an ODBC string: wrapped in {…} when it holds ";", braces or outer blanks.
QString odbcValue(const QString& value);

/// The ODBC string for a given connection string: ODBC strings stay as they are; "Provider=SQLOLEDB…" becomes
/// the SQL Server ODBC form of this platform (same server, catalogue and login); a Jet string becomes the
/// Access ODBC driver's form. `error` receives why a string cannot be used (unknown provider).
QString toOdbcConnectionString(const QString& connStr, QString* error = nullptr);

/// The platform's ODBC driver for SQL Server ("FreeTDS" here, "ODBC Driver 17 for SQL Server" on Windows).
QString sqlServerOdbcDriver();
/// Extra keys the platform's SQL Server driver needs, appended to the ODBC string (port, TDS version).
QString sqlServerOdbcExtras(const QString& server);
/// A server name the platform's driver understands ("(LOCAL)" and "." mean this machine).
QString sqlServerHostName(const QString& server);

} // namespace orl
