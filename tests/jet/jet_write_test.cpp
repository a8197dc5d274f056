// Writing Access files: what this engine writes must read back the same with mdbtools and mdb-reader.
#include "JetReaders.h"
#include "JetTestSupport.h"
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <iostream>

using namespace orl;
using namespace orl::test;
using jet::ColType;
using jet::Value;

namespace {

// Exercises the jet engine's write path: each test creates a database from a table spec or copies
// a sample file, inserts and deletes rows, commits, and usually reopens the file to check what
// comes back. The usual order is create or open, then insertRow/deleteRows, then commit, then
// reset before reopening, so every check reads what actually reached disk. expectIndexesConsistent
// rebuilds each index's expected entries from the decoded live rows through the engine's Impl
// internals. mixedSpec and mixedRow give a twelve-column table and matching rows. fileBytes
// returns the whole file, or an empty array when it cannot be opened, so tests can compare files
// byte for byte.
QByteArray fileBytes(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Every index entry points to a live row with that key, and every row has its entry, in sorted order.
void expectIndexesConsistent(jet::Database& db, const std::string& table)
{
    const jet::Table& t = *db.table(table);
    // Each live row is stored under (page << 8) | row, the same packing used for index entries
    // below. For example, page 3 row 5 becomes 0x305. The pairs stay distinct only while row
    // numbers are below 256.
    std::vector<std::pair<uint32_t, std::vector<Value>>> live; // row pointer, values
    // Rows are decoded into column values here so that the key each index should hold can be
    // recomputed later with indexKey.
    jet::Database::Impl::forEachRow(db, t, [&](uint32_t pg, int row, const uint8_t* r, size_t n) {
        live.push_back({(pg << 8) | uint32_t(row), jet::Database::Impl::decodeRow(db, t, r, n)});
        return true;
    });
    for (const auto& ri : t.realIndexes) {
        const auto entries = jet::Database::Impl::readIndex(db, t, ri, nullptr);
        // With no excluded rows, an index has exactly one entry per live row.
        size_t expected = live.size();
        if (ri.flags & 0x02) { // rows whose key is all Null are left out
            for (const auto& l : live) {
                bool all = true;
                // ri.columns holds (column number, ascending) pairs. The column number is matched
                // against Column::number rather than used as a position in t.columns, because the
                // two can differ.
                for (const auto& [colNum, asc] : ri.columns)
                    for (size_t i = 0; i < t.columns.size(); ++i)
                        if (t.columns[i].number == colNum && !l.second[i].isNull())
                            all = false;
                // A row is dropped from the count only when every indexed column is Null. In a
                // two-column index where one column holds a value, the row still counts.
                expected -= all ? 1 : 0;
            }
        }
        // An ASSERT inside this helper returns from the helper only, so the remaining checks for
        // this index are skipped but the calling test goes on.
        ASSERT_EQ(entries.size(), expected) << "index " << ri.number << " of " << table;
        // Only a strictly smaller successor fails, so equal neighbouring keys, as a non-unique
        // index allows, pass.
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_FALSE(entries[i] < entries[i - 1]) << "index " << ri.number << " out of order at " << i;
        for (const auto& e : entries) {
            const uint32_t ptr = (e.page << 8) | e.row;
            // This is a linear search over all live rows for every entry. That is fine for the few
            // thousand rows these tests write.
            auto it = std::find_if(live.begin(), live.end(), [&](const auto& l) { return l.first == ptr; });
            ASSERT_NE(it, live.end()) << "index entry points to no live row";
            // The stored key bytes must equal the key computed from the row's current values, so
            // an entry that was left stale after a change would show up here.
            EXPECT_EQ(e.key, jet::Database::Impl::indexKey(t, ri, it->second));
        }
    }
}

// The time parts default to zero, so ole(2000, 2, 29) is midnight of that day.
double ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return jet::toOleDate(y, mo, d, h, mi, s); }

std::vector<jet::TableSpec> mixedSpec()
{
    // Text takes 50 as its length and Numeric takes 18 and 4, the precision and scale named in the
    // refusal messages further down. ID is the only column flagged true, and the first test checks
    // that the engine numbers it 1, 2, 3 and so on.
    return {{"Mixed",
             {{"ID", ColType::Long, 0, true, 0},
              {"T", ColType::Text, 50, false, 0},
              {"M", ColType::Memo, 0, false, 0},
              {"B", ColType::Byte, 0, false, 0},
              {"I", ColType::Int, 0, false, 0},
              {"L", ColType::Long, 0, false, 0},
              {"C", ColType::Money, 0, false, 0},
              {"F", ColType::Float, 0, false, 0},
              {"D", ColType::Double, 0, false, 0},
              {"DT", ColType::DateTime, 0, false, 0},
              {"Y", ColType::Bool, 0, false, 0},
              {"N", ColType::Numeric, 18, false, 4}}}};
}

std::vector<Value> mixedRow(const std::string& t, const std::string& m, int64_t b, int64_t i, int64_t l, int64_t c,
                            double f, double d, double dt, bool y, const std::string& n)
{
    // ID is always Null so the engine assigns it. The other values follow mixedSpec's column order
    // one to one.
    return {Value::null(), Value::str(t), Value::str(m), Value::integer(b), Value::integer(i), Value::integer(l),
            Value::currency(c), Value::real(f), Value::real(d), Value::dateTime(dt), Value::boolean(y),
            Value::decimal(n)};
}

} // namespace

