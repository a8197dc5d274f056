/*
 * Gives each test its own PostgreSQL database, cloned from a template database that is loaded from
 * the fixture SQL once and shared by every test and process. The public constructor connects to
 * the maintenance database, has ensureTemplate find or build the template, creates a uniquely
 * named copy and opens a connection to it; any failure leaves ok() false with the reason. While
 * the template is built, the private borrowing constructor gives a connection to it that the
 * destructor leaves in place. The destructor clears the POS slot if it still holds this object's
 * connection, then drops an owned database.
 */
#include "support/PgTestDb.h"

#include "posdb/OdbcConnection.h"
#include "posdb/PosDb.h"
#include "support/TestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

namespace orl::test {
namespace {

// Used both in the ODBC strings and as psql's -h argument, so both reach the same server.
const char* const kHost = "127.0.0.1";

// The database name is inserted unquoted, so it must be a plain identifier; the port and login are
// fixed.
QString serverString(const QString& database)
{
    return QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + database + QStringLiteral(";SERVER=") +
           QString::fromLatin1(kHost) + QStringLiteral(";PORT=5432;UID=JXSA;PWD=7305;");
}

// On failure writes the driver's message to *error, which must be non-null, and returns null.
// SetDBType runs before the connection is handed out, so every caller gets a connection with its
// dialect set.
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
        // A literal runs to the first quote that is not doubled: in "a='x;y';b" the ";" inside is
        // kept, giving "a='x;y'" and "b". An unterminated literal takes the rest of the script,
        // since mid() stops at the end.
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
    // A last statement without a closing ";" still counts.
    if (!current.trimmed().isEmpty())
        out.append(current.trimmed());
    return out;
}

} // namespace

// Targets the "postgres" maintenance database, because a database cannot be created or dropped
// over a connection to itself.
QString PgTestDb::adminConnectionString()
{
    return serverString(QStringLiteral("postgres"));
}

// Each failure stores a reason and returns with m_ok false, which ORL_REQUIRE_PG turns into a skip
// or a CI failure.
PgTestDb::PgTestDb(Content content)
{
    QString error;
    auto admin = openConnection(adminConnectionString(), &error);
    if (!admin) {
        m_reason = QStringLiteral("PostgreSQL on 127.0.0.1:5432 (login JXSA) is not reachable; start it with "
                                  "scripts/start-postgres.sh. ") + error;
        return;
    }
    // Empty content needs no fixture load and clones the server's pristine template0 directly.
    QString source = QStringLiteral("template0");
    if (content != Content::Empty) {
        source = ensureTemplate(*admin, content, &error);
        if (source.isEmpty()) {
            m_reason = QStringLiteral("cannot make the template database: ") + error;
            return;
        }
    }
    // Process id, a per-process counter and a random number keep names apart across parallel
    // processes and repeated tests in one process, e.g. "orl_test_4321_0_123456": lower case,
    // digits and underscores, valid unquoted.
    static QAtomicInt counter;
    m_name = QStringLiteral("orl_test_%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(counter.fetchAndAddRelaxed(1))
                 .arg(QRandomGenerator::global()->bounded(1000000));
    if (!admin->execute(QStringLiteral("CREATE DATABASE ") + m_name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE ") +
                        source)) {
        m_reason = QStringLiteral("cannot create the test database: ") + admin->lastError();
        // Cleared so the destructor, which returns on an empty name, never drops a database it did
        // not create.
        m_name.clear();
        return;
    }
    // m_name stays set here, so the destructor still drops the database that was created.
    auto c = openConnection(connectionString(), &error);
    if (!c) {
        m_reason = QStringLiteral("cannot open the test database: ") + error;
        return;
    }
    m_conn = std::move(c);
    m_ok = true;
}

QString PgTestDb::ensureTemplate(Connection& admin, Content content, QString* error)
{
    // Loading the schema statement by statement costs far more than copying a database, so each test run
    // loads it once into a template and every test clones that. The name carries a hash of the fixture files:
    // a changed schema gets a new template, and a template is never dropped while others may clone it.
    const QString fixtures = testRoot() + QStringLiteral("/fixtures/");
    // Schema-only hashes one file and SchemaAndSample both, so the two contents get different
    // template names.
    QStringList files = {fixtures + QStringLiteral("pos_schema.sql")};
    if (content == Content::SchemaAndSample)
        files << fixtures + QStringLiteral("pos_sample.sql");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString() + QStringLiteral(": ") + path;
            return {};
        }
        hash.addData(f.readAll());
        // A zero byte after each file marks the file boundary in the hash.
        hash.addData(QByteArrayView("\0", 1));
    }
    // The first 16 hex digits of the SHA-1, i.e. 64 bits, keep the name short.
    const QString tmpl = QStringLiteral("orl_tmpl_") + QString::fromLatin1(hash.result().toHex().left(16));
    const QString exists = QStringLiteral("select 1 as x from pg_database where datname = '") + tmpl +
                           QStringLiteral("'");
    // Runs the query anew on every call; true when pg_database has a row of that name.
    auto present = [&]() {
        auto rs = admin.query(exists);
        return rs && rs->next();
    };
    if (present())
        return tmpl;

    // One process builds it; the others wait on the lock and then find it. It is built under another name and
    // renamed when complete, so a process that dies half-way never leaves a broken template behind.
    const QString lockKey = QStringLiteral("hashtext('") + tmpl + QStringLiteral("')");
    // A session-level advisory lock keyed by the template name; it blocks until held, so templates
    // of different contents build in parallel. Every return after this point releases it.
    if (!admin.query(QStringLiteral("select pg_advisory_lock(") + lockKey + QStringLiteral(") as x"))) {
        *error = admin.lastError();
        return {};
    }
    auto unlock = [&]() {
        admin.query(QStringLiteral("select pg_advisory_unlock(") + lockKey + QStringLiteral(") as x"));
    };
    // Checked again under the lock: another process may have finished the template while this one
    // waited.
    if (present()) {
        unlock();
        return tmpl;
    }
    const QString building = tmpl + QStringLiteral("_build");
    // Removes a build left behind by a process that died, disconnecting any session still in it.
    admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + building + QStringLiteral(" WITH (FORCE)"));
    if (!admin.execute(QStringLiteral("CREATE DATABASE ") + building +
                       QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"))) {
        *error = admin.lastError();
        unlock();
        return {};
    }
    bool loaded = false;
    {
        // Borrowed, so its destructor keeps the database; the scope closes its connection before
        // the rename below.
        PgTestDb loader(building);
        loaded = loader.m_conn != nullptr;
        for (const QString& path : files) {
            // After the first failing file the rest are skipped, keeping that file's message in
            // *error.
            if (loaded && !loader.loadSqlFile(path)) {
                *error = loader.lastError();
                loaded = false;
            }
        }
        if (!loader.m_conn)
            *error = loader.m_reason;
    }
    bool ok = false;
    // The loader's server process may still be ending for a moment, and a database in use cannot be renamed.
    for (int attempt = 0; loaded && !ok && attempt < 50; ++attempt) {
        ok = admin.execute(QStringLiteral("ALTER DATABASE ") + building + QStringLiteral(" RENAME TO ") + tmpl);
        if (!ok)
            QThread::msleep(100);
    }
    if (loaded && !ok)
        *error = admin.lastError();
    // Any failure drops the half-built database, so the next attempt starts fresh.
    if (!ok)
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + building + QStringLiteral(" WITH (FORCE)"));
    unlock();
    return ok ? tmpl : QString();
}

