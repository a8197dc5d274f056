// Reading speed of the exporters: one whole-day export of a generated business day from PostgreSQL, next to
// the time one psql session needs to stream the same rows (COPY of the day's checks, order lines, invoices and
// codes) in the same run. Prints checks per second, statements per check, peak memory and the ratio.
//
//   pos_read_bench --mode TMALL|CS|YST|HUASHAN --checks N [--delay-ms D] [--keep-db] [--via-driver]
//
// --via-driver streams through psqlODBC's server-side cursor instead of the client library's own session.
// With --delay-ms both the export and psql reach the server through a proxy that holds every forwarded chunk
// for D milliseconds, as a POS database on another machine would. bench/run-pos-read-bench.sh runs the table.
#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Settings.h"
#include "exporters/HuaShan.h"
#include "exporters/RiroDazov.h"
#include "exporters/RunContext.h"
#include "exporters/Tmall.h"
#include "exporters/Yst.h"
#include "posdb/CountingConnection.h"
#include "posdb/OdbcConnection.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "service/RunContextFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The business day that modes export. The generating SQL and the settings in main write the same
// day as literals, so all three must change together.
const QDate kDay(2024, 1, 31);
// Port of the local server. Used for direct connections and as the proxy's upstream.
constexpr int kPgPort = 5432;

// ---- delay proxy ----------------------------------------------------------------------------------------------

/// A TCP proxy to the local PostgreSQL that holds each forwarded chunk for a given time, in both directions.
class DelayProxy {
public:
    // Only stores the delay; nothing listens until start().
    explicit DelayProxy(int delayMs) : m_delay(delayMs) {}
    ~DelayProxy()
    {
        // m_stop is set before the listening socket is shut down and closed, so the accept that
        // then fails ends acceptLoop. The acceptor is joined before m_pumps is touched, because
        // that thread is the only one that appends to it. Pump threads are detached, not joined,
        // because each stays in recv until its peer closes.
        m_stop = true;
        if (m_listen >= 0) {
            ::shutdown(m_listen, SHUT_RDWR);
            ::close(m_listen);
        }
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (auto& t : m_pumps)
            t.detach(); // they end with their sockets
    }

    /// Listens on a free local port; 0 when it cannot.
    int start()
    {
        // sin_port is left 0 by the value-initialisation, so bind takes a free port and
        // getsockname reads it back. Any failure returns 0, and main treats 0 as no usable port.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        // The acceptor thread starts only once the socket is listening.
        m_acceptor = std::thread([this] { acceptLoop(); });
        return ntohs(a.sin_port);
    }

private:
    void acceptLoop()
    {
        // Each accepted client gets its own upstream connection to kPgPort. If that connect fails,
        // only this client is dropped and accepting continues.
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPgPort);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            // TCP_NODELAY on both sockets keeps small protocol messages from being held back by
            // Nagle's algorithm, so the sleep in pump is the only added wait.
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Two threads per connection, one for each direction. Both capture the descriptors by
            // value.
            m_pumps.emplace_back([this, client, server] { pump(client, server); });
            m_pumps.emplace_back([this, client, server] { pump(server, client); });
        }
    }

    // Reads up to 64 KiB, waits m_delay, then sends the whole chunk, looping over partial sends.
    // The wait applies per chunk: with a 5 ms delay, a reply that arrives in 3 recv calls gains 15
    // ms. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. On end of stream or error, the
    // receiving side is half-closed so its peer sees the end, while the opposite pump can keep
    // running.
    void pump(int from, int to)
    {
        std::vector<char> buf(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delay));
            ssize_t sent = 0;
            while (sent < n) {
                const ssize_t k = ::send(to, buf.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (k <= 0)
                    break;
                sent += k;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_delay;
    int m_listen = -1;
    // Atomic because the destructor writes it while the acceptor thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
};

// ---- database -------------------------------------------------------------------------------------------------

QString serverString(const QString& database, int port)
{
    // ODBC connection string for the PostgreSQL Unicode driver, always on 127.0.0.1. The port lets
    // the same database be reached directly or through DelayProxy.
    return QStringLiteral("DRIVER={PostgreSQL Unicode};DATABASE=") + database +
           QStringLiteral(";SERVER=127.0.0.1;PORT=") + QString::number(port) + QStringLiteral(";UID=JXSA;PWD=7305;");
}

// Prints the driver's error and returns null when open fails. On success the connection goes
// through SetDBType before it is returned.
std::unique_ptr<orl::OdbcConnection> openDb(const QString& database, int port = kPgPort)
{
    auto c = std::make_unique<orl::OdbcConnection>();
    if (!c->open(serverString(database, port), 5)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(database), qPrintable(c->lastError()));
        return nullptr;
    }
    orl::SetDBType(*c);
    return c;
}

