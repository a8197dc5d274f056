// Staged outputs: a file is the old one or the new one, never half of one, whatever goes wrong while it is written.
#include "io/Files.h"
#include "io/Ftp.h"
#include "io/OutputFile.h"
#include "support/FaultMounts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace orl;
using orl::test::readAll;

namespace {

// The ASSERT inside this void helper only leaves the helper, not the calling test. The bytes are
// written exactly as given, with no line ending added.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

/// Every name in `dir` except the one given: staged copies must not stay behind.
QStringList othersThan(const QString& dir, const QString& name)
{
    // QDir::Hidden is included so a staged copy whose name starts with a dot is still counted.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(name);
    return names;
}

} // namespace

TEST(StagedOutput, TheFileChangesOnlyWhenTheRunCloses)
{
    struct Case {
        const char* what;
        std::function<void(OutputFile&)> end; // how the writing ends
        bool failedRun;                       // the run failed before the file goes out of scope
        QByteArray expected;
    };
    // Each case ends the write differently. The expected bytes show that writeBytesLine appends
    // CRLF and Append mode keeps the old line. Only a clean close, or the destructor outside a
    // failed run, publishes "new".
    const Case cases[] = {
        {"closed", [](OutputFile& f) { EXPECT_TRUE(f.close()); }, false, "old\r\nnew\r\n"},
        {"left to its destructor", [](OutputFile&) {}, false, "old\r\nnew\r\n"},
        {"discarded", [](OutputFile& f) { f.discard(); }, false, "old\r\n"},
        {"closed while a failed run tidies up", [](OutputFile& f) { EXPECT_FALSE(f.close()); }, true, "old\r\n"},
        {"left open by a failed run", [](OutputFile&) {}, true, "old\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ORD20240131.txt"));
        writeAll(path, "old\r\n");
        {
            // DiscardingOutputs is held in an optional so that only failed-run cases create it,
            // and only after the line has been written.
            std::optional<DiscardingOutputs> failing;
            OutputFile out;
            ASSERT_TRUE(out.open(path, OutputFile::Mode::Append));
            ASSERT_TRUE(out.writeBytesLine("new"));
            // Until the end nobody sees the new line, and the staged copy is no waiting file of any mode.
            EXPECT_EQ(readAll(path), QByteArray("old\r\n"));
            const QStringList staged = othersThan(dir.path(), QStringLiteral("ORD20240131.txt"));
            ASSERT_EQ(staged.size(), 1);
            for (const char* pattern : {"*.txt", "*.csv", "B*", "ORD*", "*.*L", "*.*E", "JXSale_*_??????????????.txt"})
                EXPECT_FALSE(wildcardMatch(QLatin1String(pattern), staged.first())) << pattern;
            // Emplacing after a successful write shows that a run which fails at any point before
            // the end still keeps the old file.
            if (c.failedRun)
                failing.emplace();
            c.end(out);
        } // `failing`, declared first, outlives the file

        EXPECT_EQ(readAll(path), c.expected);
        // Whether the new bytes were published or thrown away, the staged copy must be gone once
        // the OutputFile is destroyed.
        EXPECT_TRUE(othersThan(dir.path(), QStringLiteral("ORD20240131.txt")).isEmpty());
    }
}