// Leaves m_ok false; ensureTemplate looks only at m_conn, and an open error lands in m_reason.
PgTestDb::PgTestDb(const QString& existing)
    : m_borrowed(true)
    , m_name(existing)
{
    auto c = openConnection(connectionString(), &m_reason);
    m_conn = std::move(c);
}

PgTestDb::~PgTestDb()
{
    // m_pos points into the slot's object; the slot is cleared only when it still holds that
    // object, so a connection installed by later code is left alone.
    if (m_pos && orl::posConnection() == m_pos)
        orl::setPosConnection(nullptr);
    // This object's own connection is closed before the drop.
    m_conn.reset();
    if (m_name.isEmpty() || m_borrowed)
        return;
    // Dropping a database waits for a checkpoint, most of a short test's time: psql does it after this process
    // has moved on. Without psql the drop runs here.
    const QString drop = QStringLiteral("DROP DATABASE IF EXISTS ") + m_name + QStringLiteral(" WITH (FORCE)");
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    // Detached, the psql process outlives this one; the password goes through PGPASSWORD, and its
    // output is discarded. If psql is missing or will not start, the drop runs synchronously below
    // and its errors are ignored.
    if (!psql.isEmpty()) {
        QProcess p;
        p.setProgram(psql);
        p.setArguments({QStringLiteral("-q"), QStringLiteral("-h"), QString::fromLatin1(kHost), QStringLiteral("-p"),
                        QStringLiteral("5432"), QStringLiteral("-U"), QStringLiteral("JXSA"), QStringLiteral("-d"),
                        QStringLiteral("postgres"), QStringLiteral("-c"), drop});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("7305"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        if (p.startDetached())
            return;
    }
    QString error;
    if (auto admin = openConnection(adminConnectionString(), &error))
        admin->execute(drop);
}

QString PgTestDb::connectionString() const
{
    return serverString(m_name);
}

// Dereferences m_conn, so only valid when ok() is true; a failed object has none.
Connection& PgTestDb::connection()
{
    return *m_conn;
}

// The error text is discarded; null on failure.
std::unique_ptr<Connection> PgTestDb::connect() const
{
    QString error;
    return openConnection(connectionString(), &error);
}

// The slot takes ownership; m_pos keeps a raw pointer for the destructor's comparison. If the new
// connection fails, the first one is returned and the slot is left unchanged.
Connection& PgTestDb::usePosConnection()
{
    auto c = connect();
    if (!c)
        return *m_conn; // ok() was checked by the caller; a second connection failing leaves the first
    m_pos = c.get();
    orl::setPosConnection(std::move(c));
    return *m_pos;
}

// m_error is written only on failure and never cleared, so lastError() may still hold an older
// message after a success.
bool PgTestDb::exec(const QString& sql)
{
    if (!m_conn)
        return false;
    if (m_conn->execute(sql))
        return true;
    m_error = m_conn->lastError();
    return false;
}

// Read as UTF-8 and run statement by statement with no transaction here. The first failure stops
// the load and appends up to 200 characters of the failing statement to the error.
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
