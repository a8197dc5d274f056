// Reading Access files made by Jet and Access, and refusing damaged ones.
#include "JetTestSupport.h"
#include "jet/JetImpl.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <fstream>
#include <random>

using namespace orl;
using namespace orl::test;

namespace {

std::vector<uint8_t> readBytes(const QString& path)
{
    std::ifstream in(u8(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QStringList fixtureFiles()
{
    QStringList files;
    const QString dir = fixtureDir();
    if (dir.isEmpty())
        return files;
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name))
        files << dir + u'/' + f;
    return files;
}

} // namespace

// Every table of every sample file reads with the same rows and values as mdbtools gives.
TEST(JetRead, SampleFilesMatchMdbTools)
{
    ORL_REQUIRE_SAMPLE_FILES();
    const QStringList files = fixtureFiles();
    if (!haveMdbTools())
        ORL_MISSING("mdbtools (mdb-export) is not installed");
    int tables = 0;
    for (const QString& f : files) {
        SCOPED_TRACE(u8(f));
        std::string err;
        auto db = jet::Database::open(u8(f), &err, true);
        ASSERT_TRUE(db) << err;
        const RunResult listed = runProgram(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), f});
        QStringList theirs = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
        QStringList mine;
        for (const auto& n : db->tableNames())
            mine << QString::fromStdString(n);
        theirs.sort();
        mine.sort();
        EXPECT_EQ(mine, theirs);
        for (const auto& name : db->tableNames()) {
            SCOPED_TRACE(name);
            const jet::Table& t = *db->table(name);
            const auto csv = mdbExport(f, QString::fromStdString(name));
            ASSERT_FALSE(csv.empty());
            const auto rows = engineRows(*db, name);
            ASSERT_EQ(rows.size() + 1, csv.size());
            ASSERT_EQ(csv[0].size(), t.columns.size());
            for (size_t c = 0; c < t.columns.size(); ++c)
                ASSERT_EQ(QString::fromStdString(t.columns[c].name), csv[0][c]);
            // Same rows; the order may differ where rows moved to other pages (mdbtools lists them where they
            // are stored, this engine where they were first written).
            std::vector<bool> used(csv.size(), false);
            for (size_t r = 0; r < rows.size(); ++r) {
                QString why, firstWhy;
                bool found = false;
                for (size_t k = 1; k < csv.size() && !found; ++k) {
                    if (used[k])
                        continue;
                    bool all = true;
                    for (size_t c = 0; c < t.columns.size() && all; ++c)
                        all = sameAsMdbTools(t.columns[c], rows[r][c], csv[k][c], &why);
                    if (all)
                        used[k] = found = true;
                    else if (firstWhy.isEmpty() || k == r + 1)
                        firstWhy = why;
                }
                EXPECT_TRUE(found) << "row " << r << " has no equal row in mdb-export: " << u8(firstWhy);
            }
            ++tables;
        }
    }
    EXPECT_GE(tables, 10);
}

// Files that are not Jet 4, cut short or garbage give an error, never a crash.
TEST(JetRead, RefusesFilesThatAreNotJet4)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const QString p = tmp.filePath(QString::fromLatin1(name));
        std::ofstream(u8(p), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return p;
    };
    std::vector<uint8_t> jet3(3 * 4096, 0);
    const char magic[] = "\x00\x01\x00\x00Standard Jet DB";
    std::memcpy(jet3.data(), magic, sizeof magic - 1);
    jet3[0x14] = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    std::vector<uint8_t> text(8192, 'x');
    const std::vector<Case> cases = {
        {"empty.mdb", {}, "not an Access"},
        {"text.mdb", text, "not an Access"},
        {"jet3.mdb", jet3, "Jet 3"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_FALSE(jet::Database::open(u8(write(c.name, c.bytes)), &err, true)) << c.name;
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.name << ": " << err;
    }
    std::string err;
    EXPECT_FALSE(jet::Database::open(u8(tmp.filePath(QStringLiteral("missing.mdb"))), &err, true));
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;

    ORL_REQUIRE_SAMPLE_FILES();
    auto bytes = readBytes(fixtureDir() + QStringLiteral("/indexTestV2000.mdb"));
    ASSERT_GT(bytes.size(), 5u * 4096);
    // Cut in the middle of a page, and cut after whole pages (rows then point past the end).
    for (size_t cut : {bytes.size() - 100, size_t(5 * 4096), size_t(3 * 4096)}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        auto db = jet::Database::open(u8(write("cut.mdb", part)), &err, true);
        if (!db)
            continue; // refused at once: fine
        for (const auto& n : db->tableNames())
            db->readRows(*db->table(n), [](const auto&) { return true; }, &err);
    }
}

// Random damage to real files: every read ends in rows or an error (the fuzz target does this at length).
TEST(JetRead, SurvivesDamagedPages)
{
    ORL_REQUIRE_SAMPLE_FILES();
    const QStringList files = fixtureFiles();
    std::mt19937 rng(20240131);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        auto bytes = readBytes(files[int(rng() % files.size())]);
        const int flips = 1 + int(rng() % 40);
        for (int k = 0; k < flips; ++k) {
            // Damage the catalog and table pages more often than the rest.
            const size_t page = (rng() % 4 == 0) ? 2 + rng() % 3 : rng() % (bytes.size() / 4096);
            bytes[page * 4096 + rng() % 4096] = uint8_t(rng());
        }
        std::string err;
        auto db = jet::Database::fromBytes(bytes, &err);
        if (!db) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        ++opened;
        for (const auto& n : db->tableNames(true))
            db->readRows(*db->table(n), [](const auto&) { return true; }, &err);
    }
    EXPECT_GT(opened, 0);
}

// Rows moved to other pages are read once, at their new place; deleted rows are not read.
TEST(JetRead, OverflowAndDeletedRows)
{
    ORL_REQUIRE_SAMPLE_FILES();
    std::string err;
    auto over = jet::Database::open(u8(fixtureDir() + QStringLiteral("/overflowTestV2000.mdb")), &err, true);
    ASSERT_TRUE(over) << err;
    const auto rows = engineRows(*over, "Table1");
    EXPECT_EQ(rows.size(), over->table("Table1")->rowCount);
    auto del = jet::Database::open(u8(fixtureDir() + QStringLiteral("/delTestV2000.mdb")), &err, true);
    ASSERT_TRUE(del) << err;
    EXPECT_EQ(engineRows(*del, "Table").size(), del->table("Table")->rowCount);
}