// Every column type, Chinese text, NULLs, extreme numbers, dates before 1900 and after 2038, memos stored inline,
// in one long-value row and in a chain; some rows deleted; both outside readers see exactly the rest.
TEST(JetWrite, EveryTypeReadsBackInBothReaders)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("mixed.mdb"));
    std::string err;
    auto db = jet::Database::create(u8(path), mixedSpec(), &err);
    ASSERT_TRUE(db) << err;
    // 300 ASCII characters plus one CJK character. The second memo below is 2500 repetitions of a
    // two-character string, so 5000 characters.
    const std::string longMemo = std::string(300, 'x') + "尾";
    std::string chainMemo;
    for (int k = 0; k < 2500; ++k)
        chainMemo += "測試";
    // Row 0 holds the upper extremes (Byte 255, Int -32768, Long max, the largest int64 for
    // Currency, a date in 1850). Row 1 holds the lower ones: -0.0f, the smallest positive double
    // and a date in 2050. Long's minimum is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int.
    std::vector<std::vector<Value>> rows = {
        mixedRow("中文測試 ABC", "短備註", 255, -32768, 2147483647, 9223372036854775807LL, 1.5f, -1.25e300,
                 ole(1850, 6, 15), true, "-12345678901234.5678"),
        mixedRow("", longMemo, 0, 32767, -2147483647 - 1, -9223372036854775807LL - 1, -0.0f, 4.9e-324,
                 ole(2050, 12, 31, 23, 59, 59), false, "0.0001"),
        mixedRow("Ünïcödé ÿ", chainMemo, 7, 0, 0, -1, 3.25f, 0, ole(1899, 12, 30), true, "99999999999999.9999"),
        mixedRow("to delete", "x", 1, 1, 424242, 0, 0, 0, ole(2024, 1, 31, 13, 5), false, "1"),
        mixedRow("to delete too", "y", 1, 1, 424242, 0, 0, 0, ole(2000, 2, 29), false, "2"),
    };
    // Apart from the Bool column, the default values make up an all-Null row. The Bool gets false
    // because an Access Yes/No column has no Null.
    std::vector<Value> nulls(12);
    nulls[10] = Value::boolean(false);
    rows.push_back(nulls);
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(db->insertRow("Mixed", rows[r], &err)) << err;
        // In a new table, lastIdentity follows the insert count: row r gets AutoNumber r + 1.
        EXPECT_EQ(db->lastIdentity(), int64_t(r + 1));
    }
    int64_t deleted = 0;
    const int lcol = db->table("Mixed")->columnIndex("L");
    ASSERT_TRUE(db->deleteRows("Mixed", [&](const std::vector<Value>& v) { return v[size_t(lcol)].i == 424242; },
                               &deleted, &err)) << err;
    EXPECT_EQ(deleted, 2);
    // The commit writes the changes. The reset closes the database, so the reopen below reads only
    // what reached the file.
    ASSERT_TRUE(db->commit(&err)) << err;
    db.reset();

    auto again = jet::Database::open(u8(path), &err);
    ASSERT_TRUE(again) << err;
    const auto back = engineRows(*again, "Mixed");
    ASSERT_EQ(back.size(), 4u);
    // Rows 3 and 4 were deleted. The survivors keep their AutoNumbers 1, 2, 3 and 6, which shows
    // deleted numbers are not handed out again. The test also relies on rows coming back in
    // insertion order.
    const size_t keep[] = {0, 1, 2, 5};
    for (size_t r = 0; r < 4; ++r) {
        const auto& want = rows[keep[r]];
        EXPECT_EQ(back[r][0].i, int64_t(keep[r] + 1)) << "AutoNumber";
        for (size_t c = 1; c < want.size(); ++c) {
            if (want[c].isNull()) {
                EXPECT_TRUE(back[r][c].isNull()) << "row " << r << " col " << c;
                continue;
            }
            // Decimals are compared as text, so "0.0001" must keep its exact digits. Column 7 is
            // the Single column F, so it is compared after narrowing both sides to float.
            if (want[c].kind == Value::Kind::Decimal)
                EXPECT_EQ(back[r][c].text, want[c].text) << "row " << r << " col " << c;
            else if (c == 7)
                EXPECT_FLOAT_EQ(float(back[r][c].d), float(want[c].d));
            else
                EXPECT_EQ(back[r][c].toString(), want[c].toString()) << "row " << r << " col " << c;
        }
    }
    // The long-value pages are listed in the memo column's own page map.
    const jet::Column& memo = again->table("Mixed")->columns[2];
    // A memo column must own a usage map. Every page listed in it must carry the LVAL tag at byte
    // offset 4.
    ASSERT_NE(memo.lvOwnedMap, 0u);
    const auto lvalPages = jet::Database::Impl::readUsageMap(*again, memo.lvOwnedMap);
    EXPECT_FALSE(lvalPages.empty());
    for (uint32_t pg : lvalPages)
        EXPECT_EQ(std::memcmp(jet::Database::Impl::page(*again, pg) + 4, "LVAL", 4), 0) << pg;
    expectReadersAgree(path);
}