TEST(StagedOutput, AnExceptionLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("B0120240131.txt"));
    writeAll(path, "H\r\nT\r\n");
    // Truncate mode with "H" written would give "H\r\n" if published; the old two-line file must
    // survive, so destruction during unwinding must not publish.
    try {
        OutputFile out;
        ASSERT_TRUE(out.open(path, OutputFile::Mode::Truncate));
        out.writeBytesLine("H");
        throw std::runtime_error("statement failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readAll(path), QByteArray("H\r\nT\r\n"));
    EXPECT_TRUE(othersThan(dir.path(), QStringLiteral("B0120240131.txt")).isEmpty());
}

TEST(StagedOutput, FilesClosedTogetherArriveTogetherOrNotAtAll)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("ORD.txt"));
    const QString b = dir.filePath(QStringLiteral("PAY.txt"));
    {
        OutputFile ord;
        OutputFile pay;
        ASSERT_TRUE(ord.open(a));
        ASSERT_TRUE(pay.open(b));
        ord.writeBytesLine("1");
        pay.writeBytesLine("1");
        EXPECT_TRUE(closeTogether({&ord, &pay}));
    }
    EXPECT_EQ(readAll(a), QByteArray("1\r\n"));
    EXPECT_EQ(readAll(b), QByteArray("1\r\n"));

    // One of them cannot be written: neither file takes the second run.
    OutputFile ord;
    OutputFile tax;
    ASSERT_TRUE(ord.open(a));
    // The open fails because the folder "gone" does not exist; closeTogether must then refuse to
    // publish ord as well.
    EXPECT_FALSE(tax.open(dir.filePath(QStringLiteral("gone/TAX.txt"))));
    ord.writeBytesLine("2");
    EXPECT_FALSE(closeTogether({&ord, &tax}));
    EXPECT_EQ(readAll(a), QByteArray("1\r\n"));
    // The two files are ORD.txt and PAY.txt from the first run. This is checked before ord is
    // destroyed, so closeTogether itself must already have removed ord's staged copy.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(StagedOutput, CopiesReplaceTheTargetOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("new.txt"));
    const QString target = dir.filePath(QStringLiteral("ORD.txt"));
    writeAll(source, "new");
    writeAll(target, "old");
    EXPECT_FALSE(stagedCopy(dir.filePath(QStringLiteral("missing.txt")), target));
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_TRUE(copyReplacing(source, target));
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_FALSE(copyReplacing(source, dir.filePath(QStringLiteral("no/such/folder/ORD.txt"))));
    // An empty name removes nothing, so every file is listed: new.txt and ORD.txt, with no
    // leftovers from the three copies.
    EXPECT_EQ(othersThan(dir.path(), QString()).size(), 2);
}

TEST(StagedOutput, AFullDiskLeavesEveryFileAsItWas)
{
    QTemporaryDir home;
    const QString dir = home.filePath(QStringLiteral("disk"));
    test::SmallDisk disk;
    if (!disk.mount(dir, 64))
        ORL_MISSING(disk.error().toStdString());
    const QString day = QDir(dir).filePath(QStringLiteral("ORD20240131.txt"));
    const QString copy = QDir(dir).filePath(QStringLiteral("ORD20240131-1.txt"));
    // The old 3000 bytes are written before the disk is filled, so only the staging that follows
    // runs short of room.
    writeAll(day, QByteArray(3000, 'x'));
    ASSERT_TRUE(disk.fill(0));

    OutputFile out;
    bool ok = out.open(day, OutputFile::Mode::Append); // the copy of the old bytes may already fail
    // The loop stops at the first failed write. If every write succeeded, 2000 lines of 62 bytes
    // (60 plus CRLF) would be 124000 bytes.
    for (int i = 0; ok && i < 2000; ++i)
        ok = out.writeBytesLine(QByteArray(60, 'y'));
    // close() comes first so it runs even after a failed write, and `&& ok` keeps that earlier
    // failure.
    ok = out.close() && ok;
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(day), QByteArray(3000, 'x'));
    EXPECT_FALSE(copyReplacing(day, copy));
    EXPECT_FALSE(QFile::exists(copy));

    disk.release();
    QStringList left = othersThan(dir, QStringLiteral("ORD20240131.txt"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    // The same OutputFile is reused after its failed close. Once space is back, opening it appends
    // to the untouched 3000 bytes.
    ASSERT_TRUE(out.open(day, OutputFile::Mode::Append));
    ASSERT_TRUE(out.writeBytesLine("y"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(readAll(day), QByteArray(3000, 'x') + "y\r\n");
}
