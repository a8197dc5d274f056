// The run context: the uploaders, the base every exporter runs on, and exporters run on a context that was built
// by hand (nothing of the process-wide state is set up or read).
#include "ExporterTestEnv.h"

#include "exporters/DaNing.h"
#include "exporters/ExportRun.h"
#include "exporters/Thy.h"
#include "exporters/UploadAndMove.h"
#include "io/OutputFile.h"
#include "posdb/PosDb.h"
#include "support/TestDoubles.h"

#include <QFileInfo>

namespace orl::test {
namespace {

// The exported day. DaNing names its file after the store number and this day, so store 1234 gives
// 123420240131.txt, and THY leaves T20240131.txt in the backup folder.
const QDate kDay(2024, 1, 31);

// An unreadable or missing file gives an empty array, the same as an empty file. Checks that must
// tell these apart use QFileInfo::exists instead.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only if the open works and every byte is written. Truncate makes shorter content fully
// replace a longer file, which the uploader test relies on.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every uploader puts the same local file under the name B.txt. The target already holds longer
// content, so a final content of exactly "new\r\n" shows no old bytes were kept past the new end.
// The single-entry listing shows no temporary copy stayed behind.
TEST(UploaderTest, FolderAndShareCopiesArriveWholeOrNotAtAll)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString local = tmp.filePath(QStringLiteral("A.txt"));
    ASSERT_TRUE(writeFile(local, "new\r\n"));
    const QString target = tmp.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(writeFile(target + QStringLiteral("/B.txt"), "older, longer content"));

    // Each case gives the uploader, whether put should succeed, and the exact message it must
    // leave. The message stays empty on success.
    struct Case {
        const char* what;
        std::shared_ptr<Uploader> uploader;
        bool arrives;
        QString message;
    };
    // Never created. The failing uploaders are checked at the end for not having made this folder
    // while failing.
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    const Case cases[] = {
        {"folder", std::make_shared<FolderUploader>(target), true, QString()},
        {"mounted share", std::make_shared<ShareUploader>(target, QStringLiteral("u"), QStringLiteral("p")), true,
         QString()},
        {"no folder", std::make_shared<FolderUploader>(missing), false, QStringLiteral("無法CD到上傳目錄:") + missing},
        {"share not reachable", std::make_shared<ShareUploader>(missing, QStringLiteral("u"), QStringLiteral("p")),
         false, QStringLiteral("無法連線:") + missing},
    };
    // The cases run in order, so the share writes after the folder. The final content check
    // therefore covers a second overwrite of the same name.
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(c.uploader->put(local, QStringLiteral("B.txt"), message), c.arrives) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(fileBytes(local), QByteArray("new\r\n")) << c.what; // the local file is never touched
    }
    EXPECT_EQ(fileBytes(target + QStringLiteral("/B.txt")), QByteArray("new\r\n"));
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{QStringLiteral("B.txt")}); // no temporary left
    EXPECT_FALSE(QFileInfo::exists(missing));
}

/// A world built only from a context: its own settings, the test database, a fake clock, a scripted operator,
/// a recording uploader and a temporary program folder. The process-wide settings stay as they are.
class HandBuiltContextTest : public ExporterTest {
protected:
    // Named in lower case so it does not override gtest's SetUp; each test calls it with its own
    // fixture, or an empty string for none. It returns early when the world was skipped or failed,
    // so callers must check again. The context holds the addresses of m_clock and m_operator, so
    // the fixture must outlive every run on m_ctx.
    void setUp(const QString& fixture)
    {
        setUpWorld(fixture);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The recording uploader delivers into a "remote" folder under the program folder.
        m_uploader = std::make_shared<RecordingUploader>(programDir() + QStringLiteral("/remote"));
        m_ctx.pos = posConnection();
        m_ctx.clock = &m_clock;
        m_ctx.op = &m_operator;
        m_ctx.uploader = m_uploader;
        m_ctx.folders.program = programDir();
        m_ctx.folders.backup = backupDir();
        m_ctx.exeName = QStringLiteral("Orlune");
        // A snapshot of the process-wide store number, compared after a run to show that the
        // context's own settings did not leak into it.
        m_globalBefore = settings().storeNo;
    }

