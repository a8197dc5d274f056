// Whole-day TMALL export of a generated business day (5,000 checks with items, vouchers, invoices and voids)
// in a fresh PostgreSQL database (scripts/start-postgres.sh). Reports checks per second, SQL statements per
// check and the process's peak memory.
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/Tmall.h"
#include "posdb/OdbcConnection.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "service/RunContextFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// The number of generated checks: it bounds every generate_series in generateDay and is the
// divisor of both counters, so changing it here keeps the data and the per-check numbers in step.
constexpr int kChecks = 5000;
// The exported day; it has to be the same day as the literal dates written into OCHECK by
// generateDay, or the export finds no checks.
const QDate kDay(2024, 1, 31);

/// Counts the statements that reach the database, then passes them on.
class CountingConnection : public orl::Connection {
public:
    // Takes ownership of the real connection and copies its dialect into the base, so the wrapper
    // reports the same dialect as the connection behind it.
    explicit CountingConnection(std::unique_ptr<orl::Connection> inner)
        : m_inner(std::move(inner))
    {
        m_dialect = m_inner->dialect();
    }

    bool isOpen() const override { return m_inner->isOpen(); }
    std::unique_ptr<orl::Recordset> query(const QString& sql) override
    {
        // Counted before forwarding, so a statement that fails is counted as well.
        ++statements;
        return m_inner->query(sql);
    }
    bool execute(const QString& sql, qint64* affected) override
    {
        ++statements;
        return m_inner->execute(sql, affected);
    }
    QString lastError() const override { return m_inner->lastError(); }
    int lastErrorCode() const override { return m_inner->lastErrorCode(); }
    QString connectionString() const override { return m_inner->connectionString(); }
    QString provider() const override { return m_inner->provider(); }
    bool ping() override { return m_inner->ping(); }

    // Running total over the whole process; the benchmark reads it before and after each export
    // and keeps the difference.
    std::atomic<qint64> statements{0};

private:
    std::unique_ptr<orl::Connection> m_inner;
};

// ODBC connection string for the PostgreSQL server on the local host at port 5432, naming the
// database to use.
QString serverString(const QString& database)
{
    return QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + database +
           QStringLiteral(";SERVER=127.0.0.1;PORT=5432;UID=JXSA;PWD=7305;");
}

// Returns null after printing the driver's error, so callers only need a null check; on success
// the database type is set from the open connection before it is handed back.
std::unique_ptr<orl::OdbcConnection> openDb(const QString& database)
{
    auto c = std::make_unique<orl::OdbcConnection>();
    if (!c->open(serverString(database), 5)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(database), qPrintable(c->lastError()));
        return nullptr;
    }
    orl::SetDBType(*c);
    return c;
}

bool runScript(orl::Connection& c, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    // The schema file holds no ";" inside literals; comments are whole lines.
    QString script;
    // Whole-line comments are dropped before the split on ";" so that a ";" inside a comment
    // cannot cut a statement in two.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            script += line + u'\n';
    }
    // Blank pieces, such as the one after the final ";", are skipped; the first failing statement
    // prints its error and stops the script.
    for (const QString& statement : script.split(u';')) {
        if (!statement.trimmed().isEmpty() && !c.execute(statement)) {
            std::fprintf(stderr, "%s\n", qPrintable(c.lastError()));
            return false;
        }
    }
    return true;
}

