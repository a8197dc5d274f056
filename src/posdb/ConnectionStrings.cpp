/*
 * Builds connection strings from Settings for the POS database, the host's copy of it, the host's
 * menu-rights database, the administrator login and Access files, and reads, masks and translates
 * such strings. Each builder picks the SQL Server OLE DB form or the PostgreSQL ODBC form and
 * passes every value taken from settings through oledbValue or odbcValue. parseConnectionString is
 * the one reader: connectionStringValue and toOdbcConnectionString both rely on it.
 * toOdbcConnectionString leaves the driver name, the host name and any extra keys to the platform
 * functions sqlServerOdbcDriver, sqlServerHostName and sqlServerOdbcExtras.
 */
#include "posdb/ConnectionStrings.h"

#include "core/Settings.h"

#include <QRegularExpression>

namespace orl {
namespace {

QString dataSourceOf(const Settings& s)
{
    // The name is trimmed and upper-cased, so " pos1 " becomes "POS1". An empty setting falls back
    // to the server named SERVER.
    const QString server = s.dataSource.trimmed().toUpper();
    return server.isEmpty() ? QStringLiteral("SERVER") : server;
}

// Values built from settings are quoted so that a ";" in a setting cannot add keys to the string.
QString oledbValue(const QString& value)
{
    // A value is left bare only when it has no ";", does not start with a quote or brace, and has
    // no outer blanks. Otherwise it is wrapped in quotes with inner quotes doubled, so a;b becomes
    // "a;b".
    if (!value.contains(u';') && !value.startsWith(u'"') && !value.startsWith(u'{') && value.trimmed() == value)
        return value;
    QString v = value;
    v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QStringLiteral("\"") + v + QStringLiteral("\"");
}

QString sqlOledb(const QString& server, const QString& user, const QString& password,
                 const QString& catalogue = QStringLiteral("RQSQL"))
{
    return QStringLiteral("Provider=SQLOLEDB;data source=") + oledbValue(server) +
           QStringLiteral(";initial catalog=") + oledbValue(catalogue) + QStringLiteral(";User ID=") +
           oledbValue(user) + QStringLiteral(";Password=") + oledbValue(password) + QStringLiteral(";");
}

// "host,port" names another port, as SQL Server's data source does; anything else is the host on 5432.
QString postgresString(QString server, const QString& database, const QString& user, const QString& password)
{
    QString port = QStringLiteral("5432");
    const qsizetype comma = server.lastIndexOf(u',');
    // The comma must come after at least one character. "db1,5433" gives SERVER=db1;PORT=5433,
    // while "db1,abc" and "db1,70000" keep the whole text as the server on port 5432.
    if (comma > 0) {
        bool ok = false;
        const int number = server.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && number > 0 && number < 65536) {
            port = QString::number(number);
            server = server.left(comma).trimmed();
        }
    }
    return QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + odbcValue(database) + QStringLiteral(";SERVER=") +
           odbcValue(server) + QStringLiteral(";PORT=") + port + QStringLiteral(";UID=") + odbcValue(user) +
           QStringLiteral(";PWD=") + odbcValue(password) + QStringLiteral(";");
}

bool hostIsPostgres(const Settings& s)
{
    // Letter case and outer blanks are ignored, so " postgresql " counts. Any other value, empty
    // included, means SQL Server.
    return s.hostDbms.trimmed().compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0;
}

QString hostDatabase(const Settings& s)
{
    const QString name = s.hostDbName.trimmed();
    return name.isEmpty() ? QStringLiteral("RQSQL") : name;
}

} // namespace

QString posConnectionString(const Settings& s)
{
    // An empty DBName chooses the SQL Server catalogue RQSQL; any other name chooses PostgreSQL.
    if (s.dbName.trimmed().isEmpty())
        return sqlOledb(dataSourceOf(s), s.posUser, s.posPassword);
    return postgresString(dataSourceOf(s), s.dbName, s.posUser, s.posPassword);
}

QString hostConnectionString(const Settings& s)
{
    if (hostIsPostgres(s))
        return postgresString(s.backupDir.trimmed(), hostDatabase(s), s.hostUser, s.hostPassword);
    return sqlOledb(s.backupDir.trimmed(), s.hostUser, s.hostPassword, hostDatabase(s));
}

QString hostRightsConnectionString(const Settings& s)
{
    if (s.backupDir.trimmed().isEmpty())
        return {};
    if (hostIsPostgres(s))
        return postgresString(s.backupDir.trimmed(), QStringLiteral("VI35MENU"), s.hostUser, s.hostPassword);
    return sqlOledb(s.backupDir.trimmed(), s.hostUser, s.hostPassword, QStringLiteral("VI35MENU"));
}

QString saConnectionString(const Settings& s)
{
    return sqlOledb(dataSourceOf(s), s.saUser, s.saPassword);
}

QString accessConnectionString(const QString& path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + oledbValue(path) +
           QStringLiteral(";Jet OLEDB:Database Password=;");
}

