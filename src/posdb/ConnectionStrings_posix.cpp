#include "posdb/ConnectionStrings.h"

namespace orl {

QString sqlServerOdbcDriver()
{
    return QStringLiteral("FreeTDS");
}

QString sqlServerHostName(const QString& server)
{
    QString host = server.trimmed();
    // "(LOCAL)" and "." name this machine for SQL Server's own client only.
    if (host.compare(QStringLiteral("(LOCAL)"), Qt::CaseInsensitive) == 0 || host == QStringLiteral(".") ||
        host.compare(QStringLiteral("(LOCALDB)"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    // "host,port": FreeTDS takes the port as its own key.
    const qsizetype comma = host.indexOf(u',');
    if (comma >= 0)
        host = host.left(comma).trimmed();
    return host;
}

QString sqlServerOdbcExtras(const QString& server)
{
    const QString s = server.trimmed();
    QString port = QStringLiteral("1433");
    const qsizetype comma = s.indexOf(u',');
    if (comma >= 0)
        port = s.mid(comma + 1).trimmed();
    // A named instance ("HOST\SQLEXPRESS") is found through the browser service: no fixed port then.
    if (comma < 0 && s.contains(u'\\'))
        return QStringLiteral("TDS_Version=7.4;");
    return QStringLiteral("PORT=") + port + QStringLiteral(";TDS_Version=7.4;");
}

} // namespace orl