    FakeClock m_clock;
    ScriptedOperator m_operator;
    std::shared_ptr<RecordingUploader> m_uploader;
    RunContext m_ctx;
    QString m_globalBefore;
};

TEST_F(HandBuiltContextTest, DaningDeliversThroughTheContextsUploader)
{
    setUp(QStringLiteral("daning/daning.sql"));
    if (IsSkipped() || HasFatalFailure())
        return;
    // Settings go into the context only; the global store number stays untouched.
    m_ctx.settings.workMode = QStringLiteral("DANING");
    m_ctx.settings.storeNo = QStringLiteral("1234");
    m_ctx.settings.itemNo = QStringLiteral("銷售01");

    const QString name = QStringLiteral("123420240131.txt");
    ASSERT_EQ(SendDataByDaNing(m_ctx, kDay), ExportResult::Delivered) << errorLog().toStdString();
    const QByteArray want = readFile(testRoot() + QStringLiteral("/data/daning/") + name);
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(m_uploader->sent, QStringList{name});
    EXPECT_EQ(readFile(m_uploader->folder() + u'/' + name), want);
    EXPECT_EQ(settings().storeNo, m_globalBefore);

    // A day with nothing to export returns EmptyDay and does not call the uploader again.
    EXPECT_EQ(SendDataByDaNing(m_ctx, QDate(2024, 1, 29)), ExportResult::EmptyDay);
    EXPECT_EQ(m_uploader->sent, QStringList{name}); // nothing more was delivered
}

