#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/TextCodec.h"

#include <QFile>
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

TEST_F(LogTest, TrimDeletesOnlyFilesAboveTheLimit)
{
    for (auto [name, size] : {std::pair{"a.LOG", 1024000}, std::pair{"b.LOG", 1024001}}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    trimLogFile(dir.filePath(QStringLiteral("a.LOG")));
    trimLogFile(dir.filePath(QStringLiteral("b.LOG")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a.LOG"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("b.LOG"))));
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
