// Writing Access files: what this engine writes must read back the same with mdbtools and mdb-reader.
#include "JetTestSupport.h"
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

using namespace orl;
using namespace orl::test;
using jet::ColType;
using jet::Value;

namespace {

QByteArray fileBytes(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// mdb-reader's folder, installed once per test run; empty when it cannot be had (message printed once).
QString readerDir()
{
    static QString dir, why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        dir = mdbReaderDir(&why);
        if (dir.isEmpty())
            std::cerr << "NOTE: " << u8(why) << std::endl;
    }
    return dir;
}

/// Checks that mdbtools and mdb-reader both read every user table of the file exactly as this engine does.
void expectReadersAgree(const QString& file)
{
    SCOPED_TRACE(u8(file));
    std::string err;
    auto db = jet::Database::open(u8(file), &err, true);
    ASSERT_TRUE(db) << err;
    QJsonObject reader;
    if (!readerDir().isEmpty()) {
        QString why;
        reader = mdbReaderDump(readerDir(), file, &why);
        ASSERT_TRUE(why.isEmpty()) << u8(why);
        EXPECT_EQ(size_t(reader.size()), db->tableNames().size());
    }
    ASSERT_TRUE(haveMdbTools()) << "mdbtools is needed for this check";
    const RunResult listed = runProgram(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(size_t(QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts).size()), db->tableNames().size());
    for (const auto& name : db->tableNames()) {
        SCOPED_TRACE(name);
        const jet::Table& t = *db->table(name);
        const auto rows = engineRows(*db, name);
        EXPECT_EQ(rows.size(), t.rowCount) << "row count in the table definition";
        // mdbtools
        const auto csv = mdbExport(file, QString::fromStdString(name));
        ASSERT_EQ(csv.size(), rows.size() + 1) << "mdb-export row count";
        std::vector<bool> used(csv.size(), false);
        for (size_t r = 0; r < rows.size(); ++r) {
            bool found = false;
            QString why;
            size_t best = 0;
            for (size_t k = 1; k < csv.size() && !found; ++k) {
                if (used[k])
                    continue;
                size_t same = 0;
                QString w;
                for (size_t c = 0; c < t.columns.size(); ++c)
                    same += sameAsMdbTools(t.columns[c], rows[r][c], csv[k][c], &w) ? 1 : 0;
                if (same == t.columns.size())
                    used[k] = found = true;
                else if (same >= best)
                    best = same, why = w;
            }
            EXPECT_TRUE(found) << "mdbtools lacks row " << r << ": " << u8(why);
        }
        if (readerDir().isEmpty())
            continue;
        // mdb-reader
        const QJsonObject jt = reader.value(QString::fromStdString(name)).toObject();
        ASSERT_FALSE(jt.isEmpty()) << "mdb-reader does not list the table";
        EXPECT_EQ(jt.value(QStringLiteral("rowCount")).toInt(), int(rows.size()));
        const QJsonArray cols = jt.value(QStringLiteral("columns")).toArray();
        ASSERT_EQ(size_t(cols.size()), t.columns.size());
        for (size_t c = 0; c < t.columns.size(); ++c) {
            EXPECT_EQ(cols[qsizetype(c)].toObject().value(QStringLiteral("name")).toString(),
                      QString::fromStdString(t.columns[c].name));
            EXPECT_EQ(cols[qsizetype(c)].toObject().value(QStringLiteral("auto")).toBool(), t.columns[c].isAutoNumber());
        }
        const QJsonArray jrows = jt.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(size_t(jrows.size()), rows.size());
        std::vector<bool> usedJ(rows.size(), false);
        for (size_t r = 0; r < rows.size(); ++r) {
            bool found = false;
            QString why;
            size_t bestJ = 0;
            for (size_t k = 0; k < rows.size() && !found; ++k) {
                if (usedJ[k])
                    continue;
                const QJsonArray jr = jrows[qsizetype(k)].toArray();
                size_t same = 0;
                QString w;
                for (size_t c = 0; c < t.columns.size(); ++c)
                    same += sameAsMdbReader(t.columns[c], rows[r][c], jr[qsizetype(c)], &w) ? 1 : 0;
                if (same == t.columns.size())
                    usedJ[k] = found = true;
                else if (same >= bestJ)
                    bestJ = same, why = w;
            }
            EXPECT_TRUE(found) << "mdb-reader lacks row " << r << ": " << u8(why);
        }
    }
}

/// Every index entry points to a live row with that key, and every row has its entry, in sorted order.
void expectIndexesConsistent(jet::Database& db, const std::string& table)
{
    const jet::Table& t = *db.table(table);
    std::vector<std::pair<uint32_t, std::vector<Value>>> live; // row pointer, values
    jet::Database::Impl::forEachRow(db, t, [&](uint32_t pg, int row, const uint8_t* r, size_t n) {
        live.push_back({(pg << 8) | uint32_t(row), jet::Database::Impl::decodeRow(db, t, r, n)});
        return true;
    });
    for (const auto& ri : t.realIndexes) {
        const auto entries = jet::Database::Impl::readIndex(db, t, ri, nullptr);
        size_t expected = live.size();
        if (ri.flags & 0x02) { // rows whose key is all Null are left out
            for (const auto& l : live) {
                bool all = true;
                for (const auto& [colNum, asc] : ri.columns)
                    for (size_t i = 0; i < t.columns.size(); ++i)
                        if (t.columns[i].number == colNum && !l.second[i].isNull())
                            all = false;
                expected -= all ? 1 : 0;
            }
        }
        ASSERT_EQ(entries.size(), expected) << "index " << ri.number << " of " << table;
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_FALSE(entries[i] < entries[i - 1]) << "index " << ri.number << " out of order at " << i;
        for (const auto& e : entries) {
            const uint32_t ptr = (e.page << 8) | e.row;
            auto it = std::find_if(live.begin(), live.end(), [&](const auto& l) { return l.first == ptr; });
            ASSERT_NE(it, live.end()) << "index entry points to no live row";
            try {
                EXPECT_EQ(e.key, jet::Database::Impl::indexKey(t, ri, it->second));
            } catch (const jet::JetError&) {
                // A key of a character this engine has no sort code for: written by Access, kept as it was.
            }
        }
    }
}

double ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return jet::toOleDate(y, mo, d, h, mi, s); }

