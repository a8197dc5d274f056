/*
 * Tests the file helpers: Big5 appending through WriteFile and WriteTEXT, error logging when a
 * write fails, the path and name helpers, WaitSeconds sleeping through the installed Clock, and
 * OutputFile with its own encoding, line end and open mode. A local FakeClock records each sleep
 * instead of waiting. Tests that change globals() copy them first and assign them back before
 * reading the results.
 */
#include "core/Clock.h"
#include "core/Globals.h"
#include "io/Files.h"
#include "io/OutputFile.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <vector>

using namespace orl;
using orl::test::readAll;

namespace {

// Overrides only sleepMs, storing each requested length so that WaitSeconds can be checked without
// any real waiting.
class FakeClock : public Clock {
public:
    void sleepMs(qint64 ms) override { sleeps.push_back(ms); }
    std::vector<qint64> sleeps;
};

} // namespace

TEST(WriteFile, AppendsBig5WithAndWithoutLineEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // WriteFile appends with no line end and WriteTEXT appends CRLF, so an empty WriteTEXT adds a
    // bare CRLF. The file ends up as Big5 台北, then A\r\n, then \r\n.
    EXPECT_TRUE(WriteFile(QStringLiteral("台北"), path));
    EXPECT_TRUE(WriteTEXT(QStringLiteral("A"), path));
    EXPECT_TRUE(WriteTEXT(QString(), path));
    EXPECT_EQ(readAll(path), toBig5(QStringLiteral("台北")) + "A\r\n\r\n");
}

TEST(WriteFile, FailureIsRecordedUnderWriteTEXT)
{
    QTemporaryDir dir;
    const Globals saved = globals();
    // Errors from the write helpers go to this .ERR file for the rest of the test.
    globals().errPath = dir.filePath(QStringLiteral("test.ERR"));
    const QString path = dir.filePath(QStringLiteral("missing/out.txt"));
    // The parent folder does not exist, so the write fails and creates no file.
    EXPECT_FALSE(WriteTEXT(QStringLiteral("x"), path));
    // An empty path fails too. Both failures are logged under the WriteTEXT procedure name, hence
    // the count of 2.
    EXPECT_FALSE(WriteFile(QStringLiteral("x"), QString()));
    globals() = saved;
    EXPECT_FALSE(QFile::exists(path));
    const QString err = fromBig5(readAll(dir.filePath(QStringLiteral("test.ERR"))));
    EXPECT_EQ(err.count(QStringLiteral("處理程序: (WriteTEXT)")), 2) << err.toStdString();
}

TEST(EnsureTrailing, AddsTheSeparatorOnce)
{
    const QString bs = QStringLiteral("\\");
    // An empty path stays empty rather than becoming a lone separator.
    EXPECT_EQ(EnsureTrailing(QString(), bs), QString());
    EXPECT_EQ(EnsureTrailing(QStringLiteral("C:\\DAT"), bs), QStringLiteral("C:\\DAT\\"));
    EXPECT_EQ(EnsureTrailing(QStringLiteral("C:\\DAT\\"), bs), QStringLiteral("C:\\DAT\\"));
    // Without a second argument, the native QDir separator is appended.
    EXPECT_EQ(EnsureTrailing(QStringLiteral("/srv/dat")), QStringLiteral("/srv/dat") + QDir::separator());
}

TEST(PathChecks, DirAndFileAreToldApart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(WriteFile(QStringLiteral("x"), file));
    EXPECT_TRUE(DirExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirExists(file));
    EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("none.txt"))));
    EXPECT_FALSE(DirExists(dir.filePath(QStringLiteral("none"))));
    // An empty path counts as neither a file nor a folder.
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_FALSE(DirExists(QString()));
}

