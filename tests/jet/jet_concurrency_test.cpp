// Several writers and readers on one file: the writer lock (".ldb") keeps every row, a second writer waits and
// then fails clearly, and a writer killed in the middle of a commit never shows a broken file to a reader.
#include "JetReaders.h"
#include "JetTestSupport.h"
#include "jet/JetSync.h"

#include <csignal>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace orl::test;
namespace jet = orl::jet;
using jet::Value;

namespace {

QString tool() { return binDir() + QStringLiteral("/orlune-mdb"); }

size_t rowCount(const QString& path, const std::string& table)
{
    std::string err;
    auto db = jet::Database::open(u8(path), &err, true);
    EXPECT_TRUE(db) << err;
    return db ? engineRows(*db, table).size() : 0;
}

std::vector<Value> checkRow(const jet::Database& db, const std::string& no)
{
    std::vector<Value> row(db.table("OCheck")->columns.size());
    row[size_t(db.table("OCheck")->columnIndex("CheckNo"))] = Value::str(no);
    return row;
}

QString makeFile(QTemporaryDir& tmp)
{
    const QString path = tmp.filePath(QStringLiteral("shared.mdb"));
    std::string err;
    auto db = jet::Database::create(u8(path), jet::rq3ProtoTemplate(), &err);
    EXPECT_TRUE(db) << err;
    return path;
}

QString csvOf(QTemporaryDir& tmp, const QString& name, int rows, const QString& prefix)
{
    const QString p = tmp.filePath(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text = "CheckNo,CustTotal\n";
    for (int i = 0; i < rows; ++i)
        text += (prefix + QString::number(i) + u',' + QString::number(i % 97) + QStringLiteral(".5\n")).toUtf8();
    f.write(text);
    return p;
}

} // namespace

// Two threads with their own handles insert and commit row by row at the same time: every row is kept.
TEST(JetConcurrency, TwoWritersInThreadsKeepEveryRow)
{
    QTemporaryDir tmp;
    const QString path = makeFile(tmp);
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& prefix) {
        std::string err;
        auto db = jet::Database::open(u8(path), &err);
        if (!db) {
            ++failures;
            return;
        }
        db->setLockWait(60000);
        for (int i = 0; i < 80; ++i) {
            if (!db->insertRow("OCheck", checkRow(*db, prefix + std::to_string(i)), &err) || !db->commit(&err)) {
                ADD_FAILURE() << err;
                ++failures;
                return;
            }
        }
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rowCount(path, "OCheck"), 160u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(jet::lockFilePath(u8(path)))));
    expectReadersAgree(path);
}

// While one handle has uncommitted changes, another waits for the lock, then fails with a clear message and
// changes nothing; once the first commits, the second sees its row and writes after it.
TEST(JetConcurrency, SecondWriterWaitsThenFailsClearly)
{
    QTemporaryDir tmp;
    const QString path = makeFile(tmp);
    const QString ldb = QString::fromStdString(jet::lockFilePath(u8(path)));
    EXPECT_TRUE(ldb.endsWith(QStringLiteral("shared.ldb")));
    std::string err;
    auto first = jet::Database::open(u8(path), &err);
    auto second = jet::Database::open(u8(path), &err);
    ASSERT_TRUE(first && second) << err;
    ASSERT_TRUE(first->insertRow("OCheck", checkRow(*first, "one"), &err)) << err;
    EXPECT_TRUE(QFile::exists(ldb)) << "the lock file Access uses is there while writing";
    second->setLockWait(300);
    EXPECT_FALSE(second->insertRow("OCheck", checkRow(*second, "two"), &err));
    EXPECT_NE(err.find("is being written by another program"), std::string::npos) << err;
    EXPECT_NE(err.find("shared.ldb"), std::string::npos) << err;
    EXPECT_FALSE(second->hasChanges());
    ASSERT_TRUE(first->commit(&err)) << err;
    EXPECT_FALSE(QFile::exists(ldb));
    ASSERT_TRUE(second->insertRow("OCheck", checkRow(*second, "two"), &err)) << err;
    ASSERT_TRUE(second->commit(&err)) << err;
    EXPECT_EQ(rowCount(path, "OCheck"), 2u);
    // A read-only handle never takes the lock.
    auto reader = jet::Database::open(u8(path), &err, true);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->insertRow("OCheck", checkRow(*reader, "x"), &err));
    EXPECT_FALSE(QFile::exists(ldb));
}