/// tests/fixtures/pos_schema.sql of the source tree.
QString schemaPath()
{
    // __FILE__ is the source path given to the compiler. If relative, it is resolved against the
    // parent of the executable's directory, and from the source file's folder the path steps up to
    // tests/fixtures.
    const QString self = QString::fromUtf8(__FILE__);
    const QString source = QDir::isAbsolutePath(self)
                               ? self
                               : QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).filePath(self);
    return QDir::cleanPath(QFileInfo(source).absolutePath() + QStringLiteral("/../tests/fixtures/pos_schema.sql"));
}

// Drops whole lines whose first non-blank characters are "--", then treats every ';' as the end of
// a statement. Blank pieces, such as the one after a final ';', are skipped. The first failing
// statement prints the error and stops the script.
bool runScript(orl::Connection& c, const QString& script)
{
    QString text;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            text += line + u'\n';
    }
    for (const QString& statement : text.split(u';')) {
        if (!statement.trimmed().isEmpty() && !c.execute(statement)) {
            std::fprintf(stderr, "%s\n", qPrintable(c.lastError()));
            return false;
        }
    }
    return true;
}

/// A closed business day of `n` checks on four terminals, one order each: about five order lines and 1.1 invoices
/// per check, a mall voucher on every 10th check, card payments on every 3rd, every 50th voided with a second
/// invoice; six report time slots, one of them across midnight.
QString generatedDay(int n)
{
    const QString count = QString::number(n);
    // SQL expression for a check number: a fixed prefix followed by g zero-padded to six digits (g
    // = 42 ends in 000042). The OCHECK, ORDERI and INVOICE inserts all use it, which is how the
    // order lines and invoices match their checks.
    const QString no = QStringLiteral("'240131' || lpad(g::text, 6, '0')");
    // Statements are joined by ';' and contain no "--" lines, so runScript can split them. g runs
    // from 1 to n, and bill times are spread evenly over 14 hours from 08:00: n = 5000 gives a
    // check every 10.08 s, with the last at 22:00. Each check gets 5 order lines, and every 10th
    // also gets a voucher line and a second invoice. For n = 5000 that is 25500 ORDERI rows and
    // 5500 invoices. ANALYZE refreshes the planner's statistics for the new rows.
    return QStringLiteral(
               "INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('PAYTYPE','1','信用卡','03'),"
               " ('PAYTYPE','2','禮券','11'), ('PAYTYPE','3','悠遊卡','05');"
               "INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, OrderAmt, CheckAmt, Tax, CashAmt,"
               " PayType, PayAmt1, PayAmt2, VIPNo, ServID, POSID, UserID, FileDate, UpdDate)"
               " SELECT '2024-01-31', '2024-01-31', ") + no + QStringLiteral(","
               " to_char(timestamp '2024-01-31 08:00' + g * (interval '14 hours' / ") + count + QStringLiteral("), 'HH24:MI'),"
               " CASE WHEN g % 50 = 0 THEN 'X' ELSE '' END, 500 + g % 17,"
               " CASE WHEN g % 50 = 0 THEN 0 ELSE 500 + g % 17 END, CASE WHEN g % 13 = 0 THEN 5 ELSE 0 END,"
               " CASE WHEN g % 50 = 0 OR g % 3 = 0 THEN 0 WHEN g % 7 = 0 THEN 400 + g % 17 ELSE 500 + g % 17 END,"
               " CASE WHEN g % 3 = 0 THEN '1' ELSE '' END,"
               " CASE WHEN g % 3 = 0 AND g % 50 <> 0 THEN 500 + g % 17 ELSE 0 END,"
               " CASE WHEN g % 7 = 0 AND g % 3 <> 0 AND g % 50 <> 0 THEN 100 ELSE 0 END,"
               " CASE WHEN g % 4 = 0 THEN 'VIP' || g ELSE '' END, 'S' || g % 5, '0' || (1 + g % 4), 'U' || g % 3,"
               " timestamp '2024-01-31 08:00' + g * (interval '14 hours' / ") + count + QStringLiteral("),"
               " timestamp '2024-01-31 08:00' + g * (interval '14 hours' / ") + count + QStringLiteral(")"
               " FROM generate_series(1, ") + count + QStringLiteral(") g;"
               "INSERT INTO ORDERI (OPDate, RefCheckNo, ItemCode, ItemName, TypeNo, Price, Qty, Amt, RefKPType, ItemType)"
               " SELECT '2024-01-31', ") + no + QStringLiteral(", 'I' || (g * 7 + i) % 300, '品項' || (g * 7 + i) % 300,"
               " i, 100 + i, 1, 100 + i, 'K', 'A'"
               " FROM generate_series(1, ") + count + QStringLiteral(") g, generate_series(1, 5) i;"
               "INSERT INTO ORDERI (OPDate, RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType)"
               " SELECT '2024-01-31', ") + no + QStringLiteral(", 'TM500', '禮券', -500, 1, -500, ''"
               " FROM generate_series(10, ") + count + QStringLiteral(", 10) g;"
               "INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, POSID, FileDate, UpdDate)"
               " SELECT '2024-01-31', ") + no + QStringLiteral(", 'AB' || lpad(g::text, 8, '0'),"
               " CASE WHEN g % 11 = 0 THEN '12345678' ELSE '' END, 500 + g % 17,"
               " CASE WHEN g % 50 = 0 THEN 'X' ELSE '' END, '0' || (1 + g % 4),"
               " timestamp '2024-01-31 08:00' + g * (interval '14 hours' / ") + count + QStringLiteral("),"
               " timestamp '2024-01-31 08:00' + g * (interval '14 hours' / ") + count + QStringLiteral(")"
               " FROM generate_series(1, ") + count + QStringLiteral(") g;"
               "INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, POSID, FileDate, UpdDate)"
               " SELECT '2024-01-31', ") + no + QStringLiteral(", 'CD' || lpad(g::text, 8, '0'), '', 0, '',"
               " '0' || (1 + g % 4), timestamp '2024-01-31 22:00', timestamp '2024-01-31 22:00'"
               " FROM generate_series(10, ") + count + QStringLiteral(", 10) g;"
               "INSERT INTO ORDERH (OPDate, TblName, CheckNo, POSID) SELECT OPDate, 'A1', CheckNo, POSID FROM OCHECK;"
               "INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE) VALUES (1, '早餐', '06:00', '10:59'),"
               " (2, '午餐', '11:00', '13:59'), (3, '下午茶', '14:00', '16:59'), (4, '晚餐', '17:00', '20:59'),"
               " (5, '宵夜', '21:00', '02:00'), (6, '全日', '00:00', '23:59');"
               "ANALYZE");
}