/// One business day: every check has 3 items; every 10th pays part with a TM500 voucher, every 3rd by pay type 1,
/// every 7th also by pay type 2; every 50th is voided with its invoice voided and issued again.
bool generateDay(orl::Connection& c)
{
    const QString n = QString::number(kChecks);
    // Worked rows: g=14 is a multiple of 7 but not of 3, so CashAmt 214 plus PayAmt2 100 gives
    // 314, which is 300+14%17; g=21 is a multiple of 3, so PayType '1' carries PayAmt1 304 and
    // CashAmt is 0; g=50 is marked 'X' with CheckAmt 0 and also gets a second invoice
    // 'CD00000050'.
    const QStringList statements = {
        QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('PAYTYPE','1','信用卡','03'),"
                       " ('PAYTYPE','2','禮券','11'), ('PAYTYPE','3','悠遊卡','05')"),
        QStringLiteral(
            "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Tax, CashAmt, PayType,"
            " PayAmt1, PayAmt2, VIPNo, ServID, POSID, UpdDate)"
            " SELECT '2024-01-31', '2024-01-31', '240131' || lpad(g::text, 4, '0'),"
            " to_char(timestamp '2024-01-31 08:00' + g * interval '10 seconds', 'HH24:MI'),"
            " CASE WHEN g % 50 = 0 THEN 'X' ELSE '' END,"
            " CASE WHEN g % 50 = 0 THEN 0 ELSE 300 + g % 17 END,"
            " CASE WHEN g % 13 = 0 THEN 5 ELSE 0 END,"
            " CASE WHEN g % 50 = 0 OR g % 3 = 0 THEN 0 WHEN g % 7 = 0 THEN 200 + g % 17 ELSE 300 + g % 17 END,"
            " CASE WHEN g % 3 = 0 THEN '1' ELSE '' END,"
            " CASE WHEN g % 3 = 0 AND g % 50 <> 0 THEN 300 + g % 17 ELSE 0 END,"
            " CASE WHEN g % 7 = 0 AND g % 3 <> 0 AND g % 50 <> 0 THEN 100 ELSE 0 END,"
            " CASE WHEN g % 4 = 0 THEN 'VIP' || g ELSE '' END, '服務員' || g % 5, '0' || (1 + g % 3),"
            " timestamp '2024-01-31 08:00' + g * interval '10 seconds'"
            " FROM generate_series(1, ") + n + QStringLiteral(") g"),
        QStringLiteral(
            "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
            " SELECT '240131' || lpad(g::text, 4, '0'), 'I' || i, '品項' || i, 100 + i, 1, 100 + i, 'K'"
            " FROM generate_series(1, ") + n + QStringLiteral(") g, generate_series(1, 3) i"),
        QStringLiteral(
            "INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
            " SELECT '240131' || lpad(g::text, 4, '0'), 'TM500', '台茂禮券', -500, 1, -500, ''"
            " FROM generate_series(10, ") + n + QStringLiteral(", 10) g"),
        QStringLiteral(
            "INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark)"
            " SELECT '240131' || lpad(g::text, 4, '0'), 'AB' || lpad(g::text, 8, '0'),"
            " CASE WHEN g % 11 = 0 THEN '12345678' ELSE '' END, 300 + g % 17,"
            " CASE WHEN g % 50 = 0 THEN 'X' ELSE '' END"
            " FROM generate_series(1, ") + n + QStringLiteral(") g"),
        QStringLiteral(
            "INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark)"
            " SELECT '240131' || lpad(g::text, 4, '0'), 'CD' || lpad(g::text, 8, '0'), '', 0, ''"
            " FROM generate_series(50, ") + n + QStringLiteral(", 50) g"),
        QStringLiteral("ANALYZE"),
    };
    // Order matters only for ANALYZE, which comes last so the planner has statistics of the filled
    // tables before timing starts; the first failing statement stops the generation.
    for (const QString& s : statements) {
        if (!c.execute(s)) {
            std::fprintf(stderr, "%s\n", qPrintable(c.lastError()));
            return false;
        }
    }
    return true;
}

/// tests/fixtures/pos_schema.sql of the source tree. The compiler may name this file relative to the build
/// folder, which is the parent of the folder holding the executable.
QString schemaPath()
{
    // __FILE__ is this source file's path as the compiler saw it; a relative one is resolved
    // against the folder above the executable's.
    const QString self = QString::fromUtf8(__FILE__);
    const QString source = QDir::isAbsolutePath(self)
                               ? self
                               : QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).filePath(self);
    // Goes from the source file's own folder one level up, e.g. /x/bench/tmall_bench.cpp gives
    // /x/tests/fixtures/pos_schema.sql.
    return QDir::cleanPath(QFileInfo(source).absolutePath() + QStringLiteral("/../tests/fixtures/pos_schema.sql"));
}

// State built in main and read by the benchmark. counter does not own the connection: the POS
// connection holds it. ok becomes true only once the database, the schema and the generated day
// are all in place.
struct World {
    QString dbName;
    QTemporaryDir folder;
    CountingConnection* counter = nullptr;
    bool ok = false;
};

// Global because a benchmark function receives only its State.
World* g_world = nullptr;

