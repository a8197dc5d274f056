// The Access engine on its own (no Qt): built for Linux and, by scripts/windows-check.sh, as a Windows program run
// under wine, so the Windows file layer (wide paths, commit, journal) is exercised too.
#include "jet/JetDatabase.h"
#include "jet/JetSync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace orl::jet;
namespace fs = std::filesystem;

namespace {

/// A fresh folder per test, removed at its end.
class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device rd;
        m_path = fs::temp_directory_path() / fsPath("orlune-jet-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    /// UTF-8 path of `name` inside the folder.
    std::string file(const std::string& name) const
    {
        const std::u8string s = (m_path / fsPath(name)).u8string();
        return std::string(s.begin(), s.end());
    }

private:
    fs::path m_path;
};

std::string fileBytes(const std::string& path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<TableSpec> mixedSpec()
{
    return {{"Sale",
             {{"ID", ColType::Long, 0, true},
              {"Name", ColType::Text, 40},
              {"Qty", ColType::Long},
              {"Amount", ColType::Money},
              {"SoldAt", ColType::DateTime},
              {"Paid", ColType::Bool},
              {"Rate", ColType::Double},
              {"Note", ColType::Memo}}}};
}

std::vector<std::vector<Value>> readAll(Database& db, const std::string& table)
{
    std::vector<std::vector<Value>> rows;
    std::string err;
    const Table* t = db.table(table);
    if (!t)
        return rows;
    EXPECT_TRUE(db.readRows(*t, [&](const std::vector<Value>& r) { rows.push_back(r); return true; }, &err)) << err;
    return rows;
}

std::vector<Value> saleRow(const std::string& name, int64_t qty, int64_t amountScaled, const std::string& note)
{
    return {Value::null(), Value::str(name), Value::integer(qty), Value::currency(amountScaled),
            Value::dateTime(toOleDate(2024, 1, 31, 13, 5, 7)), Value::boolean(qty % 2 == 0), Value::real(0.05),
            note.empty() ? Value::null() : Value::str(note)};
}

} // namespace

TEST(JetPortable, TemplatesHoldTheirTables)
{
    ScratchDir dir;
    for (const auto& [name, layout] : {std::pair{"Entry.MDB", entryTemplate()}, std::pair{"RQ3Proto.MDB", rq3ProtoTemplate()}}) {
        SCOPED_TRACE(name);
        std::string err;
        ASSERT_TRUE(Database::create(dir.file(name), layout, &err)) << err;
        auto db = Database::open(dir.file(name), &err, true);
        ASSERT_TRUE(db) << err;
        ASSERT_EQ(db->tableNames().size(), layout.size());
        for (const TableSpec& t : layout) {
            const Table* table = db->table(t.name);
            ASSERT_TRUE(table) << t.name;
            ASSERT_EQ(table->columns.size(), t.columns.size()) << t.name;
            for (size_t i = 0; i < t.columns.size(); ++i)
                EXPECT_EQ(table->columns[i].name, t.columns[i].name);
            EXPECT_EQ(table->rowCount, 0u);
        }
    }
}

// Rows written, committed and read back from a file whose folder and name are Chinese (wide names on Windows).
TEST(JetPortable, RowsRoundTripThroughAFileWithAChineseName)
{
    ScratchDir dir;
    const std::string folder = dir.file("銷售 資料");
    ASSERT_TRUE(fs::create_directory(fsPath(folder)));
    const std::string path = folder + "/門市01.MDB";
    const std::string longNote(6000, 'm'); // a memo that needs pages of its own
    std::string err;
    {
        auto db = Database::create(path, mixedSpec(), &err);
        ASSERT_TRUE(db) << err;
        ASSERT_TRUE(db->insertRow("Sale", saleRow("珍珠奶茶", 2, 1234500, "少冰"), &err)) << err;
        EXPECT_EQ(db->lastIdentity(), 1);
        ASSERT_TRUE(db->insertRow("Sale", saleRow("Coffee", -1, -55000, longNote), &err)) << err;
        ASSERT_TRUE(db->insertRow("Sale", {Value::null(), Value::null()}, &err)) << err;
        EXPECT_EQ(db->lastIdentity(), 3);
        ASSERT_TRUE(db->commit(&err)) << err;
    }
    ASSERT_TRUE(fs::exists(fsPath(path)));
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto rows = readAll(*db, "Sale");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].i, 1);
    EXPECT_EQ(rows[0][1].text, "珍珠奶茶");
    EXPECT_EQ(rows[0][2].i, 2);
    EXPECT_EQ(rows[0][3].kind, Value::Kind::Currency);
    EXPECT_EQ(rows[0][3].i, 1234500);
    EXPECT_EQ(rows[0][4].toString(), "2024-01-31 13:05:07");
    EXPECT_TRUE(rows[0][5].b);
    EXPECT_DOUBLE_EQ(rows[0][6].d, 0.05);
    EXPECT_EQ(rows[0][7].text, "少冰");
    EXPECT_EQ(rows[1][3].i, -55000);
    EXPECT_EQ(rows[1][7].text, longNote);
    for (size_t c = 1; c < rows[2].size(); ++c) {
        if (c == 5) {
            EXPECT_FALSE(rows[2][c].b); // a yes/no column has no NULL: it reads as "no"
        } else {
            EXPECT_TRUE(rows[2][c].isNull()) << c;
        }
    }

    int64_t deleted = 0;
    ASSERT_TRUE(db->deleteRows("Sale", [](const std::vector<Value>& r) { return r[2].i < 0; }, &deleted, &err)) << err;
    EXPECT_EQ(deleted, 1);
    ASSERT_TRUE(db->commit(&err)) << err;
    db.reset();
    db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    rows = readAll(*db, "Sale");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0].i, 3);
}