TEST_F(HandBuiltContextTest, ThyAsksTheContextsOperator)
{
    setUp(QStringLiteral("thy/thy.sql"));
    if (IsSkipped() || HasFatalFailure())
        return;
    m_ctx.settings.workMode = QStringLiteral("THY");
    m_ctx.settings.storeNo = QStringLiteral("THY1");
    m_ctx.settings.cashPayType = QStringLiteral("CSH");
    // A second operator is installed process-wide so that any question sent there instead of to
    // the context's operator shows up. It is removed before the assertion: an early return would
    // otherwise leave the global pointing at a destroyed local.
    ScriptedOperator global;
    setOperator(&global);
    const ExportResult result = SendDataByTHY(m_ctx, kDay);
    setOperator(nullptr);
    ASSERT_EQ(result, ExportResult::Delivered) << errorLog().toStdString();
    EXPECT_EQ(m_operator.texts(), QStringList{QStringLiteral("轉檔完成")});
    EXPECT_TRUE(global.asked.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/T20240131.txt")));
}

TEST_F(HandBuiltContextTest, UploadAndMoveReportsRefusalsOnTheContextsConnection)
{
    setUp(QString());
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(writeFile(programDir() + QStringLiteral("/A1.txt"), "a"));
    ASSERT_TRUE(writeFile(programDir() + QStringLiteral("/A2.txt"), "b"));
    // A delivered file is moved into the LOG subfolder of the folder it was sent from.
    const UploadOutcome first = uploadAndMove(m_ctx, programDir(), {QStringLiteral("A1.txt")});
    EXPECT_EQ(first.sent, QStringList{QStringLiteral("A1.txt")});
    EXPECT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/LOG/A1.txt")));

    // Makes the recording uploader refuse. The refused file stays in place and a log row is
    // written through the context's connection, under the context's exeName.
    m_uploader->refuse = true;
    const UploadOutcome second = uploadAndMove(m_ctx, programDir(), {QStringLiteral("A2.txt")});
    EXPECT_EQ(second.failed, QStringList{QStringLiteral("A2.txt")});
    EXPECT_TRUE(QFileInfo::exists(programDir() + QStringLiteral("/A2.txt"))); // stays for the next run
    auto rs = db().connection().query(QStringLiteral("select ProgID, ActionID from xxAPLOG"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("ProgID")), QStringLiteral("Orlune"));
    EXPECT_EQ(rs->text(QStringLiteral("ActionID")), QStringLiteral("傳送檔案"));
}

/// A run whose steps use the base: the label, the cleanup after a failure and the checks.
class ProbeRun : public ExportRun {
public:
    // The label passed here is the one the error log shows in parentheses. The using-declarations
    // expose the base's protected steps to the tests.
    explicit ProbeRun(const RunContext& ctx) : ExportRun(ctx, QStringLiteral("ProbeLabel")) {}
    using ExportRun::checkWrite;
    using ExportRun::connected;
    using ExportRun::fail;
    using ExportRun::query;
    using ExportRun::requireSettings;
    // Counts how often the base calls cleanUp.
    int cleanUps = 0;

private:
    void cleanUp() override { ++cleanUps; }
};

TEST_F(HandBuiltContextTest, BaseReportsUnderTheLabelAndCleansUp)
{
    setUp(QString());
    if (IsSkipped() || HasFatalFailure())
        return;
    ProbeRun run(m_ctx);
    EXPECT_TRUE(run.connected());
    // Each pair is a value and the message to report if that value is blank. The first call has no
    // blank value and passes; the second has "  ", which counts as blank, so it reports its
    // message.
    EXPECT_TRUE(run.requireSettings({{QStringLiteral("x"), QStringLiteral("never")}}));
    EXPECT_FALSE(run.requireSettings({{QStringLiteral("x"), QStringLiteral("never")},
                                      {QStringLiteral("  "), QStringLiteral("缺少設定")}}));
    std::unique_ptr<Recordset> rs;
    EXPECT_FALSE(run.query(QStringLiteral("select * from no_such_table"), rs));
    OutputFile file(OutputFile::Encoding::Big5, OutputFile::LineEnd::CrLf);
    EXPECT_FALSE(run.checkWrite(false, file));
    const ExportResult failed = run.fail(QStringLiteral("失敗"));
    EXPECT_EQ(failed, ExportResult::Failed);
    // Four cleanups: the failed settings check, the failed query, the failed write check and fail.
    // The passing connected and requireSettings calls add none.
    EXPECT_EQ(run.cleanUps, 4);
    const QString err = errorLog();
    EXPECT_TRUE(err.contains(QStringLiteral("(ProbeLabel)")));
    EXPECT_TRUE(err.contains(QStringLiteral("缺少設定")));
    EXPECT_TRUE(err.contains(QStringLiteral("no_such_table")));
    EXPECT_TRUE(err.contains(QStringLiteral("無法寫入檔案: ")));

    // A copy of the context with no POS connection makes connected() fail and log that the
    // database is not connected.
    RunContext unconnected = m_ctx;
    unconnected.pos = nullptr;
    ProbeRun offline(unconnected);
    EXPECT_FALSE(offline.connected());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("資料庫未連線")));
}

TEST_F(HandBuiltContextTest, AnEscapingExceptionFailsTheRun)
{
    setUp(QString());
    if (IsSkipped() || HasFatalFailure())
        return;
    // guardRun passes the body's result through, turns an escaping exception into Failed and logs
    // the exception's text.
    EXPECT_EQ(guardRun(QStringLiteral("X"), FailureReport::Silent, [] { return ExportResult::EmptyDay; }),
              ExportResult::EmptyDay);
    EXPECT_EQ(guardRun(QStringLiteral("X"), FailureReport::Silent,
                       []() -> ExportResult { throw std::runtime_error("boom"); }),
              ExportResult::Failed);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("boom")));
    // A day run given no day fails, even though its body would deliver.
    EXPECT_EQ(guardDayRun(QStringLiteral("X"), FailureReport::Silent, std::nullopt,
                          [](const QDate&) { return ExportResult::Delivered; }),
              ExportResult::Failed);
}

} // namespace
} // namespace orl::test