std::vector<jet::TableSpec> mixedSpec()
{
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
    const std::string longMemo = std::string(300, 'x') + "尾";
    std::string chainMemo;
    for (int k = 0; k < 2500; ++k)
        chainMemo += "測試";
    std::vector<std::vector<Value>> rows = {
        mixedRow("中文測試 ABC", "短備註", 255, -32768, 2147483647, 9223372036854775807LL, 1.5f, -1.25e300,
                 ole(1850, 6, 15), true, "-12345678901234.5678"),
        mixedRow("", longMemo, 0, 32767, -2147483647 - 1, -9223372036854775807LL - 1, -0.0f, 4.9e-324,
                 ole(2050, 12, 31, 23, 59, 59), false, "0.0001"),
        mixedRow("Ünïcödé ÿ", chainMemo, 7, 0, 0, -1, 3.25f, 0, ole(1899, 12, 30), true, "99999999999999.9999"),
        mixedRow("to delete", "x", 1, 1, 424242, 0, 0, 0, ole(2024, 1, 31, 13, 5), false, "1"),
        mixedRow("to delete too", "y", 1, 1, 424242, 0, 0, 0, ole(2000, 2, 29), false, "2"),
    };
    std::vector<Value> nulls(12);
    nulls[10] = Value::boolean(false);
    rows.push_back(nulls);
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(db->insertRow("Mixed", rows[r], &err)) << err;
        EXPECT_EQ(db->lastIdentity(), int64_t(r + 1));
    }
    int64_t deleted = 0;
    const int lcol = db->table("Mixed")->columnIndex("L");
    ASSERT_TRUE(db->deleteRows("Mixed", [&](const std::vector<Value>& v) { return v[size_t(lcol)].i == 424242; },
                               &deleted, &err)) << err;
    EXPECT_EQ(deleted, 2);
    ASSERT_TRUE(db->commit(&err)) << err;
    db.reset();

    auto again = jet::Database::open(u8(path), &err);
    ASSERT_TRUE(again) << err;
    const auto back = engineRows(*again, "Mixed");
    ASSERT_EQ(back.size(), 4u);
    const size_t keep[] = {0, 1, 2, 5};
    for (size_t r = 0; r < 4; ++r) {
        const auto& want = rows[keep[r]];
        EXPECT_EQ(back[r][0].i, int64_t(keep[r] + 1)) << "AutoNumber";
        for (size_t c = 1; c < want.size(); ++c) {
            if (want[c].isNull()) {
                EXPECT_TRUE(back[r][c].isNull()) << "row " << r << " col " << c;
                continue;
            }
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
    if (fixtureDir().isEmpty())
        ORL_MISSING("shared sample folder " << u8(sharedDir()) << "/fixtures/mdb is absent");
    QTemporaryDir tmp;
    for (const char* name : {"indexTestV2000.mdb", "compIndexTestV2000.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = tmp.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(fixtureDir() + u'/' + QString::fromLatin1(name), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        std::string err;
        auto db = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(db) << err;
        const std::string table = "Table1";
        const jet::Table* t = db->table(table);
        ASSERT_TRUE(t);
        ASSERT_FALSE(t->realIndexes.empty());
        const uint32_t before = t->rowCount;
        int inserted = 0;
        for (int k = 0; k < 400; ++k) {
            std::vector<Value> row(t->columns.size());
            for (size_t c = 0; c < t->columns.size(); ++c) {
                const auto& col = t->columns[c];
                if (col.type == ColType::Long || col.type == ColType::Int || col.type == ColType::Byte)
                    row[c] = Value::integer(col.isAutoNumber() ? 0 : 1000 + k);
                else if (col.type == ColType::Text)
                    row[c] = Value::str("Row " + std::to_string(k) + " data_" + std::to_string(k % 7));
                if (col.isAutoNumber())
                    row[c] = Value::null();
            }
            if (db->insertRow(table, row, &err))
                ++inserted;
            else
                FAIL() << err;
        }
        EXPECT_EQ(db->table(table)->rowCount, before + uint32_t(inserted));
        ASSERT_TRUE(db->commit(&err)) << err;
        expectIndexesConsistent(*db, table);
        // Delete every third new row and one of the original ones.
        int64_t gone = 0;
        const int textCol = [&] {
            for (size_t c = 0; c < t->columns.size(); ++c)
                if (db->table(table)->columns[c].type == ColType::Text)
                    return int(c);
            return -1;
        }();
        ASSERT_GE(textCol, 0);
        ASSERT_TRUE(db->deleteRows(table, [&](const std::vector<Value>& v) {
            const std::string& s = v[size_t(textCol)].text;
            return s.rfind("Row ", 0) == 0 && std::stoi(s.substr(4)) % 3 == 0;
        }, &gone, &err)) << err;
        EXPECT_EQ(gone, 134);
        ASSERT_TRUE(db->commit(&err)) << err;
        expectIndexesConsistent(*db, table);
        db.reset();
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
    auto db = jet::Database::create(u8(path), {}, &err);
    ASSERT_TRUE(db) << err;
    ASSERT_TRUE(db->createTable({"One", {{"A", ColType::Long, 0, false, 0}}}, &err)) << err;
    ASSERT_TRUE(db->commit(&err)) << err;
    const QByteArray before = fileBytes(path);
    // The catalog's (ParentId, Name) index is unique: a second table of the same name must fail.
    EXPECT_FALSE(db->createTable({"ONE", {{"A", ColType::Long, 0, false, 0}}}, &err));
    EXPECT_FALSE(db->hasChanges());
    EXPECT_EQ(fileBytes(path), before);
    expectIndexesConsistent(*db, "MSysObjects");

    // Nulls: a unique index takes several rows with a Null key part; an index ignoring Nulls leaves them out.
    const jet::Table& rel = *db->table("MSysRelationships");
    std::vector<Value> r(rel.columns.size());
    r[size_t(rel.columnIndex("szObject"))] = Value::str("Orders");
    ASSERT_TRUE(db->insertRow("MSysRelationships", r, &err)) << err;
    ASSERT_TRUE(db->insertRow("MSysRelationships", r, &err)) << err;
    expectIndexesConsistent(*db, "MSysRelationships");
    EXPECT_EQ(jet::Database::Impl::readIndex(*db, rel, rel.realIndexes[0], nullptr).size(), 0u);
    EXPECT_EQ(jet::Database::Impl::readIndex(*db, rel, rel.realIndexes[1], nullptr).size(), 2u);
    const jet::Table& objs = *db->table("MSysObjects");
    std::vector<Value> o(objs.columns.size());
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900001);
    o[size_t(objs.columnIndex("ParentId"))] = Value::integer(0x0F000001);
    ASSERT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    o[size_t(objs.columnIndex("Id"))] = Value::integer(900002);
    EXPECT_TRUE(db->insertRow("MSysObjects", o, &err)) << err;
    o[size_t(objs.columnIndex("ParentId"))] = Value::integer(0x0F000002);
    EXPECT_FALSE(db->insertRow("MSysObjects", o, &err)) << "Id is unique and never Null here";
}

// Deleting every row gives the pages back, and new rows reuse them: the file does not grow day after day.
TEST(JetWrite, DeletedPagesAreReused)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("reuse.mdb"));
    std::string err;
    auto db = jet::Database::create(u8(path), jet::entryTemplate(), &err);
    ASSERT_TRUE(db) << err;
    const jet::Table& t = *db->table("SALE_PROD");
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
    const uint32_t pagesAfterFirstDay = db->pageCount();
    for (int day = 0; day < 3; ++day) {
        int64_t n = 0;
        ASSERT_TRUE(db->deleteRows("SALE_PROD", {}, &n, &err)) << err;
        EXPECT_EQ(n, 2000);
        EXPECT_EQ(db->table("SALE_PROD")->rowCount, 0u);
        fill();
    }
    EXPECT_EQ(db->pageCount(), pagesAfterFirstDay);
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
        row[3] = Value::str(pad + std::to_string(k));
        row[6] = Value::currency(k * 10000LL);
        ASSERT_TRUE(db->insertRow("SALE_PROD", row, &err)) << err;
    }
    ASSERT_TRUE(db->commit(&err)) << err;
    EXPECT_GT(db->pageCount(), 600u);
    db.reset();
    const RunResult count = runProgram(QStringLiteral("mdb-count"), {path, QStringLiteral("SALE_PROD")});
    EXPECT_EQ(QString::fromUtf8(count.out).trimmed(), QStringLiteral("25000"));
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
    auto db = jet::Database::create(u8(path), jet::rq3ProtoTemplate(), &err);
    ASSERT_TRUE(db) << err;
    db.reset();
    const QByteArray original = fileBytes(path);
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
        jet::setWriteFaultForTesting(failAfter);
        const bool ok = d->commit(&err);
        jet::setWriteFaultForTesting(-1);
        if (ok)
            continue; // the fault came after the last write
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
        EXPECT_EQ(fileBytes(path), original);
        EXPECT_EQ(engineRows(*d, "OCheck").size(), 0u) << "memory reloaded from the file";
    }
    // A crash after the journal and half a page: the next open puts the file back.
    {
        const QByteArray now = fileBytes(path);
        auto d = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(d) << err;
        addRows(*d);
        jet::setCrashAfterJournalForTesting(true);
        EXPECT_FALSE(d->commit(&err));
        d.reset();
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
        EXPECT_NE(fileBytes(path), now);
        auto back = jet::Database::open(u8(path), &err);
        ASSERT_TRUE(back) << err;
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
        EXPECT_EQ(fileBytes(path), now);
    }
    expectReadersAgree(path);
}