// An Access-made file with single, compound and text indexes: rows inserted and deleted keep every index in
// step with the rows (also when an index grows past one page), and both readers still read the file.
TEST(JetWrite, InsertAndDeleteInAccessFileWithIndexes)
{
    ORL_REQUIRE_SAMPLE_FILES();
    QTemporaryDir tmp;
    for (const char* name : {"indexTestV2000.mdb", "compIndexTestV2000.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = tmp.filePath(QString::fromLatin1(name));
        // QFile::copy carries the fixture's permissions over, so the copy is made writable before
        // the engine opens it for writing.
        ASSERT_TRUE(QFile::copy(fixtureDir() + u'/' + QString::fromLatin1(name), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        std::string err;
        auto db = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(db) << err;
        const std::string table = "Table1";
        const jet::Table* t = db->table(table);
        ASSERT_TRUE(t);
        ASSERT_FALSE(t->realIndexes.empty());
        // The row count before any insert is the base for the count check after the 400 inserts.
        const uint32_t before = t->rowCount;
        int inserted = 0;
        // Letters with accents, Chinese, Z, "-" and trailing spaces: every character has its sort code.
        const std::vector<std::string> texts = {"data_1", "Zebra-stripe", "caf\xC3\xA9 cr\xC3\xA8me",
                                                "\xE4\xB8\xAD\xE6\x96\x87\xE8\xB3\x87\xE6\x96\x99", "Apples  ",
                                                "\xC3\x85ngstr\xC3\xB6m", "x\tTab"};
        // 400 rows cycle through the 7 texts by k % 7. The count is large enough to grow an index
        // past one page.
        for (int k = 0; k < 400; ++k) {
            std::vector<Value> row(t->columns.size());
            for (size_t c = 0; c < t->columns.size(); ++c) {
                const auto& col = t->columns[c];
                // rfind(prefix, 0) == 0 is a prefix test.
                if (col.name.rfind("otherfk", 0) == 0)
                    row[c] = Value::null(); // keys of enforced relationships (an unknown parent would be refused)
                else if (col.type == ColType::Long || col.type == ColType::Int || col.type == ColType::Byte)
                    row[c] = Value::integer(col.isAutoNumber() ? 0 : 1000 + k);
                else if (col.type == ColType::Text)
                    row[c] = Value::str("Row " + std::to_string(k) + " " + texts[size_t(k) % texts.size()]);
                if (col.isAutoNumber())
                    row[c] = Value::null();
            }
            // Every one of the 400 inserts must succeed, so inserted ends at 400 on a passing run.
            if (db->insertRow(table, row, &err))
                ++inserted;
            else
                FAIL() << err;
        }
        // rowCount already includes the new rows before commit.
        EXPECT_EQ(db->table(table)->rowCount, before + uint32_t(inserted));
        ASSERT_TRUE(db->commit(&err)) << err;
        // Only the sample that has an otherfk1 column carries the relationship, so only it gets
        // the orphan check.
        if (db->table(table)->columnIndex("otherfk1") >= 0) {
            // Access made this file with an enforced relationship Table2Table1: a row without its parent is refused.
            std::vector<Value> orphan(db->table(table)->columns.size());
            // The orphan row is all Null except for a foreign key that no parent row has.
            orphan[size_t(db->table(table)->columnIndex("otherfk1"))] = Value::integer(424242);
            EXPECT_FALSE(db->insertRow(table, orphan, &err));
            EXPECT_NE(err.find("relationship Table2Table1"), std::string::npos) << err;
        }
        expectIndexesConsistent(*db, table);
        // Delete every third new row and one of the original ones.
        int64_t gone = 0;
        // Picks the first Text column; the inserted rows put their "Row k ..." marker there.
        const int textCol = [&] {
            for (size_t c = 0; c < t->columns.size(); ++c)
                if (db->table(table)->columns[c].type == ColType::Text)
                    return int(c);
            return -1;
        }();
        ASSERT_GE(textCol, 0);
        // std::stoi reads the number after "Row " and stops at the following space, so "Row 12
        // data_1" gives 12, which is a multiple of 3 and gets deleted.
        ASSERT_TRUE(db->deleteRows(table, [&](const std::vector<Value>& v) {
            const std::string& s = v[size_t(textCol)].text;
            return s.rfind("Row ", 0) == 0 && std::stoi(s.substr(4)) % 3 == 0;
        }, &gone, &err)) << err;
        // The multiples of 3 from 0 to 399 are 0, 3, … 399, which makes 134 rows.
        EXPECT_EQ(gone, 134);
        ASSERT_TRUE(db->commit(&err)) << err;
        expectIndexesConsistent(*db, table);
        db.reset();
        // Reopening checks the indexes as stored on disk, not only the in-memory state.
        auto again = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(again) << err;
        expectIndexesConsistent(*again, table);
        expectReadersAgree(path);
    }
}

// A unique index refuses a second equal key, and the refused insert changes nothing.
TEST(JetWrite, UniqueIndexRefusesDuplicate)
{
    std::string err;
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("cat.mdb"));
    // An empty spec gives a database with only its system tables.
    auto db = jet::Database::create(u8(path), {}, &err);
    ASSERT_TRUE(db) << err;
    ASSERT_TRUE(db->createTable({"One", {{"A", ColType::Long, 0, false, 0}}}, &err)) << err;
    ASSERT_TRUE(db->commit(&err)) << err;
    // The committed file is the reference that the refused call must leave untouched.
    const QByteArray before = fileBytes(path);
    // The catalog's (ParentId, Name) index is unique: a second table of the same name must fail.
    EXPECT_FALSE(db->createTable({"ONE", {{"A", ColType::Long, 0, false, 0}}}, &err));
    // A refused change leaves nothing pending and nothing written.
    EXPECT_FALSE(db->hasChanges());
    EXPECT_EQ(fileBytes(path), before);
    expectIndexesConsistent(*db, "MSysObjects");

    // Nulls: a unique index takes several rows with a Null key part; an index ignoring Nulls leaves them out.
    const jet::Table& rel = *db->table("MSysRelationships");
    // Every column except szObject is Null, so both inserts give the same key with Null parts.
    std::vector<Value> r(rel.columns.size());
    r[size_t(rel.columnIndex("szObject"))] = Value::str("Orders");
    ASSERT_TRUE(db->insertRow("MSysRelationships", r, &err)) << err;
    ASSERT_TRUE(db->insertRow("MSysRelationships", r, &err)) << err;
    expectIndexesConsistent(*db, "MSysRelationships");
    // These two checks rely on index 0 being the one that leaves all-Null keys out and index 1 the
    // one that keeps every row.
    EXPECT_EQ(jet::Database::Impl::readIndex(*db, rel, rel.realIndexes[0], nullptr).size(), 0u);
    EXPECT_EQ(jet::Database::Impl::readIndex(*db, rel, rel.realIndexes[1], nullptr).size(), 2u);
    const jet::Table& objs = *db->table("MSysObjects");
    std::vector<Value> o(objs.columns.size());
    // Both rows share ParentId and have a Null Name. The unique (ParentId, Name) index accepts the
    // second one because its key has a Null part.
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900001);
    o[size_t(objs.columnIndex("ParentId"))] = Value::integer(0x0F000001);
    ASSERT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900002);
    EXPECT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    // Only ParentId changes. Id 900002 is already taken, so Id's unique index refuses the row.
    o[size_t(objs.columnIndex("ParentId"))] = Value::integer(0x0F000002);
    EXPECT_FALSE(db->insertRow("MSysObjects", o, &err)) << "Id is unique and never Null here";
    // Text keys ignore letter case and trailing spaces, as Access does: "Apples " equals "APPLES".
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900003);
    o[size_t(objs.columnIndex("ParentId"))] = Value::integer(0x0F000003);
    // This row and the next share ParentId 0x0F000003. Only their Name values decide whether the
    // unique index takes the second one.
    o[size_t(objs.columnIndex("Name"))] = Value::str("APPLES");
    ASSERT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900004);
    o[size_t(objs.columnIndex("Name"))] = Value::str("Apples ");
    EXPECT_FALSE(db->insertRow("MSysObjects", o, &err));
    o[size_t(objs.columnIndex("Name"))] = Value::str("\xC3\x84pples"); // Äpples differs by its accent
    EXPECT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    expectIndexesConsistent(*db, "MSysObjects");
}

