/*
 * Supplies the Windows answers to the platform questions that toOdbcConnectionString asks: the
 * name of the SQL Server ODBC driver, the host name and the extra keys.
 */
#include "posdb/ConnectionStrings.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

namespace orl {

QString sqlServerOdbcDriver()
{
    // The newer driver when installed, else the one every Windows has.
    static const QString driver = [] {
        QString found = QStringLiteral("SQL Server");
        SQLHENV env = SQL_NULL_HENV;
        // If no ODBC environment can be allocated, the fallback name "SQL Server" is returned.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            return found;
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLWCHAR name[256];
        SQLWCHAR attrs[1024];
        SQLSMALLINT nameLen = 0;
        SQLSMALLINT attrLen = 0;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        // SQLDriversW fails, and the loop ends, once the list is exhausted.
        while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, 256, &nameLen, attrs, 1024, &attrLen))) {
            direction = SQL_FETCH_NEXT;
            const QString n = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(name), nameLen);
            // Only an exact name match counts.
            if (n == QStringLiteral("ODBC Driver 17 for SQL Server")) {
                found = n;
                break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return found;
    }();
    return driver;
}

QString sqlServerHostName(const QString& server)
{
    // The name reaches the driver as written, only trimmed, so "(LOCAL)" and "host,port" pass
    // through unchanged.
    return server.trimmed();
}

QString sqlServerOdbcExtras(const QString&)
{
    return QString();
}

} // namespace orl
