#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;

namespace {
class FixedClock : public Clock {
public:
    QDateTime t{QDate(2024, 1, 31), QTime(13, 5, 7)};
    QDateTime now() const override { return t; }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        globals().logPath = dir.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = dir.filePath(QStringLiteral("Orlune.ERR"));
        setClock(&fixed);
    }
    void TearDown() override { setClock(nullptr); }
    QByteArray read(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    FixedClock fixed;
};
} // namespace

TEST_F(LogTest, ProgramLogLineIsBig5WithCrLf)
{
    WriteLog(QStringLiteral("日結"));
    WriteLog(QStringLiteral("second"));
    EXPECT_EQ(read(QStringLiteral("Orlune.LOG")),
              QByteArray("2024-01-31 13:05:07 => ") + toBig5(QStringLiteral("日結")) +
                  "\r\n2024-01-31 13:05:07 => second\r\n");
}

TEST_F(LogTest, EachLineCarriesTheTimeItWasWritten)
{
    // Same second, the next second, the same time of day a day later, a millisecond on.
    const QDateTime start = fixed.t;
    const QDateTime times[] = {start, start.addMSecs(400), start.addSecs(1), start.addDays(1).addSecs(1),
                               start.addDays(1).addMSecs(1001)};
    for (const QDateTime& t : times) {
        fixed.t = t;
        WriteLog(QStringLiteral("x"));
    }
    EXPECT_EQ(read(QStringLiteral("Orlune.LOG")), "2024-01-31 13:05:07 => x\r\n"
                                                  "2024-01-31 13:05:07 => x\r\n"
                                                  "2024-01-31 13:05:08 => x\r\n"
                                                  "2024-02-01 13:05:08 => x\r\n"
                                                  "2024-02-01 13:05:08 => x\r\n");
}

TEST_F(LogTest, LogIntoMissingFolderLeavesErrorRecord)
{
    WriteLog(QStringLiteral("lost"), dir.filePath(QStringLiteral("nope/x.txt")));
    const QString err = fromBig5(read(QStringLiteral("Orlune.ERR")));
    EXPECT_TRUE(err.startsWith(QStringLiteral("**記錄時間 - 24/01/31, 13:05:07 \r\n處理程序: (WriteLog)\r\n")));
    EXPECT_TRUE(err.endsWith(QStringLiteral("\r\n\r\n")));
}

TEST_F(LogTest, ErrorRecordHasSixLines)
{
    WriteErrLogSilent(QStringLiteral("ConnectADO"), QStringLiteral("login failed"), 5);
    EXPECT_EQ(fromBig5(read(QStringLiteral("Orlune.ERR"))),
              QStringLiteral("**記錄時間 - 24/01/31, 13:05:07 \r\n處理程序: (ConnectADO)\r\n執行錯誤, 代碼:  5\r\n"
                             "訊息: \r\n     login failed\r\n\r\n"));
    EXPECT_TRUE(errorRecordBody(QStringLiteral("x"), QStringLiteral("y"), -3).contains(QStringLiteral("代碼: -3\r\n")));
}

namespace {
/// Numbered lines "NNNNNN 中文 ...\r\n" (Big5) until the file holds at least `size` bytes; returns the last number.
int fillLog(const QString& path, qint64 size, bool errorRecords = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    int n = 0;
    while (f.size() < size) {
        const QString num = QString::number(n).rightJustified(6, u'0');
        const QString text = errorRecords ? QStringLiteral("**記錄時間 - 24/01/31, 13:05:07 \r\n") +
                                                errorRecordBody(QStringLiteral("L") + num, QStringLiteral("中文"), 5)
                                          : num + QStringLiteral(" 中文訊息 line\r\n");
        f.write(toBig5(text));
        ++n;
    }
    f.resize(size); // may cut the last line: the newest part must still start at a whole line
    return n - 1;
}
} // namespace

