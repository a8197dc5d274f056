// The Access engine against mdbtools in one run: `orlune-mdb import` and `orlune-mdb export` of a 100,000-row
// SALE_PROD table and `mdb-export` reading the same table, each as a process of its own, with wall time, CPU time
// and peak memory (resident set) of each. Usage: jet_compare_bench [ORLUNE_MDB [ROWS [RUNS]]].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef ORLUNE_MDB_TOOL
// Program name that execvp looks up on PATH, unless the build defines ORLUNE_MDB_TOOL or argv[1]
// gives another one.
#define ORLUNE_MDB_TOOL "orlune-mdb"
#endif

namespace {

// One child-process measurement. ok is true only for a normal exit with status 0. The times stay 0
// when fork or wait fails.
struct Run {
    bool ok = false;
    double wall = 0;  ///< seconds
    double cpu = 0;   ///< user + system seconds
    double peakMb = 0;
};

#ifndef _WIN32
// Runs a program with its standard output to `outPath`; times and memory from the child's own usage record.
Run runProcess(const std::vector<std::string>& args, const std::string& outPath)
{
    Run r;
    // The clock starts before fork, so wall time includes fork and exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        // In the child, stdout goes to outPath (truncated) and stderr to /dev/null. Exit status
        // 127 when either cannot be opened or exec fails, which the parent records as a failed
        // run.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("/dev/null", O_WRONLY);
        if (out < 0 || err < 0)
            _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execvp needs a null-terminated argv. With no slash in argv[0] it searches PATH.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 returns the child's own usage record, so each Run holds only that process and none of
    // this program.
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds and microseconds are summed separately and then combined. For user 1.6 s and system
    // 0.5 s: 1 + 0 seconds plus (600000 + 500000) / 1e6 gives 2.1.
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.peakMb = double(ru.ru_maxrss) / 1024.0; // kilobytes on Linux
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}
#endif

// The rows of the engine benchmark, as CSV.
void writeCsv(const std::string& path, int rows)
{
    // The same values as saleProdRow in jet_bench, but prices are in plain units and empty text is
    // written as a quoted "". For k = 9 the line is
    // W01,1,2,P100009,"",1,9,14,-5,1,"","",01,0,"",0.
    std::ofstream out(path, std::ios::binary);
    out << "MACH_NO,SN,SEQ_NO,PROD_NO,PROD_BARCODE,TAX,SALE_PRICE,PROD_PRICE,PROD_DISC_M,QTY,INWAY_NO,INWAY_PRICE,"
           "CLASS_NO,ORG_PRICE,WEIGHT_CD,WEIGHT\n";
    for (int k = 0; k < rows; ++k)
        out << "W01," << k / 8 << ',' << k % 8 + 1 << ",P" << 100000 + k % 5000 << ",\"\",1," << k % 997 << ','
            << k % 997 + 5 << ",-5," << 1 + k % 3 << ",\"\",\"\",01,0,\"\",0\n";
}

long countLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Counts newline bytes. A header plus `rows` lines, each ending in \n, gives rows + 1; an
    // unreadable file gives 0.
    return long(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

struct Summary {
    std::string name;
    std::vector<Run> runs;
    Run best() const
    {
        // Picks the run with the lowest wall time. front() needs at least one run; main calls this
        // only on summaries it has filled.
        Run b = runs.front();
        for (const auto& r : runs)
            if (r.wall < b.wall)
                b = r;
        return b;
    }
    double medianWall() const
    {
        std::vector<double> w;
        for (const auto& r : runs)
            w.push_back(r.wall);
        std::sort(w.begin(), w.end());
        // For an even count this takes the upper middle: sorted walls [1, 2, 3, 4] return 3.
        return w[w.size() / 2];
    }
    double peak() const
    {
        // Highest peak over all runs, not the peak of the best run.
        double p = 0;
        for (const auto& r : runs)
            p = std::max(p, r.peakMb);
        return p;
    }
};

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "jet_compare_bench runs on POSIX systems only\n");
    return 0;
#else
    // Positional arguments. atoi turns text that is not a number into 0, and RUNS is raised to at
    // least 1.
    const std::string tool = argc > 1 ? argv[1] : ORLUNE_MDB_TOOL;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // The process id keeps concurrent runs apart. remove_all deletes the directory at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("orlune_jet_compare_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string csv = (dir / "rows.csv").string(), mdb = (dir / "sales.mdb").string(),
                      out = (dir / "out.csv").string(), none = "/dev/null";
    writeCsv(csv, rows);