// Two processes import into one file at once: both imports land whole.
TEST(JetConcurrency, TwoProcessesImportAtOnce)
{
    QTemporaryDir tmp;
    const QString path = makeFile(tmp);
    const QString a = csvOf(tmp, QStringLiteral("a.csv"), 2000, QStringLiteral("A"));
    const QString b = csvOf(tmp, QStringLiteral("b.csv"), 2000, QStringLiteral("B"));
    QProcess pa, pb;
    pa.start(tool(), {QStringLiteral("import"), path, QStringLiteral("OCheck"), a});
    pb.start(tool(), {QStringLiteral("import"), path, QStringLiteral("OCheck"), b});
    ASSERT_TRUE(pa.waitForFinished(120000) && pb.waitForFinished(120000));
    EXPECT_EQ(pa.exitCode(), 0) << pa.readAllStandardError().toStdString();
    EXPECT_EQ(pb.exitCode(), 0) << pb.readAllStandardError().toStdString();
    EXPECT_EQ(rowCount(path, "OCheck"), 4000u);
    expectReadersAgree(path);
}

// A writer killed (kill -9) at random moments of its commit, while readers read the file again and again: every
// read sees the whole old or the whole new table, the engine and mdbtools alike, and the file stays usable.
TEST(JetConcurrency, KilledWriterNeverShowsABrokenFile)
{
    QTemporaryDir tmp;
    const QString path = makeFile(tmp);
    const QString csv = csvOf(tmp, QStringLiteral("rows.csv"), 20000, QStringLiteral("K"));
    std::mt19937 rng(4242);
    size_t expectedBefore = 0;
    int landed = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0}, bad{0};
        std::thread reader([&] {
            while (!stop) {
                std::string err;
                auto db = jet::Database::open(u8(path), &err, true);
                const size_t n = db ? engineRows(*db, "OCheck").size() : size_t(-1);
                if (n != expectedBefore && n != expectedBefore + 20000) {
                    ++bad;
                    ADD_FAILURE() << "engine read " << n << " rows: " << err;
                }
                if (haveMdbTools()) {
                    const RunResult r = runProgram(QStringLiteral("mdb-export"), {path, QStringLiteral("OCheck")});
                    const qsizetype lines = r.out.count('\n');
                    if (r.exitCode != 0 || (lines != qsizetype(expectedBefore) + 1 && lines != qsizetype(expectedBefore) + 20001)) {
                        ++bad;
                        ADD_FAILURE() << "mdb-export: exit " << r.exitCode << ", " << lines << " lines";
                    }
                }
                ++reads;
            }
        });
        QProcess writer;
        writer.start(tool(), {QStringLiteral("import"), path, QStringLiteral("OCheck"), csv});
        ASSERT_TRUE(writer.waitForStarted());
        writer.waitForFinished(int(std::uniform_int_distribution<int>(100, 1000)(rng)));
        if (writer.state() != QProcess::NotRunning)
            ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(30000);
        // Let the readers run on the result for a moment.
        const int seen = reads.load();
        while (reads.load() < seen + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
        reader.join();
        EXPECT_EQ(bad.load(), 0);
        const size_t now = rowCount(path, "OCheck");
        ASSERT_TRUE(now == expectedBefore || now == expectedBefore + 20000) << now;
        landed += now != expectedBefore ? 1 : 0;
        expectedBefore = now;
    }
    std::printf("imports that finished before the kill: %d of 4\n", landed);
    // The lock of a killed writer does not outlive it.
    std::string err;
    auto db = jet::Database::open(u8(path), &err);
    ASSERT_TRUE(db) << err;
    db->setLockWait(2000);
    ASSERT_TRUE(db->insertRow("OCheck", checkRow(*db, "after"), &err)) << err;
    ASSERT_TRUE(db->commit(&err)) << err;
    expectReadersAgree(path);
}