// A failed commit (full disk) and a crash after the journal both leave the previous file.
TEST(JetPortable, InterruptedCommitsKeepThePreviousFile)
{
    ScratchDir dir;
    const std::string path = dir.file("journal.MDB");
    std::string err;
    {
        auto db = Database::create(path, mixedSpec(), &err);
        ASSERT_TRUE(db) << err;
        ASSERT_TRUE(db->insertRow("Sale", saleRow("first", 1, 10000, ""), &err)) << err;
        ASSERT_TRUE(db->commit(&err)) << err;
    }
    const std::string before = fileBytes(path);
    {
        auto db = Database::open(path, &err);
        ASSERT_TRUE(db) << err;
        ASSERT_TRUE(db->insertRow("Sale", saleRow("lost", 2, 20000, std::string(5000, 'x')), &err)) << err;
        setWriteFaultForTesting(4096 + 100);
        const bool ok = db->commit(&err);
        setWriteFaultForTesting(-1);
        EXPECT_FALSE(ok);
        EXPECT_EQ(readAll(*db, "Sale").size(), 1u) << "memory reloaded from the file";
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(fs::exists(fsPath(path + ".orlune-new")));
    {
        auto db = Database::open(path, &err);
        ASSERT_TRUE(db) << err;
        ASSERT_TRUE(db->insertRow("Sale", saleRow("crash", 3, 30000, ""), &err)) << err;
        setCrashAfterJournalForTesting(true);
        EXPECT_FALSE(db->commit(&err));
    }
    ASSERT_TRUE(fs::exists(fsPath(path + ".orlune-new")));
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(readAll(*db, "Sale").size(), 1u);
}

// A file several times larger than the page cache: rows with long memo values written, read back and deleted by
// their content (reading a memo pushes the row's own page out of the cache), across commits and reopening.
TEST(JetPortable, FilesLargerThanThePageCacheStayExact)
{
    ScratchDir dir;
    const std::string path = dir.file("large.MDB");
    std::string err;
    const int rows = 3000;
    auto note = [](int i) { return std::string(size_t(1500 + i % 3000), char('a' + i % 26)) + std::to_string(i); };
    {
        auto db = Database::create(path, mixedSpec(), &err);
        ASSERT_TRUE(db) << err;
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(db->insertRow("Sale", saleRow("row" + std::to_string(i), i, i * 100, note(i)), &err)) << err;
        ASSERT_TRUE(db->commit(&err)) << err;
        EXPECT_GT(db->pageCount(), 2000u) << "the test needs a file larger than the page cache";
    }
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto check = [&](Database& d, bool oddOnly) {
        const auto all = readAll(d, "Sale");
        ASSERT_EQ(all.size(), size_t(oddOnly ? rows / 2 : rows));
        for (const auto& r : all) {
            const int i = int(r[2].i);
            EXPECT_EQ(r[1].text, "row" + std::to_string(i));
            EXPECT_EQ(r[7].text, note(i)) << "row " << i;
            if (oddOnly) {
                EXPECT_EQ(i % 2, 1);
            }
        }
    };
    check(*db, false);
    int64_t deleted = 0;
    ASSERT_TRUE(db->deleteRows("Sale", [&](const std::vector<Value>& r) {
        EXPECT_EQ(r[7].text, note(int(r[2].i)));
        return r[2].i % 2 == 0;
    }, &deleted, &err)) << err;
    EXPECT_EQ(deleted, rows / 2);
    check(*db, true);
    ASSERT_TRUE(db->commit(&err)) << err;
    check(*db, true);
    auto again = Database::open(path, &err);
    ASSERT_TRUE(again) << err;
    check(*again, true);
}

// A writer moves its new file in while another handle has the file open; the reader sees the new rows once it
// reads the file again (until then it keeps reading the file it opened; on Windows, where an open file cannot be
// replaced, the reader holds the file only during its own operations).
TEST(JetPortable, ACommitReplacesAFileAnotherHandleReads)
{
    ScratchDir dir;
    const std::string path = dir.file("shared.MDB");
    std::string err;
    {
        auto db = Database::create(path, mixedSpec(), &err);
        ASSERT_TRUE(db) << err;
        ASSERT_TRUE(db->insertRow("Sale", saleRow("first", 1, 10000, ""), &err)) << err;
        ASSERT_TRUE(db->commit(&err)) << err;
    }
    auto reader = Database::open(path, &err, true);
    ASSERT_TRUE(reader) << err;
    auto writer = Database::open(path, &err);
    ASSERT_TRUE(writer) << err;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(writer->insertRow("Sale", saleRow("more", i, 1, std::string(300, 'n')), &err)) << err;
    ASSERT_TRUE(writer->commit(&err)) << err;
    EXPECT_TRUE(reader->changedOnDisk());
#ifndef _WIN32
    EXPECT_EQ(readAll(*reader, "Sale").size(), 1u) << "the reader still reads the file it opened";
#endif
    ASSERT_TRUE(reader->reload(&err)) << err;
    EXPECT_EQ(readAll(*reader, "Sale").size(), 201u);
    EXPECT_EQ(readAll(*writer, "Sale").size(), 201u);
    ASSERT_TRUE(writer->insertRow("Sale", saleRow("last", 7, 1, ""), &err)) << err;
    ASSERT_TRUE(writer->commit(&err)) << err;
    ASSERT_TRUE(reader->reload(&err)) << err;
    EXPECT_EQ(readAll(*reader, "Sale").size(), 202u);
}