QString maskPassword(const QString& connStr)
{
    // Group 1 keeps everything up to and including "=" for any key ending in PWD or Password,
    // including "Jet OLEDB:Database Password". Group 2 takes the value in {…}, "…" or bare form,
    // so "UID=a;PWD={x;y};" becomes "UID=a;PWD=****;".
    static const QRegularExpression re(QStringLiteral(R"(((?:^|;)[^;=]*(?:PWD|Password)\s*=)(\{(?:[^}]|\}\})*\}|"(?:[^"]|"")*"|[^;]*))"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = connStr;
    out.replace(re, QStringLiteral("\\1****"));
    return out;
}

QList<QPair<QString, QString>> parseConnectionString(const QString& connStr)
{
    QList<QPair<QString, QString>> pairs;
    const qsizetype n = connStr.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype eq = connStr.indexOf(u'=', i);
        const qsizetype semi = connStr.indexOf(u';', i);
        // A segment before the next ";" that has no "=" is not a pair. The loop ends when no ";"
        // follows it either.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without "=": skip it.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = connStr.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < n && connStr.at(j) == u' ')
            ++j;
        QString value;
        // A value in quotes or braces runs to its closing mark, and a doubled mark stands for one:
        // PWD={a}}b} reads as a}b. Text between the closing mark and the next ";" is dropped. An
        // unclosed value runs to the end of the string.
        if (j < n && (connStr.at(j) == u'{' || connStr.at(j) == u'"')) {
            const QChar close = connStr.at(j) == u'{' ? QChar(u'}') : QChar(u'"');
            qsizetype k = j + 1;
            while (k < n) {
                if (connStr.at(k) == close) {
                    if (k + 1 < n && connStr.at(k + 1) == close) {
                        value += close;
                        k += 2;
                        continue;
                    }
                    break;
                }
                value += connStr.at(k);
                ++k;
            }
            // Driver names keep their braces ("{PostgreSQL Unicode}") when read back as a value.
            const qsizetype end = connStr.indexOf(u';', k);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = connStr.indexOf(u';', j);
            value = connStr.mid(j, (end < 0 ? n : end) - j).trimmed();
            i = end < 0 ? n : end + 1;
        }
        // A pair with an empty key, as in "=x;", is dropped. Duplicate keys are all kept, and
        // connectionStringValue returns the first of them.
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

QString connectionStringValue(const QString& connStr, const QString& key)
{
    for (const auto& p : parseConnectionString(connStr)) {
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return p.second;
    }
    return QString();
}

QString odbcValue(const QString& value)
{
    // Only "}" needs doubling inside braces, so a;b} becomes {a;b}}}.
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    QString v = value;
    v.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QStringLiteral("{") + v + QStringLiteral("}");
}

QString toOdbcConnectionString(const QString& connStr, QString* error)
{
    const QString provider = connectionStringValue(connStr, QStringLiteral("Provider")).trimmed();
    if (provider.isEmpty() || provider.startsWith(QStringLiteral("MSDASQL"), Qt::CaseInsensitive)) {
        // A string with no Provider key is taken as ODBC already and returned unchanged.
        if (provider.isEmpty())
            return connStr;
        // "Provider=MSDASQL;…" carries the ODBC keys itself.
        QString out;
        for (const auto& p : parseConnectionString(connStr)) {
            if (p.first.compare(QStringLiteral("Provider"), Qt::CaseInsensitive) == 0)
                continue;
            // The parser has stripped the braces from the DRIVER value, so they are put back here
            // whether or not the value needs quoting.
            const bool braced = p.first.compare(QStringLiteral("DRIVER"), Qt::CaseInsensitive) == 0;
            out += p.first + u'=' + (braced ? QStringLiteral("{") + p.second + u'}' : odbcValue(p.second)) + u';';
        }
        return out;
    }
    if (provider.startsWith(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive) ||
        provider.startsWith(QStringLiteral("SQLNCLI"), Qt::CaseInsensitive) ||
        provider.startsWith(QStringLiteral("MSOLEDBSQL"), Qt::CaseInsensitive)) {
        // Each setting is looked up by its OLE DB key first and by its ODBC key second; a setting
        // missing under both becomes empty.
        QString server = connectionStringValue(connStr, QStringLiteral("Data Source"));
        if (server.isEmpty())
            server = connectionStringValue(connStr, QStringLiteral("Server"));
        QString catalog = connectionStringValue(connStr, QStringLiteral("Initial Catalog"));
        if (catalog.isEmpty())
            catalog = connectionStringValue(connStr, QStringLiteral("Database"));
        QString user = connectionStringValue(connStr, QStringLiteral("User ID"));
        if (user.isEmpty())
            user = connectionStringValue(connStr, QStringLiteral("UID"));
        QString password = connectionStringValue(connStr, QStringLiteral("Password"));
        if (password.isEmpty())
            password = connectionStringValue(connStr, QStringLiteral("PWD"));
        // The host name and extras come from the platform functions. On POSIX, "HOST,1500" gives
        // SERVER=HOST;PORT=1500;TDS_Version=7.4;.
        return QStringLiteral("DRIVER={") + sqlServerOdbcDriver() + QStringLiteral("};SERVER=") +
               odbcValue(sqlServerHostName(server)) + u';' + sqlServerOdbcExtras(server) + QStringLiteral("DATABASE=") +
               odbcValue(catalog) + QStringLiteral(";UID=") + odbcValue(user) + QStringLiteral(";PWD=") +
               odbcValue(password) + u';';
    }
    if (provider.startsWith(QStringLiteral("Microsoft.Jet"), Qt::CaseInsensitive) ||
        provider.startsWith(QStringLiteral("Microsoft.ACE"), Qt::CaseInsensitive)) {
        const QString path = connectionStringValue(connStr, QStringLiteral("Data Source"));
        const QString password = connectionStringValue(connStr, QStringLiteral("Jet OLEDB:Database Password"));
        return QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=") + odbcValue(path) +
               QStringLiteral(";PWD=") + odbcValue(password) + u';';
    }
    // For an unknown provider, `error` receives a message naming it and the result is empty.
    if (error)
        *error = QStringLiteral("不支援的資料庫提供者: ") + provider;
    return QString();
}

} // namespace orl
