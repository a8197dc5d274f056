/*
 * Checks ShellWait, which starts a program with an argument list, waits for it and returns its
 * exit code. The tests cover the exit codes a program ends with, the separate failure code when
 * nothing can start, arguments passed without a shell, yielding to the installed Clock while
 * waiting, and a program reading standard input seeing end of file. CountingClock replaces the
 * installed clock for one test, only to count its processEvents calls.
 */
#include "core/Clock.h"
#include "io/Process.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orl;

namespace {

class CountingClock : public Clock {
public:
    void processEvents() override { ++yields; }
    int yields = 0;
};

} // namespace

TEST(ShellWait, ReturnsTheExitCode)
{
    EXPECT_EQ(ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}), 0);
    EXPECT_EQ(ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
    // A process exit status keeps only its low 8 bits, so exit 259 comes back as 259 & 0xFF, which
    // is 3.
    EXPECT_EQ(ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 259")}, 99), 259 & 0xFF);
}

TEST(ShellWait, AProgramThatCannotStartFails)
{
    EXPECT_EQ(ShellWait(QStringLiteral("/nonexistent/orlune-no-such-program")), kShellWaitFailed);
    EXPECT_EQ(ShellWait(QString()), kShellWaitFailed);
    EXPECT_NE(kShellWaitFailed, 0);
}

TEST(ShellWait, ArgumentsReachTheProgramUnchanged)
{
    // Nothing goes through a shell: separators and quotes inside a value stay in that value.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    const QString hostile = QStringLiteral("a; touch ") + marker + QStringLiteral(" \"b\"");
    // "sh" fills $0, so the hostile text is both $1 and $2; the test succeeds only if both arrive
    // as one intact argument each. If a shell had split them, touch would have created the marker.
    EXPECT_EQ(ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("test \"$1\" = \"$2\""),
                                               QStringLiteral("sh"), hostile, hostile}),
              0);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ShellWait, YieldsToEventsWhileWaiting)
{
    CountingClock counting;
    // The clock is reset before the expectations run, so the global never points at `counting`
    // once this local goes away.
    setClock(&counting);
    const int code = ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; exit 7")});
    setClock(nullptr);
    EXPECT_EQ(code, 7);
    EXPECT_GT(counting.yields, 0);
}

TEST(ShellWait, AProgramWaitingForInputGetsEndOfFile)
{
    // If standard input stayed open, read would block forever; with end of file, read fails and
    // the script goes on to exit 4.
    EXPECT_EQ(ShellWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read x; exit 4")}), 4);
}
