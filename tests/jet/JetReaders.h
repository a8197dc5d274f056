// The outside readers' check shared by the Access engine tests: mdbtools and mdb-reader read what the engine reads.
#pragma once
#include "JetTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orl::test {

/// mdb-reader's folder, installed once per test run; empty when it cannot be had (message printed once).
inline QString readerDir()
{
    // These statics keep one answer for the whole test binary. `tried` stops a failed lookup from
    // being repeated, so the note is printed only once.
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
inline void expectReadersAgree(const QString& file)
{
    SCOPED_TRACE(u8(file));
    std::string err;
    auto db = jet::Database::open(u8(file), &err, true);
    ASSERT_TRUE(db) << err;
    QJsonObject reader;
    // mdb-reader is optional: with no folder, only mdbtools is compared. mdbtools itself is
    // required below.
    if (!readerDir().isEmpty()) {
        QString why;
        reader = mdbReaderDump(readerDir(), file, &why);
        ASSERT_TRUE(why.isEmpty()) << u8(why);
        EXPECT_EQ(size_t(reader.size()), db->tableNames().size());
    }
    ASSERT_TRUE(haveMdbTools()) << "mdbtools is needed for this check";
    const RunResult listed = runProgram(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    EXPECT_EQ(listed.exitCode, 0);
    // Table names are counted as the non-empty lines of the output and must equal the engine's
    // table count.
    EXPECT_EQ(size_t(QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts).size()), db->tableNames().size());
    for (const auto& name : db->tableNames()) {
        SCOPED_TRACE(name);
        const jet::Table& t = *db->table(name);
        const auto rows = engineRows(*db, name);
        EXPECT_EQ(rows.size(), t.rowCount) << "row count in the table definition";
        // mdbtools
        const auto csv = mdbExport(file, QString::fromStdString(name));
        // The exported CSV has a header row first, hence the +1 and the scan starting at k = 1.
        ASSERT_EQ(csv.size(), rows.size() + 1) << "mdb-export row count";
        // Rows are matched without assuming their order. Each CSV row can serve only one engine
        // row, so duplicate rows must appear as many times in both.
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
        // Without mdb-reader, each table ends after the mdbtools check.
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
            // This loop indexes jrows by k, bounded by rows.size(); the ASSERT above made the two
            // sizes equal.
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


} // namespace orl::test