// Deleting every row gives the pages back, and new rows reuse them: the file does not grow day after day.
TEST(JetWrite, DeletedPagesAreReused)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("reuse.mdb"));
    std::string err;
    // The entry template provides SALE_PROD.
    auto db = jet::Database::create(u8(path), jet::entryTemplate(), &err);
    ASSERT_TRUE(db) << err;
    const jet::Table& t = *db->table("SALE_PROD");
    // Each of the 2000 rows sets only columns 0, 1 and 3, and everything is committed at the end.
    // An ASSERT failing inside the lambda leaves only the lambda.
    auto fill = [&] {
        for (int k = 0; k < 2000; ++k) {
            std::vector<Value> row(t.columns.size());
            row[0] = Value::str("W01");
            row[1] = Value::integer(k);
            row[3] = Value::str("PRODUCT-" + std::to_string(k));
            ASSERT_TRUE(db->insertRow("SALE_PROD", row, &err)) << err;
        }
        ASSERT_TRUE(db->commit(&err)) << err;
    };
    fill();
    // The page count after the first fill is the size the file must keep after every later
    // delete-and-refill cycle.
    const uint32_t pagesAfterFirstDay = db->pageCount();
    for (int day = 0; day < 3; ++day) {
        int64_t n = 0;
        // An empty predicate deletes every row, as the count of 2000 confirms.
        ASSERT_TRUE(db->deleteRows("SALE_PROD", {}, &n, &err)) << err;
        EXPECT_EQ(n, 2000);
        EXPECT_EQ(db->table("SALE_PROD")->rowCount, 0u);
        fill();
    }
    EXPECT_EQ(db->pageCount(), pagesAfterFirstDay);
    expectReadersAgree(path);

    // Memo pieces (one long-value row, and chains of several) go with their rows, and their pages are reused.
    ASSERT_TRUE(db->createTable({"Notes", {{"ID", ColType::Long, 0, false, 0}, {"M", ColType::Memo, 0, false, 0}}},
                                &err)) << err;
    // Even k gives a 9000-character memo and odd k a 3000-character one. The letter depends on k +
    // day, so each day writes different contents of the same sizes.
    auto notes = [&](int day) {
        for (int k = 0; k < 60; ++k) {
            const std::string memo(k % 2 ? 3000 : 9000, char('a' + (k + day) % 26));
            ASSERT_TRUE(db->insertRow("Notes", {Value::integer(k), Value::str(memo)}, &err)) << err;
        }
        ASSERT_TRUE(db->commit(&err)) << err;
    };
    notes(0);
    const uint32_t pagesWithNotes = db->pageCount();
    for (int day = 1; day < 4; ++day) {
        int64_t n = 0;
        ASSERT_TRUE(db->deleteRows("Notes", {}, &n, &err)) << err;
        EXPECT_EQ(n, 60);
        notes(day);
    }
    // After three delete-and-refill cycles the file must not have grown, so long-value pages are
    // being freed and taken again.
    EXPECT_EQ(db->pageCount(), pagesWithNotes);
    expectReadersAgree(path);
}