TEST_F(LogTest, TrimKeepsTheNewestWholeLinesAboveTheLimit)
{
    struct Case {
        const char* name;
        qint64 size;
        bool errorLog;
        bool trimmed;
    };
    const Case cases[] = {
        {"at-limit.LOG", kLogFileLimit, false, false},
        {"above.LOG", kLogFileLimit + 1, false, true},
        {"far-above.LOG", 3 * kLogFileLimit, false, true},
        {"above.ERR", kLogFileLimit + 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        fillLog(path, c.size, c.errorLog);
        const QByteArray before = read(QString::fromLatin1(c.name));
        trimLogFile(path, c.errorLog ? toBig5(QStringLiteral("**記錄時間 - ")) : QByteArray());
        const QByteArray after = read(QString::fromLatin1(c.name));
        if (!c.trimmed) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_LE(after.size(), kLogFileLimit / 2);
        EXPECT_GT(after.size(), kLogFileLimit / 2 - 1000);
        EXPECT_TRUE(before.endsWith(after)); // the newest part, unchanged
        EXPECT_EQ(before.at(before.size() - after.size() - 1), '\n'); // starting at a whole line
        if (c.errorLog) {
            EXPECT_TRUE(fromBig5(after).startsWith(QStringLiteral("**記錄時間 - ")));
        }
    }
}

TEST_F(LogTest, WritersTrimTheirLogWhenItPassesTheLimit)
{
    // At start: the program folder's logs.
    fillLog(globals().logPath, kLogFileLimit + 100);
    fillLog(globals().errPath, kLogFileLimit + 100, true);
    trimLogFiles();
    EXPECT_LE(QFileInfo(globals().logPath).size(), kLogFileLimit / 2);
    EXPECT_TRUE(fromBig5(read(QStringLiteral("Orlune.ERR"))).startsWith(QStringLiteral("**記錄時間 - ")));

    // While running: the write that passes the limit trims, and its own line or record is kept.
    fillLog(globals().logPath, kLogFileLimit - 10);
    WriteLog(QStringLiteral("newest"));
    const QByteArray log = read(QStringLiteral("Orlune.LOG"));
    EXPECT_LE(log.size(), kLogFileLimit / 2);
    EXPECT_TRUE(log.endsWith("2024-01-31 13:05:07 => newest\r\n"));

    fillLog(globals().errPath, kLogFileLimit - 10, true);
    WriteErrLogSilent(QStringLiteral("Newest"), QStringLiteral("last"), 7);
    const QString err = fromBig5(read(QStringLiteral("Orlune.ERR")));
    EXPECT_LE(read(QStringLiteral("Orlune.ERR")).size(), kLogFileLimit / 2);
    EXPECT_TRUE(err.startsWith(QStringLiteral("**記錄時間 - ")));
    EXPECT_TRUE(err.endsWith(errorRecordBody(QStringLiteral("Newest"), QStringLiteral("last"), 7)));

    // A per-day log (a path of its own) is never trimmed.
    const QString day = dir.filePath(QStringLiteral("20240131.TXT"));
    fillLog(day, kLogFileLimit + 10);
    WriteLog(QStringLiteral("day"), day);
    EXPECT_GT(QFileInfo(day).size(), kLogFileLimit);
}

TEST_F(LogTest, LinesOfARunThatKeepsTheLogOpenLandLikeOthers)
{
    {
        const KeepLogOpen outer;
        WriteLog(QStringLiteral("one"));
        {
            const KeepLogOpen inner;
            WriteLog(QStringLiteral("two"));
        }
        // Each line is in the file as soon as it is written, nested holds or not.
        EXPECT_EQ(read(QStringLiteral("Orlune.LOG")),
                  "2024-01-31 13:05:07 => one\r\n2024-01-31 13:05:07 => two\r\n");

        // A trim replaces the file; the next line goes into the new one.
        fillLog(globals().logPath, kLogFileLimit - 10);
        WriteLog(QStringLiteral("passes the limit"));
        WriteLog(QStringLiteral("after the trim"));
        const QByteArray log = read(QStringLiteral("Orlune.LOG"));
        EXPECT_LE(log.size(), kLogFileLimit / 2 + 100); // the trimmed half and the line after it
        EXPECT_TRUE(log.endsWith("2024-01-31 13:05:07 => passes the limit\r\n"
                                 "2024-01-31 13:05:07 => after the trim\r\n"));
    }
    // Once the run ends the file is let go: removed by hand, it is made again by the next line.
    ASSERT_TRUE(QFile::remove(globals().logPath));
    WriteLog(QStringLiteral("fresh"));
    EXPECT_EQ(read(QStringLiteral("Orlune.LOG")), "2024-01-31 13:05:07 => fresh\r\n");
}

TEST_F(LogTest, GridKeepsNewestThousandRows)
{
    LogModel m;
    for (int i = 0; i < 1001; ++i)
        m.add(QStringLiteral("T"), QString::number(i));
    ASSERT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(m.row(0).message, QStringLiteral("1000"));
    EXPECT_EQ(m.row(999).message, QStringLiteral("1")); // the first row added went first
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("2024/01/31 13:05:07"));
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("訊息"));
}
