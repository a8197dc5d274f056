// Access engine speed: 100,000 SALE_PROD rows written and read back, and mdb-export on the same file.
#include "jet/JetDatabase.h"
#include "posdb/MdbConnection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

namespace {

// Row count that BM_Insert100k writes and BM_Read100k expects to find. Every rows_per_s counter
// multiplies by it, so it must match the file on disk.
constexpr int kRows = 100000;

// One path in the system temp directory, built once by the function-local static. BM_Read100k and
// BM_MdbExport100k read the file that BM_Insert100k leaves there, and the registrations at the
// bottom place BM_Insert100k before them.
std::string benchFile()
{
    static const std::string path = (std::filesystem::temp_directory_path() / "orlune_jet_bench.mdb").string();
    return path;
}

// Peak resident set of the whole process. ru_maxrss only ever rises, so the value also covers
// every benchmark that ran earlier in this binary. The value is taken as kilobytes and divided by
// 1024. Without the header the result is 0.
double peakMemoryMb()
{
#if __has_include(<sys/resource.h>)
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0; // kilobytes on Linux
#else
    return 0;
#endif
}

// Sixteen values for one SALE_PROD row, all derived from k. Every 8 consecutive k share the second
// value and number 1 to 8 in the third, and the product number repeats every 5000 rows. Currency
// values are passed already multiplied by 10000. For k = 12345 this gives 1543, 2, "P102345",
// currencies 3810000 and 3860000, and real 1.
std::vector<orl::jet::Value> saleProdRow(int k)
{
    using orl::jet::Value;
    return {Value::str("W01"),
            Value::integer(k / 8),
            Value::integer(k % 8 + 1),
            Value::str("P" + std::to_string(100000 + k % 5000)),
            Value::str(""),
            Value::str("1"),
            Value::currency((k % 997) * 10000LL),
            Value::currency((k % 997 + 5) * 10000LL),
            Value::currency(-5 * 10000LL),
            Value::real(1 + k % 3),
            Value::str(""),
            Value::str(""),
            Value::str("01"),
            Value::currency(0),
            Value::str(""),
            Value::real(0)};
}

// Each iteration times the whole cycle: create the file from the template, insert kRows rows, then
// commit them with one commit. Any failure marks the benchmark skipped and leaves the loop at
// once.
void BM_Insert100k(benchmark::State& state)
{
    for (auto _ : state) {
        // Deletes the file left by the previous iteration or an earlier run, so each create starts
        // with no file present.
        std::remove(benchFile().c_str());
        std::string err;
        auto db = orl::jet::Database::create(benchFile(), orl::jet::entryTemplate(), &err);
        if (!db) {
            state.SkipWithError(err.c_str());
            return;
        }
        // Stops at the first failing insert; err holds that insert's message.
        for (int k = 0; k < kRows; ++k)
            if (!db->insertRow("SALE_PROD", saleProdRow(k), &err)) {
                state.SkipWithError(err.c_str());
                return;
            }
        if (!db->commit(&err))
            state.SkipWithError(err.c_str());
    }
    // kIsRate divides the total by elapsed seconds. With Iterations(1), 100000 rows in 2 s reports
    // 50000 rows/s.
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    // Size of the committed file in MiB (bytes divided by 1048576).
    state.counters["file_MB"] = double(std::filesystem::file_size(benchFile())) / 1048576.0;
    state.counters["peak_MB"] = peakMemoryMb();
}

// Every iteration opens the file again, so the timing includes the open as well as the full scan
// of SALE_PROD.
void BM_Read100k(benchmark::State& state)
{
    int64_t seen = 0;
    for (auto _ : state) {
        std::string err;
        auto db = orl::jet::Database::open(benchFile(), &err, true);
        if (!db) {
            state.SkipWithError(err.c_str());
            return;
        }
        int64_t n = 0;
        // Counts each row that the callback receives with at least one value.
        db->readRows(*db->table("SALE_PROD"), [&](const std::vector<orl::jet::Value>& row) {
            n += row.size() > 0;
            return true;
        }, &err);
        // Keeps only the last iteration's count. The check after the loop marks the benchmark
        // failed if that count differs from kRows, for example when the file came from a different
        // row count.
        seen = n;
    }
    if (seen != kRows)
        state.SkipWithError("row count differs");
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peakMemoryMb();
}

// mdbtools on the same file, for comparison (skipped when it is not installed). jet_compare_bench compares the
// command-line tools process against process.
void BM_MdbExport100k(benchmark::State& state)
{
    // "command -v" exits 0 only when mdb-export is on PATH. Its output goes to /dev/null, so only
    // the exit status is used.
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export not installed");
        return;
    }
    // Output is discarded, so the time covers the shell, the process start and mdb-export reading
    // and formatting every row.
    const std::string cmd = "mdb-export '" + benchFile() + "' SALE_PROD > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("mdb-export failed");
            return;
        }
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// SQL text for one SALE_PROD row. Unlike saleProdRow, only SN and PROD_NO vary with k, SEQ_NO is
// always 1 and prices are plain numbers. For k = 9 this gives SN 1 and PROD_NO 'P100009'.
QString saleProdInsert(int k)
{
    return QStringLiteral("INSERT INTO SALE_PROD ( MACH_NO, SN, SEQ_NO, PROD_NO, PROD_BARCODE, TAX, SALE_PRICE, "
                          "PROD_PRICE, PROD_DISC_M, QTY, INWAY_NO, INWAY_PRICE, CLASS_NO, ORG_PRICE, WEIGHT_CD, WEIGHT ) "
                          "VALUES ( 'W01', %1, 1, 'P%2', '', '1', 95, 100, -5, 1, '', '', '01', 0, '', 0) ")
        .arg(k / 8)
        .arg(100000 + k % 5000);
}