// Values that do not fit their column are refused with a reason, and nothing is written.
TEST(JetWrite, RefusesValuesThatDoNotFit)
{
    QTemporaryDir tmp;
    std::string err;
    auto db = jet::Database::create(u8(tmp.filePath(QStringLiteral("fit.mdb"))), mixedSpec(), &err);
    ASSERT_TRUE(db) << err;
    struct Case {
        size_t col;
        Value v;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {1, Value::str(std::string(51, 'a')), "longer than column"},
        {3, Value::integer(256), "out of range"},
        {4, Value::integer(40000), "out of range"},
        {5, Value::str("abc"), "not a number"},
        {9, Value::str("yesterday"), "not a date"},
        {11, Value::decimal("1e5x"), "not a number"},
    };
    for (const auto& c : cases) {
        std::vector<Value> row(12);
        row[c.col] = c.v;
        EXPECT_FALSE(db->insertRow("Mixed", row, &err)) << c.col;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    EXPECT_EQ(db->table("Mixed")->rowCount, 0u);
    EXPECT_FALSE(db->createTable({"Bad-Name", {{"A", ColType::Long, 0, false, 0}}}, &err));
}

// Every table of every sample file takes a new row and gives it up again; indexes stay consistent and both
// readers still read the whole file.
TEST(JetWrite, InsertAndDeleteInEverySampleTable)
{
    if (fixtureDir().isEmpty())
        ORL_MISSING("shared sample folder " << u8(sharedDir()) << "/fixtures/mdb is absent");
    QTemporaryDir tmp;
    int tablesWritten = 0;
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
            const jet::Table t = *db->table(name);
            std::vector<Value> row(t.columns.size());
            for (size_t c = 0; c < t.columns.size(); ++c) {
                const auto& col = t.columns[c];
                switch (col.type) {
                case ColType::Text: row[c] = Value::str(col.length >= 26 ? "Yy New Row 77" : col.length >= 4 ? "Yy" : "Y"); break;
                case ColType::Memo: row[c] = Value::str("memo of the new row"); break;
                case ColType::Byte: row[c] = Value::integer(77); break;
                case ColType::Int: row[c] = Value::integer(7777); break;
                case ColType::Long: row[c] = col.isAutoNumber() ? Value::null() : Value::integer(777777); break;
                case ColType::Money: row[c] = Value::currency(77770000); break;
                case ColType::Float:
                case ColType::Double: row[c] = Value::real(77.5); break;
                case ColType::DateTime: row[c] = Value::dateTime(ole(2031, 7, 7, 7, 7, 7)); break;
                case ColType::Bool: row[c] = Value::boolean(true); break;
                case ColType::Numeric: row[c] = Value::decimal("77"); break;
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
            ASSERT_TRUE(db->insertRow(name, row, &err)) << err; // and once more, to keep
            ASSERT_TRUE(db->commit(&err)) << err;
            expectIndexesConsistent(*db, name);
            ++tablesWritten;
        }
        db.reset();
        expectReadersAgree(path);
    }
    EXPECT_GE(tablesWritten, 8);
}