void BM_TmallWholeDay(benchmark::State& state)
{
    // A failed setup turns into a skipped benchmark, not a crash on a null counter.
    if (!g_world || !g_world->ok) {
        state.SkipWithError("PostgreSQL test database not available (scripts/start-postgres.sh)");
        return;
    }
    qint64 statements = 0;
    qint64 runs = 0;
    // Built once, outside the loop, so making it is never timed.
    const orl::RunContext ctx = orl::makeRunContext();
    for (auto _ : state) {
        // Untimed preparation: the previous run's output files are deleted and the log model is
        // emptied, so every timed run starts from the same state and the log does not grow across
        // runs.
        state.PauseTiming();
        for (const QString& prefix : orl::tmallFilePrefixes())
            QFile::remove(QDir(g_world->folder.path()).filePath(orl::tmallFileName(prefix, kDay)));
        orl::logModel().clear();
        // Snapshot of the counter; only the statements of this run's export are added up below.
        const qint64 before = g_world->counter->statements;
        state.ResumeTiming();

        // Any result other than Delivered ends the benchmark with an error instead of timing a
        // partial export.
        if (orl::SendDataByTMALL(ctx, kDay) != orl::ExportResult::Delivered) {
            state.SkipWithError("SendDataByTMALL failed");
            return;
        }
        statements += g_world->counter->statements - before;
        ++runs;
    }
    // kIsRate divides by elapsed time: 3 runs of 5000 checks give 15000 checks over the total real
    // time.
    state.counters["checks/s"] = benchmark::Counter(static_cast<double>(kChecks) * static_cast<double>(runs),
                                                    benchmark::Counter::kIsRate);
    // e.g. 30000 statements over 3 runs of 5000 checks gives 2.0; the guard keeps the value 0 when
    // no run finished.
    state.counters["sql/check"] =
        runs ? static_cast<double>(statements) / (static_cast<double>(runs) * kChecks) : 0.0;
}
// Exactly 3 iterations, timed on the wall clock, so time spent waiting on the database server is
// counted too.
BENCHMARK(BM_TmallWholeDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before schemaPath and applicationPid use it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    World world;
    g_world = &world;
    // The process id in the name keeps runs started at the same time out of each other's
    // databases.
    world.dbName = QStringLiteral("orl_bench_tmall_%1").arg(QCoreApplication::applicationPid());
    // The admin connection to the "postgres" database creates the test database now and drops it
    // at the end.
    auto admin = openDb(QStringLiteral("postgres"));
    if (admin && admin->execute(QStringLiteral("CREATE DATABASE ") + world.dbName +
                                QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"))) {
        auto conn = openDb(world.dbName);
        // If any step fails, world.ok stays false; the benchmark then skips with an error and main
        // returns 1.
        if (conn && runScript(*conn, schemaPath()) && generateDay(*conn)) {
            // The counting wrapper becomes the POS connection used by the exporter; world.counter
            // stays valid until setPosConnection(nullptr) releases it.
            auto counting = std::make_unique<CountingConnection>(std::move(conn));
            world.counter = counting.get();
            orl::setPosConnection(std::move(counting));
            world.ok = true;
        }
    }

    // Program folder and log files point into the temporary folder, so the export files and logs
    // disappear with it.
    orl::globals().programDir = world.folder.path();
    orl::globals().logPath = world.folder.filePath(QStringLiteral("Orlune.LOG"));
    orl::globals().errPath = world.folder.filePath(QStringLiteral("Orlune.ERR"));
    orl::settings().workMode = QStringLiteral("TMALL");
    orl::settings().cashPayType = QStringLiteral("01");
    orl::settings().addPosIdTmall = true;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // On Linux ru_maxrss is given in kibibytes, so dividing by 1024 gives MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("checks per run: %d\npeak memory (max RSS): %.1f MiB\n", kChecks,
                static_cast<double>(usage.ru_maxrss) / 1024.0);

    // The POS connection is released before its database is dropped.
    orl::setPosConnection(nullptr);
    if (admin)
        admin->execute(QStringLiteral("DROP DATABASE IF EXISTS ") + world.dbName + QStringLiteral(" WITH (FORCE)"));
    // Non-zero when setup failed, even though the benchmark framework itself finished.
    return world.ok ? 0 : 1;
}