// Creates a new file from the entry template at its own path, so benchFile's 100000-row file is
// left untouched, and then opens that file through MdbConnection. On either failure it marks the
// benchmark skipped; after a failed create it returns null.
std::unique_ptr<orl::MdbConnection> benchConnection(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() / "orlune_jet_bench_conn.mdb").string();
    std::remove(path.c_str());
    std::string err;
    if (!orl::jet::Database::create(path, orl::jet::entryTemplate(), &err)) {
        state.SkipWithError(err.c_str());
        return nullptr;
    }
    QString why;
    auto conn = orl::MdbConnection::open(QString::fromStdString(path), &why);
    if (!conn)
        state.SkipWithError("cannot open");
    return conn;
}

// One INSERT statement at a time through the connection, each one made durable before the next (a new file
// written and moved over the old one).
void BM_ConnectionInsert(benchmark::State& state)
{
    auto conn = benchConnection(state);
    if (!conn)
        return;
    // k keeps counting across all 500 iterations, so SN runs from 0 to 62 (499 / 8).
    int k = 0;
    for (auto _ : state) {
        if (!conn->execute(saleProdInsert(k++))) {
            state.SkipWithError("insert failed");
            return;
        }
    }
    // One statement per iteration, so the rate is iterations per second.
    state.counters["statements_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The way a run writes: its 2,000 statements inside one transaction, made durable together by one commit.
void BM_ConnectionRunInOneTransaction(benchmark::State& state)
{
    auto conn = benchConnection(state);
    if (!conn)
        return;
    // k carries on across the 3 iterations, so 6000 statements run in total with SN from 0 to 749.
    constexpr int kStatements = 2000;
    int k = 0;
    for (auto _ : state) {
        // A new transaction for each iteration. All 2000 executes fall inside it until tx.commit.
        orl::Transaction tx(*conn);
        for (int i = 0; i < kStatements; ++i)
            if (!conn->execute(saleProdInsert(k++))) {
                state.SkipWithError("insert failed");
                return;
            }
        if (!tx.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
    }
    state.counters["statements_per_s"] = benchmark::Counter(double(kStatements) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}

} // namespace

// Fixed iteration counts replace automatic calibration. UseRealTime reports wall time, which
// includes file writes and the child processes. Benchmarks run in this registration order: the
// file readers come after BM_Insert100k, which writes their file.
BENCHMARK(BM_ConnectionInsert)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();
BENCHMARK(BM_ConnectionRunInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Read100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MdbExport100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