// Enough rows that the table's page map must switch from the inline form to bitmap pages.
TEST(JetWrite, LargeTableStillReadable)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("large.mdb"));
    std::string err;
    auto db = jet::Database::create(u8(path), jet::entryTemplate(), &err);
    ASSERT_TRUE(db) << err;
    const jet::Table& t = *db->table("SALE_PROD");
    const std::string pad(40, 'p');
    for (int k = 0; k < 25000; ++k) {
        std::vector<Value> row(t.columns.size());
        row[0] = Value::str("W01");
        row[1] = Value::integer(k);
        row[2] = Value::integer(k % 10);
        // Each text is the 40-character pad plus k, so the rows are wide and 25000 of them need
        // more than 600 pages.
        row[3] = Value::str(pad + std::to_string(k));
        row[6] = Value::currency(k * 10000LL);
        ASSERT_TRUE(db->insertRow("SALE_PROD", row, &err)) << err;
    }
    ASSERT_TRUE(db->commit(&err)) << err;
    EXPECT_GT(db->pageCount(), 600u);
    // The database is closed before mdb-count reads the file.
    db.reset();
    const RunResult count = runProgram(QStringLiteral("mdb-count"), {path, QStringLiteral("SALE_PROD")});
    EXPECT_EQ(QString::fromUtf8(count.out).trimmed(), QStringLiteral("25000"));
    // The mdb-reader check runs only when a reader directory is configured. Its JSON must report
    // 25000 both as rowCount and as the length of rows.
    if (!readerDir().isEmpty()) {
        QString why;
        const QJsonObject all = mdbReaderDump(readerDir(), path, &why);
        EXPECT_EQ(all.value(QStringLiteral("SALE_PROD")).toObject().value(QStringLiteral("rowCount")).toInt(), 25000)
            << u8(why);
        EXPECT_EQ(all.value(QStringLiteral("SALE_PROD")).toObject().value(QStringLiteral("rows")).toArray().size(),
                  25000);
    }
}

// The two templates: the tables and columns the record writers fill, RNo numbered by the database.
TEST(JetWrite, TemplatesHoldTheUploadTables)
{
    QTemporaryDir tmp;
    struct Case {
        std::vector<jet::TableSpec> tableDef;
        QString file;
        std::map<std::string, std::vector<std::string>> mustHave;
    };
    const std::vector<Case> cases = {
        {jet::entryTemplate(), QStringLiteral("Entry.MDB"),
         {{"SALE_MASTER", {"STORE_NO", "MACH_NO", "SN", "D_DATE", "TAX", "MEMBER_NO", "UNITE_NO", "SALE_FLAG"}},
          {"PAY", {"MACH_NO", "SN", "SEQ_NO", "MEDIA_MONEY", "MEDIA_NO", "CARD_NO", "CARD_KIND", "MEMBER_ID"}},
          {"INV", {"MACH_NO", "SN", "SEQ_NO", "INV_RAIL", "INV_ID", "VOIDFLAG"}},
          {"SALE_PROD", {"PROD_NO", "PROD_BARCODE", "SALE_PRICE", "PROD_DISC_M", "QTY", "WEIGHT_CD", "WEIGHT"}}}},
        {jet::rq3ProtoTemplate(), QStringLiteral("RQ3Proto.MDB"),
         {{"OCheck", {"RNo", "OPDate", "CheckNo", "PayAmt4", "CustCount04", "Remark", "FileDate", "UpdDate"}},
          {"OrderH", {"RNo", "OrderPID", "TblNo", "CustTotal", "StoreID", "FileDate"}},
          {"OrderI", {"RNo", "ItemName", "Qty", "RefCheckNo", "KSMark", "UpdDate", "FileDate"}},
          {"INVOICE", {"RNo", "InvMonth", "InvDate", "SCharge", "CardType", "FileDate"}},
          {"OSHIFT", {"RNo", "U_CashAmt", "InvDelAmt", "SaveAnt", "TAX", "StoreID", "FileDate"}}}},
    };
    for (const auto& c : cases) {
        const QString path = tmp.filePath(c.file);
        std::string err;
        auto db = jet::Database::create(u8(path), c.tableDef, &err);
        ASSERT_TRUE(db) << err;
        // The table count must match the list, so a template holds no tables beyond the ones
        // named.
        EXPECT_EQ(db->tableNames().size(), c.mustHave.size());
        for (const auto& [table, cols] : c.mustHave) {
            const jet::Table* t = db->table(table);
            ASSERT_TRUE(t) << table;
            for (const auto& col : cols)
                EXPECT_GE(t->columnIndex(col), 0) << table << "." << col;
            // Text columns take empty text also under the Jet engine (AllowZeroLength), read by mdbtools.
            int textCols = 0;
            for (const auto& col : t->columns)
                textCols += col.type == ColType::Text ? 1 : 0;
            const RunResult props = runProgram(QStringLiteral("mdb-prop"), {path, QString::fromStdString(table)});
            EXPECT_EQ(QString::fromUtf8(props.out).count(QStringLiteral("AllowZeroLength: yes")), textCols) << table;
            // Only tables that have an RNo column must have it numbered by the engine.
            const int rno = t->columnIndex("RNo");
            if (rno >= 0) {
                EXPECT_TRUE(t->columns[size_t(rno)].isAutoNumber()) << table;
            }
        }
        expectReadersAgree(path);
    }
    // The build puts both templates beside the program.
    for (const char* f : {"Entry.MDB", "RQ3Proto.MDB"}) {
        std::string err;
        EXPECT_TRUE(jet::Database::open(u8(binDir() + u'/' + QString::fromLatin1(f)), &err, true)) << f << ": " << err;
    }
}