    Summary import{"orlune-mdb import", {}}, exportOwn{"orlune-mdb export", {}}, exportMdb{"mdb-export", {}};
    int failures = 0;
    // Each import gets a new file from the template, so rows never pile up across runs. A failed
    // template creation ends the program, since nothing after it can run. The exports read the
    // file left by the last import.
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove(mdb);
        if (!runProcess({tool, "create-template", "entry", mdb}, none).ok) {
            std::fprintf(stderr, "cannot run %s\n", tool.c_str());
            return 1;
        }
        import.runs.push_back(runProcess({tool, "import", mdb, "SALE_PROD", csv}, none));
        failures += !import.runs.back().ok;
    }
    for (int i = 0; i < runs; ++i) {
        // Every export truncates the same out file, so the line check below sees only the last
        // run.
        exportOwn.runs.push_back(runProcess({tool, "export", mdb, "SALE_PROD"}, out));
        failures += !exportOwn.runs.back().ok;
    }
    if (countLines(out) != rows + 1) {
        std::fprintf(stderr, "orlune-mdb export wrote %ld lines, %d expected\n", countLines(out), rows + 1);
        ++failures;
    }
    const bool haveMdbTools = std::system("command -v mdb-export >/dev/null 2>&1") == 0;
    if (haveMdbTools) {
        for (int i = 0; i < runs; ++i) {
            exportMdb.runs.push_back(runProcess({"mdb-export", mdb, "SALE_PROD"}, out));
            failures += !exportMdb.runs.back().ok;
        }
        if (countLines(out) != rows + 1) {
            std::fprintf(stderr, "mdb-export wrote %ld lines, %d expected\n", countLines(out), rows + 1);
            ++failures;
        }
    }

    std::printf("%d rows of SALE_PROD, %s, best and median of %d runs (file %.1f MB)\n\n", rows,
                std::filesystem::path(mdb).filename().string().c_str(), runs,
                double(std::filesystem::file_size(mdb)) / 1048576.0);
    std::printf("%-20s %10s %10s %10s %12s %10s\n", "", "best s", "median s", "CPU s", "rows/s", "peak MB");
    std::vector<const Summary*> all{&import, &exportOwn};
    if (haveMdbTools)
        all.push_back(&exportMdb);
    for (const Summary* s : all) {
        const Run b = s->best();
        std::printf("%-20s %10.3f %10.3f %10.3f %12.0f %10.1f\n", s->name.c_str(), b.wall, s->medianWall(), b.cpu,
                    double(rows) / b.wall, s->peak());
    }
    // A ratio above 1 means mdb-export took longer. For example, mdb-export at 3.0 s against
    // export at 1.5 s prints 2.0x.
    if (haveMdbTools) {
        const Run m = exportMdb.best();
        std::printf("\nmdb-export time / orlune-mdb time (wall, CPU): export %.1fx, %.1fx; import %.1fx, %.1fx\n",
                    m.wall / exportOwn.best().wall, m.cpu / exportOwn.best().cpu, m.wall / import.best().wall,
                    m.cpu / import.best().cpu);
    } else {
        std::printf("\nmdb-export is not installed: no comparison\n");
    }
    std::filesystem::remove_all(dir);
    // Returns 1 if any run failed or a line count differed, even though the table was printed.
    return failures ? 1 : 0;
#endif
}