/// Seconds one psql session takes to stream the rows the export reads.
double streamSeconds(const QString& database, int port, bool withOrders)
{
    // One psql process runs every -c command in order, within a single session. Output goes to the
    // null device, so the time covers process start, connection and streaming. orderh is added
    // only for modes that read order headers, so the baseline reads the same tables as the export.
    // Returns -1 if psql exits non-zero or has not finished within 600000 ms.
    const QString day = QStringLiteral("'2024-01-31'");
    // Subquery limiting order lines and invoices to the day's checks.
    const QString checks = QStringLiteral("SELECT checkno FROM ocheck WHERE opdate = ") + day;
    QStringList copies = {
        QStringLiteral("COPY (SELECT * FROM ocheck WHERE opdate = ") + day + QStringLiteral(" ORDER BY checkno) TO STDOUT"),
        QStringLiteral("COPY (SELECT * FROM orderi WHERE refcheckno IN (") + checks +
            QStringLiteral(") ORDER BY refcheckno) TO STDOUT"),
        QStringLiteral("COPY (SELECT * FROM invoice WHERE checkno IN (") + checks +
            QStringLiteral(") ORDER BY checkno) TO STDOUT"),
        QStringLiteral("COPY xxcode TO STDOUT"),
    };
    if (withOrders)
        copies << QStringLiteral("COPY (SELECT * FROM orderh WHERE opdate = ") + day +
                      QStringLiteral(" ORDER BY checkno) TO STDOUT");
    // -X skips the user's psqlrc and -q suppresses messages, so only the COPY output is produced,
    // and that is discarded.
    QStringList args = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"), QStringLiteral("JXSA"),
                        QStringLiteral("-d"), database};
    for (const QString& c : copies)
        args << QStringLiteral("-c") << c;
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("7305"));
    psql.setProcessEnvironment(env);
    psql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    psql.start(QStringLiteral("psql"), args);
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0) {
        std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// ---- memory ---------------------------------------------------------------------------------------------------

/// Starts the peak-memory measurement over (Linux: the high-water mark is reset to the current size).
void resetPeak()
{
    // When the file cannot be opened, nothing is reset, and peakMb then reports the peak since
    // process start, including database generation.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMb()
{
    // VmHWM is given in kB: "VmHWM:   204800 kB" becomes 200.0 MiB. If the line cannot be read,
    // the code falls back to ru_maxrss, which the reset does not affect.
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Processor time of this process so far (user and system): on a busy machine it moves less than the clock.
double cpuSeconds()
{
    // Used as a before/after difference around the measured call.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- modes ----------------------------------------------------------------------------------------------------

struct Mode {
    // Name matched against the upper-cased --mode value.
    QString name;
    // Writes the mode's own settings and parameters. It runs after the shared settings in main and
    // before makeRunContext, so its values are the ones the context sees.
    std::function<void(orl::Settings&, orl::PosParams&)> setUp;
    std::function<orl::ExportResult(const orl::RunContext&)> run;
    /// The service cycle of the mode, for modes that export between day closes (empty for day-only modes).
    std::function<orl::ExportResult(const orl::RunContext&)> cycle = {};
    // Adds the orderh COPY to the psql baseline. Of the entries below, only the second sets it.
    bool readsOrders = false; ///< the export also reads the checks' order headers
};

std::vector<Mode> modes()
{
    // Four modes. Only the first two supply a cycle. The first entry's cycle calls the same
    // exporter without a day argument.
    return {
        {QStringLiteral("TMALL"),
         [](orl::Settings& s, orl::PosParams&) {
             s.cashPayType = QStringLiteral("01");
             s.addPosIdTmall = true;
         },
         [](const orl::RunContext& ctx) { return orl::SendDataByTMALL(ctx, kDay); },
         [](const orl::RunContext& ctx) { return orl::SendDataByTMALL(ctx); }},
        {QStringLiteral("CS"),
         [](orl::Settings& s, orl::PosParams&) {
             s.storeNo = QStringLiteral("台北店");
             s.cashPayType = QStringLiteral("10");
         },
         [](const orl::RunContext& ctx) { return orl::SendDataByRiroDazov(ctx, kDay); },
         [](const orl::RunContext& ctx) { return orl::SendDataByRiroDazovDaily(ctx); }, true},
        {QStringLiteral("YST"),
         [](orl::Settings& s, orl::PosParams& p) {
             s.cashPayType = QStringLiteral("01");
             p.storeId = QStringLiteral("YST001");
         },
         [](const orl::RunContext& ctx) { return orl::SendDataByYST(ctx, kDay); }},
        {QStringLiteral("HUASHAN"),
         [](orl::Settings& s, orl::PosParams& p) {
             s.storeNo = QStringLiteral("HS01");
             p.terminalId = QStringLiteral("WS09");
         },
         [](const orl::RunContext& ctx) { return orl::SendDataByHuaShan(ctx, kDay); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    orl::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QString modeName = QStringLiteral("TMALL");
    int checks = 5000;
    int delayMs = 0;
    const QStringList args = app.arguments();
    // i + 1 < size ensures an option has a value after it, so a trailing option with no value is
    // ignored. Arguments that match nothing are skipped one at a time. A --checks value that is
    // not a number becomes 0 and is rejected below.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--mode"))
            modeName = args[++i].toUpper();
        else if (args[i] == QStringLiteral("--checks"))
            checks = args[++i].toInt();
        else if (args[i] == QStringLiteral("--delay-ms"))
            delayMs = args[++i].toInt();
    }
    // The generated database stays for a look at the server's plans (dropped on the next run of the same name).
    const bool keepDb = args.contains(QStringLiteral("--keep-db"));
    // Plain flags are found anywhere in the arguments with contains.
    const bool viaDriver = args.contains(QStringLiteral("--via-driver"));
    // mode points into `all`, which lives to the end of main.
    const Mode* mode = nullptr;
    const auto all = modes();
    for (const Mode& m : all)
        if (m.name == modeName)
            mode = &m;
    if (!mode || checks <= 0) {
        std::fprintf(stderr,
                     "usage: pos_read_bench --mode TMALL|CS|YST|HUASHAN --checks N [--delay-ms D] [--keep-db] "
                     "[--via-driver]\n");
        return 2;
    }

    // The process id keeps parallel runs apart. admin connects to the postgres maintenance
    // database to create this database and later drop it. TEMPLATE template0 allows the UTF8
    // encoding whatever template1 uses.
    const QString dbName = QStringLiteral("orl_bench_read_%1").arg(QCoreApplication::applicationPid());
    auto admin = openDb(QStringLiteral("postgres"));
    if (!admin || !admin->execute(QStringLiteral("CREATE DATABASE ") + dbName +
                                  QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"))) {
        std::fprintf(stderr, "PostgreSQL not available (scripts/start-postgres.sh)\n");
        return 1;
    }
    // Stays 1 unless the export returns Delivered.
    int rc = 1;
    {
        QFile schema(schemaPath());
        // A missing schema file is only reported here; the isOpen check below then skips the run.
        if (!schema.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "cannot read %s\n", qPrintable(schema.fileName()));
        auto setup = openDb(dbName);
        // Schema first, then the generated day. runScript stops at the first failing statement.
        if (setup && schema.isOpen() && runScript(*setup, QString::fromUtf8(schema.readAll())) &&
            runScript(*setup, generatedDay(checks))) {
            // Closes the setup session before any timing starts.
            setup.reset();
            std::unique_ptr<DelayProxy> proxy;
            int port = kPgPort;
            // With a delay, both the baseline and the export reach the server through the proxy.
            // If start fails, port is 0 and both are skipped.
            if (delayMs > 0) {
                proxy = std::make_unique<DelayProxy>(delayMs);
                port = proxy->start();
            }
            // The psql baseline runs before the export, on the same port.
            const double stream = port ? streamSeconds(dbName, port, mode->readsOrders) : -1;
            auto conn = port ? openDb(dbName, port) : nullptr;
            if (conn && viaDriver)
                conn->setDirectStreams(false);
            // The connection is moved into CountingConnection, and that into the global POS
            // connection. counter stays a raw pointer, valid until setPosConnection(nullptr) below
            // replaces the global.
            if (conn && stream > 0) {
                auto counting = std::make_unique<orl::CountingConnection>(std::move(conn));
                orl::CountingConnection* counter = counting.get();
                orl::setPosConnection(std::move(counting));
                // The folder is deleted when this block ends, so the log, error and backup paths
                // in globals point into it only for this run. The error log is read before the
                // block ends.
                QTemporaryDir folder;
                orl::globals().programDir = folder.path();
                orl::globals().logPath = folder.filePath(QStringLiteral("Orlune.LOG"));
                orl::globals().errPath = folder.filePath(QStringLiteral("Orlune.ERR"));
                // Shared settings come before mode->setUp, so the mode can override them, and all
                // of them come before makeRunContext.
                orl::settings().workMode = mode->name;
                orl::settings().opDate = QStringLiteral("2024/01/31");
                orl::settings().backupDir = folder.path();
                orl::posParams().opDate = QStringLiteral("2024/01/31");
                mode->setUp(orl::settings(), orl::posParams());
                orl::RunContext ctx = orl::makeRunContext();
                // Uploads land in the "sent" folder, which is created before the export runs.
                ctx.uploader = std::make_shared<orl::FolderUploader>(folder.filePath(QStringLiteral("sent")));
                QDir().mkpath(folder.filePath(QStringLiteral("sent")));

                // Peak memory, statement count, processor time and the clock are all reset just
                // before the call, so the figures cover the export alone.
                resetPeak();
                counter->resetCount();
                const double cpuBefore = cpuSeconds();
                QElapsedTimer t;
                t.start();
                const orl::ExportResult result = mode->run(ctx);
                const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
                const double cpu = cpuSeconds() - cpuBefore;
                const double peak = peakMb();
                const qint64 statements = counter->statements();
                // Only a Delivered result prints the line and sets rc to 0.
                if (result == orl::ExportResult::Delivered) {
                    // ratio is export time over baseline time: an export of 2.4 s against a 0.8 s
                    // stream prints 3.00. statements/check for 40 statements over 5000 checks
                    // prints 0.0080.
                    std::printf("%-8s checks=%-6d delay=%dms  export=%.3fs (processor %.3fs)  %.0f checks/s"
                                "  %.4f statements/check (%lld)  peak=%.1f MiB  stream=%.3fs  ratio=%.2f%s\n",
                                qPrintable(mode->name), checks, delayMs, seconds, cpu, checks / seconds,
                                static_cast<double>(statements) / checks, static_cast<long long>(statements), peak,
                                stream, seconds / stream, viaDriver ? "  (driver's cursor)" : "");
                    rc = 0;
                    if (mode->cycle) {
                        // A cycle that finds nothing new: the window lies after the last check of the day.
                        orl::settings().lastCheckTime = QStringLiteral("2024/01/31 23:00:00");
                        orl::settings().checkTime = QStringLiteral("2024/01/31 23:05:00");
                        // A new context picks up the changed settings and keeps the same uploader.
                        orl::RunContext cycle = orl::makeRunContext();
                        cycle.uploader = ctx.uploader;
                        counter->resetCount();
                        const double idleCpuBefore = cpuSeconds();
                        t.restart();
                        // This result only chooses the "(failed)" marker; rc is not changed.
                        const orl::ExportResult idle = mode->cycle(cycle);
                        std::printf("%-8s cycle with nothing new: %.1f ms (%.1f ms processor), %lld statements%s\n",
                                    qPrintable(mode->name), static_cast<double>(t.nsecsElapsed()) / 1e6,
                                    (cpuSeconds() - idleCpuBefore) * 1e3,
                                    static_cast<long long>(counter->statements()),
                                    idle == orl::ExportResult::Delivered ? "" : " (failed)");
                    }
                } else {
                    // Prints the error log from the temporary folder; the lambda gives an empty
                    // text when the file cannot be read.
                    std::fprintf(stderr, "%s export failed; error log:\n%s\n", qPrintable(mode->name),
                                 [&] {
                                     QFile err(orl::globals().errPath);
                                     return err.open(QIODevice::ReadOnly) ? err.readAll() : QByteArray();
                                 }()
                                     .constData());
                }
                // Releases the counted connection before the temporary folder goes at the end of
                // this block and the proxy at the end of the enclosing one.
                orl::setPosConnection(nullptr);
            }
        }
    }
    // admin is not null here, since main returned earlier otherwise. WITH (FORCE) ends any
    // sessions still attached, so the drop does not fail on them.
    if (keepDb)
        std::printf("database kept: %s\n", qPrintable(dbName));
    else
        admin->execute(QStringLiteral("DROP DATABASE IF EXISTS ") + dbName + QStringLiteral(" WITH (FORCE)"));
    return rc;
}