// A full disk at any point of a commit, or a crash in the middle of one, leaves the previous valid file.
TEST(JetWrite, FailedOrInterruptedCommitKeepsPreviousFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("safe.mdb"));
    std::string err;
    // The template is created and closed right away, so original holds the committed empty file.
    auto db = jet::Database::create(u8(path), jet::rq3ProtoTemplate(), &err);
    ASSERT_TRUE(db) << err;
    db.reset();
    const QByteArray original = fileBytes(path);
    // 300 OCheck rows, with only column 5 filled in each.
    auto addRows = [&](jet::Database& d) {
        for (int k = 0; k < 300; ++k) {
            std::vector<Value> row(d.table("OCheck")->columns.size());
            row[5] = Value::str("CHK" + std::to_string(k));
            ASSERT_TRUE(d.insertRow("OCheck", row, &err)) << err;
        }
    };
    for (long long failAfter : {0LL, 100LL, 4096LL * 3, 4096LL * 10 + 7, 4096LL * 20, 4096LL * 40}) {
        SCOPED_TRACE(failAfter);
        auto d = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(d) << err;
        addRows(*d);
        // The fault is reset to -1 straight after the commit, so no other write in this test runs
        // into it.
        jet::setWriteFaultForTesting(failAfter);
        const bool ok = d->commit(&err);
        jet::setWriteFaultForTesting(-1);
        if (ok)
            continue; // the fault came after the last write
        // A failed commit leaves no .orlune-new file behind, keeps the file byte for byte, and
        // reloads memory so the 300 added rows are gone.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".orlune-new")));
        EXPECT_EQ(fileBytes(path), original);
        EXPECT_EQ(engineRows(*d, "OCheck").size(), 0u) << "memory reloaded from the file";
    }
    // A crash half-way through writing the new file: the file itself was never touched, and the next commit
    // replaces the half-written leftover. A journal file of any kind beside it is not applied.
    {
        // now is the reference the crash must preserve; the stray file beside it has no valid
        // content.
        const QByteArray now = fileBytes(path);
        QFile stray(path + QStringLiteral("-journal"));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write(QByteArray(5000, 'j'));
        stray.close();
        auto d = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(d) << err;
        addRows(*d);
        jet::setCrashAfterJournalForTesting(true);
        EXPECT_FALSE(d->commit(&err));
        // After the simulated crash the database is dropped. The original file is still unchanged,
        // and the half-written .orlune-new is left on disk.
        d.reset();
        EXPECT_EQ(fileBytes(path), now);
        ASSERT_TRUE(QFile::exists(path + QStringLiteral(".orlune-new")));
        // Opening again neither applies the leftover nor the stray journal: the file bytes stay
        // the same.
        auto back = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(fileBytes(path), now);
        addRows(*back);
        ASSERT_TRUE(back->commit(&err)) << err;
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".orlune-new")));
        // Exactly 300 rows means neither the crashed commit nor any fault case in the loop above
        // left rows in the file.
        EXPECT_EQ(engineRows(*back, "OCheck").size(), 300u);
    }
    expectReadersAgree(path);
}