TEST(PathNames, FileNameAndNameWithoutExtension)
{
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"C:\\VI35\\DAT\\PAY20240131.txt", "PAY20240131.txt"},
        {"/srv/dat/a.txt", "a.txt"},
        {"dir/sub\\b.txt", "b.txt"},
        {"ABC", "ABC"},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto& c : names)
        EXPECT_EQ(GetFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;

    const struct {
        const char* name;
        const char* stem;
    } stems[] = {{"ABC", "ABC"}, {"a.txt", "a"}, {"a.b.MDB", "a.b"}, {".txt", ""}, {"a.", "a"}};
    for (const auto& c : stems)
        EXPECT_EQ(GetFileNameNoExt(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem)) << c.name;
}

TEST(WaitSeconds, SleepsTheWholeMillisecondsThroughTheClock)
{
    FakeClock fake;
    // setClock makes fake the global clock. It is reset before the check so the fake is not left
    // installed.
    setClock(&fake);
    WaitSeconds(1.5);
    WaitSeconds(0.0019);
    WaitSeconds(180);
    WaitSeconds(0);
    WaitSeconds(-1);
    setClock(nullptr);
    // 1.5 s gives 1500 ms, 0.0019 s (1.9 ms) is cut to 1 ms, and 180 s gives 180000. Zero and
    // negative times never call sleepMs.
    EXPECT_EQ(fake.sleeps, (std::vector<qint64>{1500, 1, 180000}));
}

TEST(OutputFile, EncodingAndLineEndAreTheFilesOwn)
{
    QTemporaryDir dir;
    // Each row fixes the bytes expected from writeLine("台北") followed by write("x"). With
    // LineEnd::None, writeLine adds nothing, so the text runs straight into x.
    const struct {
        OutputFile::Encoding encoding;
        OutputFile::LineEnd lineEnd;
        QByteArray expected;
    } cases[] = {
        {OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf, toBig5(QStringLiteral("台北")) + "\r\nx"},
        {OutputFile::Encoding::Utf8, OutputFile::LineEnd::CrLf, QByteArray("\xE5\x8F\xB0\xE5\x8C\x97\r\nx")},
        {OutputFile::Encoding::Utf8, OutputFile::LineEnd::Lf, QByteArray("\xE5\x8F\xB0\xE5\x8C\x97\nx")},
        {OutputFile::Encoding::Big5, OutputFile::LineEnd::None, toBig5(QStringLiteral("台北")) + "x"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // n++ gives each case its own file. The trace prints n after the increment.
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(n++));
        OutputFile out(c.encoding, c.lineEnd);
        ASSERT_TRUE(out.open(path, OutputFile::Mode::Truncate));
        EXPECT_TRUE(out.writeLine(QStringLiteral("台北")));
        EXPECT_TRUE(out.write(QStringLiteral("x")));
        EXPECT_TRUE(out.close());
        EXPECT_EQ(readAll(path), c.expected) << n;
    }
}

TEST(OutputFile, AppendKeepsAndTruncateReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.txt"));
    ASSERT_TRUE(WriteTEXT(QStringLiteral("old"), path));
    {
        OutputFile out;
        // With no mode, open appends: old\r\n from WriteTEXT stays and new\r\n follows, because
        // writeBytesLine ends with the default CRLF.
        ASSERT_TRUE(out.open(path));
        EXPECT_TRUE(out.writeBytesLine("new"));
    } // closed by its destructor
    EXPECT_EQ(readAll(path), QByteArray("old\r\nnew\r\n"));
    OutputFile out;
    // Truncate empties the file before writing, and writeBytes adds no line end, leaving only z.
    ASSERT_TRUE(out.open(path, OutputFile::Mode::Truncate));
    EXPECT_TRUE(out.writeBytes("z"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(readAll(path), QByteArray("z"));
}

TEST(OutputFile, FailuresAreReportedToTheCaller)
{
    QTemporaryDir dir;
    OutputFile out;
    // Because the folder is missing, open fails with a non-empty errorString. writeLine and close
    // on the unopened file then also return false.
    EXPECT_FALSE(out.open(dir.filePath(QStringLiteral("missing/x.txt"))));
    EXPECT_FALSE(out.errorString().isEmpty());
    EXPECT_FALSE(out.writeLine(QStringLiteral("x")));
    EXPECT_FALSE(out.close());
}
