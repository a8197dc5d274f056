#include "support/PgTestDb.h"

#include "posdb/OdbcConnection.h"
#include "posdb/PosDb.h"
#include "support/TestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

namespace orl::test {
namespace {

const char* const kHost = "127.0.0.1";

QString serverString(const QString& database)
{
    return QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + database + QStringLiteral(";SERVER=") +
           QString::fromLatin1(kHost) + QStringLiteral(";PORT=5432;UID=JXSA;PWD=7305;");
}

std::unique_ptr<OdbcConnection> openConnection(const QString& connStr, QString* error)
{
    auto c = std::make_unique<OdbcConnection>();
    if (!c->open(connStr, 5)) {
        *error = c->lastError();
        return nullptr;
    }
    SetDBType(*c);
    return c;
}

/// The statements of an SQL script: split at ";" outside literals, quoted names and comments.
QStringList splitStatements(const QString& script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (c == u'\'' || c == u'"') {
            qsizetype k = i + 1;
            while (k < n && !(script.at(k) == c && (k + 1 >= n || script.at(k + 1) != c))) {
                if (script.at(k) == c)
                    ++k; // doubled quote
                ++k;
            }
            current += script.mid(i, k - i + 1);
            i = k;
        } else if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            const qsizetype nl = script.indexOf(u'\n', i);
            i = nl < 0 ? n : nl;
            current += u'\n';
        } else if (c == u';') {
            if (!current.trimmed().isEmpty())
                out.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out.append(current.trimmed());
    return out;
}

} // namespace

QString PgTestDb::adminConnectionString()
{
    return serverString(QStringLiteral("postgres"));
}

PgTestDb::PgTestDb(Content content)
{
    QString error;
    auto admin = openConnection(adminConnectionString(), &error);
    if (!admin) {
        m_reason = QStringLiteral("PostgreSQL on 127.0.0.1:5432 (login JXSA) is not reachable; start it with "
                                  "scripts/start-postgres.sh. ") + error;
        return;
    }
    static QAtomicInt counter;
    m_name = QStringLiteral("orl_test_%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(counter.fetchAndAddRelaxed(1))
                 .arg(QRandomGenerator::global()->bounded(1000000));
    if (!admin->execute(QStringLiteral("CREATE DATABASE ") + m_name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"))) {
        m_reason = QStringLiteral("cannot create the test database: ") + admin->lastError();
        m_name.clear();
        return;
    }
    auto c = openConnection(connectionString(), &error);
    if (!c) {
        m_reason = QStringLiteral("cannot open the test database: ") + error;
        return;
    }
    m_conn = std::move(c);
    const QString fixtures = testRoot() + QStringLiteral("/fixtures/");
    if (content != Content::Empty && !loadSqlFile(fixtures + QStringLiteral("pos_schema.sql"))) {
        m_reason = QStringLiteral("cannot load pos_schema.sql: ") + m_error;
        return;
    }
    if (content == Content::SchemaAndSample && !loadSqlFile(fixtures + QStringLiteral("pos_sample.sql"))) {
        m_reason = QStringLiteral("cannot load pos_sample.sql: ") + m_error;
        return;
    }
    m_ok = true;
}

PgTestDb::~PgTestDb()
{
    if (m_pos && orl::posConnection() == m_pos)
        orl::setPosConnection(nullptr);
    m_conn.reset();
    if (m_name.isEmpty())
        return;
    QString error;
    if (auto admin = openConnection(adminConnectionString(), &error))
        admin->execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_name + QStringLiteral(" WITH (FORCE)"));
}

QString PgTestDb::connectionString() const
{
    return serverString(m_name);
}

Connection& PgTestDb::connection()
{
    return *m_conn;
}

std::unique_ptr<Connection> PgTestDb::connect() const
{
    QString error;
    return openConnection(connectionString(), &error);
}

Connection& PgTestDb::usePosConnection()
{
    auto c = connect();
    if (!c)
        return *m_conn; // ok() was checked by the caller; a second connection failing leaves the first
    m_pos = c.get();
    orl::setPosConnection(std::move(c));
    return *m_pos;
}

bool PgTestDb::exec(const QString& sql)
{
    if (!m_conn)
        return false;
    if (m_conn->execute(sql))
        return true;
    m_error = m_conn->lastError();
    return false;
}

bool PgTestDb::loadSqlFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = f.errorString() + QStringLiteral(": ") + path;
        return false;
    }
    const QString script = QString::fromUtf8(f.readAll());
    for (const QString& statement : splitStatements(script)) {
        if (!exec(statement)) {
            m_error += QStringLiteral("\n") + statement.left(200);
            return false;
        }
    }
    return true;
}

} // namespace orl::test