// Values that do not fit their column are refused with the column's name, and nothing is written; exact types
// (whole numbers, Currency, Decimal) are rounded the one way Access rounds: halves to the even neighbour.
TEST(JetWrite, ValuesAreCheckedAndRoundedAsAccessDoes)
{
    QTemporaryDir tmp;
    std::string err;
    auto layout = mixedSpec();
    // G and X become columns 12 and 13 of Mixed.
    layout[0].columns.push_back({"G", ColType::Guid, 0, false, 0});
    layout[0].columns.push_back({"X", ColType::Binary, 20, false, 0});
    const QString path = tmp.filePath(QStringLiteral("fit.mdb"));
    auto db = jet::Database::create(u8(path), layout, &err);
    ASSERT_TRUE(db) << err;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Refused {
        const char* col;
        Value v;
        const char* reason;
    };
    // Each case fills one column and leaves the rest Null. For example, 51 characters exceed T's
    // 50; 256 exceeds Byte's 255; 40000 exceeds Int's 32767; "2147483648" is one past Long's
    // maximum; 2024-02-30 and 2023-02-29 are not real days; and precision 18 with scale 4 leaves
    // 14 integer digits, so 15 are refused. The GUID cases lack a closing brace or the braces and
    // dashes.
    const std::vector<Refused> refused = {
        {"T", Value::str(std::string(51, 'a')), "longer than column"},
        {"B", Value::integer(256), "out of range"},
        {"I", Value::integer(40000), "out of range"},
        {"L", Value::str("2147483648"), "out of range"},
        {"L", Value::str("abc"), "not a number"},
        {"L", Value::str("0x10"), "not a number"},
        {"L", Value::str("1,5"), "not a number"},
        {"D", Value::str("nan"), "not a number"},
        {"C", Value::str("inf"), "not a number"},
        {"C", Value::str("1e300"), "out of range"},
        {"F", Value::real(inf), "out of range"},
        {"F", Value::real(nan), "not a finite number"},
        {"F", Value::real(1e39), "out of range for Single"},
        {"D", Value::real(-inf), "out of range"},
        {"D", Value::str("1e400"), "out of range"},
        {"DT", Value::str("2024-02-30"), "not a date"},
        {"DT", Value::str("2023-02-29 10:00:00"), "not a date"},
        {"DT", Value::str("yesterday"), "not a date"},
        {"DT", Value::dateTime(1e9), "not a date between"},
        {"DT", Value::dateTime(nan), "not a date between"},
        {"N", Value::decimal("123456789012345"), "more digits than the column holds (precision 18, scale 4)"},
        {"N", Value::decimal("99999999999999.99995"), "more digits"},
        {"N", Value::decimal("1e5x"), "not a number"},
        {"G", Value::str("{6F9619FF-8B86-D011-B42D-00C04FC964FF"), "not a GUID"},
        {"G", Value::str("6F9619FF8B86D011B42D00C04FC964FF"), "not a GUID"},
    };
    const jet::Table& t = *db->table("Mixed");
    for (const auto& c : refused) {
        std::vector<Value> row(t.columns.size());
        const int ci = t.columnIndex(c.col);
        ASSERT_GE(ci, 0);
        row[size_t(ci)] = c.v;
        EXPECT_FALSE(db->insertRow("Mixed", row, &err)) << c.col << " " << c.v.toString();
        // The error must give both the reason and the column's name.
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.col << ": " << err;
        EXPECT_NE(err.find(std::string(c.col)), std::string::npos) << "the column is named: " << err;
    }
    // No refused insert may have added a row.
    EXPECT_EQ(db->table("Mixed")->rowCount, 0u);
    EXPECT_FALSE(db->createTable({"Bad-Name", {{"A", ColType::Long, 0, false, 0}}}, &err));

    struct Stored {
        const char* col;
        Value v;
        const char* expected; ///< as read back
    };
    // Halves round to the even neighbour: 0.00005 becomes 0.0000, 0.00015 becomes 0.0002 and
    // -2.00025 becomes -2.0002. For Long, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, and Byte
    // 254.5 gives 254. The double 0.1 is rounded to four places as 0.1000, and " 1.25 " has its
    // spaces trimmed.
    const std::vector<Stored> stored = {
        {"C", Value::str("0.000049"), "0.0000"},
        {"N", Value::str("0.000049"), "0.0000"},
        {"C", Value::str("0.00005"), "0.0000"},
        {"N", Value::str("0.00005"), "0.0000"},
        {"C", Value::str("0.00015"), "0.0002"},
        {"N", Value::str("0.00015"), "0.0002"},
        {"C", Value::str("-2.00025"), "-2.0002"},
        {"N", Value::str("-2.00025"), "-2.0002"},
        {"C", Value::real(0.1), "0.1000"},
        {"C", Value::str("922337203685477.5807"), "922337203685477.5807"},
        {"N", Value::str("99999999999999.9999"), "99999999999999.9999"},
        {"L", Value::str("2.5"), "2"},
        {"L", Value::str("3.5"), "4"},
        {"L", Value::str("-2.5"), "-2"},
        {"I", Value::str("1e3"), "1000"},
        {"B", Value::real(254.5), "254"},
        {"D", Value::str(" 1.25 "), "1.25"},
        {"F", Value::str("1.5e3"), "1500"},
        {"DT", Value::str("2024-02-29 23:59:59"), "2024-02-29 23:59:59"},
        {"G", Value::str("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"X", Value::binary(""), ""},
    };
    for (const auto& c : stored) {
        std::vector<Value> row(t.columns.size());
        row[size_t(t.columnIndex(c.col))] = c.v;
        ASSERT_TRUE(db->insertRow("Mixed", row, &err)) << c.col << " " << c.v.toString() << ": " << err;
    }
    ASSERT_TRUE(db->commit(&err)) << err;
    // readRows returns the rows in insertion order, so k pairs each row with its case. The final
    // count check proves that every row was visited.
    size_t k = 0;
    ASSERT_TRUE(db->readRows(*db->table("Mixed"), [&](const std::vector<Value>& row) {
        const Stored& c = stored[k++];
        const Value& v = row[size_t(t.columnIndex(c.col))];
        EXPECT_FALSE(v.isNull()) << c.col << " " << c.expected;
        EXPECT_EQ(v.toString(), c.expected) << c.col;
        return true;
    }, &err)) << err;
    EXPECT_EQ(k, stored.size());
    expectReadersAgree(path);
}

// Every table of every sample file takes a new row and gives it up again; indexes stay consistent and both
// readers still read the whole file.
TEST(JetWrite, InsertAndDeleteInEverySampleTable)
{
    ORL_REQUIRE_SAMPLE_FILES();
    QTemporaryDir tmp;
    int tablesWritten = 0;
    // Every .mdb fixture, in name order, so failures repeat the same way.
    for (const QString& f : QDir(fixtureDir()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(u8(f));
        const QString path = tmp.filePath(f);
        ASSERT_TRUE(QFile::copy(fixtureDir() + u'/' + f, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        std::string err;
        auto db = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(db) << err;
        for (const auto& name : db->tableNames()) {
            SCOPED_TRACE(name);
            // t is a copy, so t.rowCount and t.columns keep their state from before the insert
            // while the database's own table changes.
            const jet::Table t = *db->table(name);
            std::vector<Value> row(t.columns.size());
            for (size_t c = 0; c < t.columns.size(); ++c) {
                const auto& col = t.columns[c];
                switch (col.type) {
                // The text is shortened to fit narrow columns: 13 characters, then "Yy", then "Y"
                // for columns shorter than 4.
                case ColType::Text: row[c] = Value::str(col.length >= 26 ? "Yy New Row 77" : col.length >= 4 ? "Yy" : "Y"); break;
                case ColType::Memo: row[c] = Value::str("memo of the new row"); break;
                case ColType::Byte: row[c] = Value::integer(77); break;
                case ColType::Int: row[c] = Value::integer(7777); break;
                case ColType::Long:
                    // AutoNumber columns and enforced foreign keys stay Null. A made-up key value
                    // would have no parent row.
                    row[c] = col.isAutoNumber() || col.name.rfind("otherfk", 0) == 0 ? Value::null()
                                                                                      : Value::integer(777777);
                    break;
                case ColType::Money: row[c] = Value::currency(77770000); break;
                case ColType::Float:
                case ColType::Double: row[c] = Value::real(77.5); break;
                case ColType::DateTime: row[c] = Value::dateTime(ole(2031, 7, 7, 7, 7, 7)); break;
                case ColType::Bool: row[c] = Value::boolean(true); break;
                case ColType::Numeric: row[c] = Value::decimal("77"); break;
                // Other column types stay Null.
                default: break;
                }
            }
            const uint32_t before = t.rowCount;
            if (!db->insertRow(name, row, &err)) {
                // Only keys this engine cannot form may refuse the row (reported, never half-written).
                EXPECT_NE(err.find("index"), std::string::npos) << "insert refused: " << err;
                EXPECT_EQ(db->table(name)->rowCount, before);
                continue;
            }
            ASSERT_TRUE(db->commit(&err)) << err;
            EXPECT_EQ(db->table(name)->rowCount, before + 1);
            expectIndexesConsistent(*db, name);
            int64_t gone = 0;
            // A row matches when any column reads back as one of the inserted marker values, so
            // any existing row that holds one of them is deleted too. That is why at least one
            // deletion is expected, not exactly one.
            const auto marker = [&](const std::vector<Value>& v) {
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    const std::string s = v[c].toString();
                    if (s == "2031-07-07 07:07:07" || s == "777777" || s == "Yy New Row 77" || s == "memo of the new row")
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(db->deleteRows(name, marker, &gone, &err)) << err;
            EXPECT_GE(gone, 1);
            // The row is inserted again so that the file read by the outside readers still
            // contains a written row.
            ASSERT_TRUE(db->insertRow(name, row, &err)) << err; // and once more, to keep
            ASSERT_TRUE(db->commit(&err)) << err;
            expectIndexesConsistent(*db, name);
            ++tablesWritten;
        }
        db.reset();
        expectReadersAgree(path);
    }
    // The sample set must offer at least 8 tables that accept the row.
    EXPECT_GE(tablesWritten, 8);
}

// Relationships with referential integrity: a child row needs its parent; deleting a parent deletes its children
// when the relationship cascades and is refused otherwise; a relationship that is not enforced changes nothing.
TEST(JetWrite, EnforcedRelationships)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("rel.mdb"));
    std::string err;
    auto db = jet::Database::create(u8(path),
                                    {{"Orders", {{"ID", ColType::Long, 0, false, 0}, {"Name", ColType::Text, 20, false, 0}}},
                                     {"Lines", {{"OrderID", ColType::Long, 0, false, 0}, {"Qty", ColType::Long, 0, false, 0}}}},
                                    &err);
    ASSERT_TRUE(db) << err;
    // Replaces every relationship with the single row Lines.OrderID → Orders.ID, stores flags in
    // grbit, and commits so that later checks run against it.
    auto relate = [&](int64_t flags) {
        int64_t n = 0;
        ASSERT_TRUE(db->deleteRows("MSysRelationships", {}, &n, &err)) << err;
        const jet::Table& r = *db->table("MSysRelationships");
        std::vector<Value> row(r.columns.size());
        row[size_t(r.columnIndex("szRelationship"))] = Value::str("OrdersLines");
        row[size_t(r.columnIndex("szObject"))] = Value::str("Lines");
        row[size_t(r.columnIndex("szColumn"))] = Value::str("OrderID");
        row[size_t(r.columnIndex("szReferencedObject"))] = Value::str("Orders");
        row[size_t(r.columnIndex("szReferencedColumn"))] = Value::str("ID");
        row[size_t(r.columnIndex("grbit"))] = Value::integer(flags);
        row[size_t(r.columnIndex("ccolumn"))] = Value::integer(1);
        row[size_t(r.columnIndex("icolumn"))] = Value::integer(0);
        ASSERT_TRUE(db->insertRow("MSysRelationships", row, &err)) << err;
        ASSERT_TRUE(db->commit(&err)) << err;
    };
    // An order of 0 gives a Null OrderID, a child with no parent key.
    auto line = [](int64_t order) {
        return std::vector<Value>{order ? Value::integer(order) : Value::null(), Value::integer(1)};
    };
    auto count = [&](const std::string& t) { return engineRows(*db, t).size(); };

    relate(0); // enforced, no cascade
    EXPECT_FALSE(db->insertRow("Lines", line(5), &err));
    EXPECT_NE(err.find("no row in Orders has OrderID = 5 (relationship OrdersLines"), std::string::npos) << err;
    ASSERT_TRUE(db->insertRow("Orders", {Value::integer(5), Value::str("five")}, &err)) << err;
    ASSERT_TRUE(db->insertRow("Lines", line(5), &err)) << err;
    ASSERT_TRUE(db->insertRow("Lines", line(5), &err)) << err;
    ASSERT_TRUE(db->insertRow("Lines", line(0), &err)) << "a row without a parent key is allowed: " << err;
    ASSERT_TRUE(db->commit(&err)) << err;
    int64_t n = 0;
    // Order 5 still has two lines, so deleting it without cascading is refused and Orders keeps
    // its row.
    EXPECT_FALSE(db->deleteRows("Orders", {}, &n, &err));
    EXPECT_NE(err.find("rows of Lines refer to the rows to delete from Orders"), std::string::npos) << err;
    EXPECT_EQ(count("Orders"), 1u);

    relate(0x1000); // cascading deletes
    // Only the Orders row is counted in n. Its two lines go with it, which leaves the Null-key
    // line as the only row in Lines.
    ASSERT_TRUE(db->deleteRows("Orders", {}, &n, &err)) << err;
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(db->commit(&err)) << err;
    EXPECT_EQ(count("Lines"), 1u) << "only the row without a parent key is left";

    relate(0x2); // not enforced
    // Order 9 does not exist, yet the insert succeeds once the relationship is no longer enforced.
    EXPECT_TRUE(db->insertRow("Lines", line(9), &err)) << err;
    ASSERT_TRUE(db->commit(&err)) << err;
    expectReadersAgree(path);
}
