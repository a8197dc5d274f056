/*
 * Runs the service's re-send and start commands against the delivery ledger and a local FTP
 * server. It checks the day and file states the ledger records, where uploaded and older files end
 * up, and how missed days are listed or caught up. The registered UNV exporter writes one
 * J<day>_<n>.txt per call into the backup folder and sends every waiting J file through
 * uploadAndMove. A plain test then checks deliveryStatus and missedDays on a ledger kept in its
 * own SQLite file.
 */
#include "core/DeliveryLedger.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "exporters/ExporterRegistry.h"
#include "exporters/RunContext.h"
#include "exporters/UploadAndMove.h"
#include "posdb/PosParams.h"
#include "service/DeliveryStatus.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"
#include "support/FtpServer.h"
#include "support/PgTestDb.h"
#include "support/TestDoubles.h"
#include "support/TestSupport.h"
#include "ServiceWorld.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;
using orl::test::FtpServer;
using orl::test::PgTestDb;

namespace {

using orl::test::gridHas;

/// A program folder with its ledger, a POS database, fake time and a headless operator; the work mode's
/// exporter is a stand-in that writes one day file per run (named by the run, as WNPOS names its files) and
/// uploads every waiting one.
class LedgerServiceTest : public orl::test::ServiceWorld {
protected:
    void SetUp() override
    {
        ServiceWorld::SetUp();
        settings().workMode = QStringLiteral("UNV");
        // Each call appends the day as yyyy/MM/dd, or - for a run without a day, to calls. The
        // file name uses calls.size() after that append, so the first call for 2024/01/20 writes
        // J20240120_1.txt and the second writes J20240120_2.txt.
        registerExporter(QStringLiteral("SendDataByUNV"), [this](const RunContext& ctx, std::optional<QDate> day) {
            calls << (day ? day->toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("-"));
            const QString name = QStringLiteral("J%1_%2.txt")
                                     .arg(day ? day->toString(QStringLiteral("yyyyMMdd")) : QStringLiteral("cycle"))
                                     .arg(calls.size());
            QFile f(QDir(ctx.folders.backup).filePath(name));
            if (!f.open(QIODevice::WriteOnly))
                return ExportResult::Failed;
            f.write("day file " + name.toLatin1() + "\r\n");
            f.close();
            const UploadOutcome out =
                uploadAndMove(ctx, ctx.folders.backup, waitingFiles(ctx.folders.backup, QStringLiteral("J*.txt")));
            // The run is Delivered only when no file failed to upload; any failure marks it
            // Failed.
            return out.failed.isEmpty() ? ExportResult::Delivered : ExportResult::Failed;
        });
    }
    QString path(const QString& name) const { return dir(name); }
    void useFtp(const QString& host)
    {
        settings().ftpHost = host;
        settings().ftpUser = ftp.user();
        settings().ftpPwd = ftp.password();
        settings().ftpSendDir = QStringLiteral("in");
    }
    QStringList serverFiles() const
    {
        // Returns the names of files that reached the server's in folder, sorted by name.
        return QDir(QDir(ftp.root()).filePath(QStringLiteral("in"))).entryList(QDir::Files, QDir::Name);
    }

    FtpServer ftp;
    QStringList calls;
};

TEST_F(LedgerServiceTest, FailedUploadThenResendSupersedesTheOlderVersion)
{
    ORL_REQUIRE_PG(db);
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    ftp.makeDir(QStringLiteral("in"));
    const QDate day(2024, 1, 20);
    Service s;

    // The mall's server is down: the file stays, the day is failed in the ledger.
    useFtp(QStringLiteral("127.0.0.1:1"));
    // cmdSendAgain returns false because the exporter reports Failed, and J20240120_1.txt stays in
    // backup as a waiting file.
    EXPECT_FALSE(s.cmdSendAgain(day));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("backup/J20240120_1.txt"))));
    DeliveryLedger& ledger = deliveryLedger();
    LedgerDay d = ledger.dayState(QStringLiteral("UNV"), day);
    EXPECT_EQ(d.state, QStringLiteral("failed"));
    EXPECT_FALSE(d.lastError.isEmpty());

    // The day is made again with the server back: only the new version reaches the mall.
    useFtp(ftp.host());
    // The second call writes J20240120_2.txt. The older _1 is moved to backup/SUPERSEDED and
    // announced in the grid instead of being uploaded, while the delivered _2 is moved to
    // backup/LOG.
    EXPECT_TRUE(s.cmdSendAgain(day));
    EXPECT_EQ(serverFiles(), QStringList{QStringLiteral("J20240120_2.txt")});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("backup/SUPERSEDED/J20240120_1.txt"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("backup/LOG/J20240120_2.txt"))));
    EXPECT_TRUE(gridHas(QStringLiteral("SUPERSEDED:J20240120_1.txt")));

    d = ledger.dayState(QStringLiteral("UNV"), day);
    EXPECT_EQ(d.state, QStringLiteral("delivered"));
    // files counts only the delivered file. files() lists both rows in creation order: the
    // superseded one first, then the confirmed one with its FTP destination.
    EXPECT_EQ(d.files, 1);
    const QList<LedgerFile> files = ledger.files(QStringLiteral("UNV"), day);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].state, FileState::Superseded);
    EXPECT_EQ(files[1].state, FileState::Confirmed);
    EXPECT_EQ(files[1].destination, QStringLiteral("ftp://") + ftp.host() + QStringLiteral("/in"));
    // No row claims a file that is not where it says.
    for (const LedgerFile& f : files)
        EXPECT_TRUE(QFile::exists(f.path)) << f.path.toStdString();
}

TEST_F(LedgerServiceTest, StartListsAndCatchesUpMissedDays)
{
    ORL_REQUIRE_PG(db);
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    ftp.makeDir(QStringLiteral("in"));
    useFtp(ftp.host());
    // The last day on record is 2024/01/27; the program stopped and its business day is 2024/01/31.
    DeliveryLedger& ledger = deliveryLedger();
    // One delivered DayClose run for 2024/01/27 makes it the last day on record.
    const qint64 run = ledger.beginRun(QStringLiteral("UNV"), QDate(2024, 1, 27), RunKind::DayClose);
    ledger.finishRun(run, QStringLiteral("delivered"));

    {
        Service s;
        ASSERT_TRUE(s.cmdStart());
        // The listed days are those strictly between the last recorded day and the business day
        // 2024/01/31.
        EXPECT_TRUE(gridHas(QStringLiteral("未傳送營業日: 2024/01/28, 2024/01/29, 2024/01/30")));
        EXPECT_TRUE(calls.isEmpty()); // listed only: CatchUp is not set
        s.cmdStop();
    }

    // With catchUp set, start runs the exporter for each missed day in date order. Each upload
    // succeeds, so the last complete day becomes 2024/01/30.
    settings().catchUp = true;
    Service s;
    ASSERT_TRUE(s.cmdStart());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("2024/01/28"), QStringLiteral("2024/01/29"),
                                  QStringLiteral("2024/01/30")}));
    EXPECT_EQ(serverFiles().size(), 3);
    EXPECT_TRUE(missedDays(ledger, QStringLiteral("UNV"), QDate(2024, 1, 31)).isEmpty());
    EXPECT_EQ(ledger.lastCompleteDay(QStringLiteral("UNV")), QDate(2024, 1, 30));
    s.cmdStop();
}

TEST(DeliveryStatus, LinesAndExitRule)
{
    QTemporaryDir tmp;
    // This ledger lives on its own SQLite file in a temporary folder, apart from any service
    // fixture.
    DeliveryLedger ledger(QDir(tmp.path()).filePath(QStringLiteral("l.sqlite")));
    // Records one finished DayClose run for d with the given result and message.
    auto close = [&](const QDate& d, const QString& result, const QString& message = QString()) {
        const qint64 run = ledger.beginRun(QStringLiteral("UNV"), d, RunKind::DayClose);
        ledger.finishRun(run, result, message);
    };
    close(QDate(2024, 1, 27), QStringLiteral("delivered"));
    close(QDate(2024, 1, 28), QStringLiteral("nothing"));
    close(QDate(2024, 1, 30), QStringLiteral("delivered"));

    // 2024/01/29 has no run at all: missing. 2024/01/31 is still open.
    StatusReport r = deliveryStatus(ledger, QStringLiteral("UNV"), 7, QDate(2024, 1, 31), QDate(2024, 1, 31));
    EXPECT_FALSE(r.allDelivered);
    // One header line, then one line per day from 2024/01/27 to 2024/01/30. Days before the first
    // recorded run are not listed, but 2024/01/29, inside that span, is.
    ASSERT_EQ(r.lines.size(), 5);
    EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral("day")));
    EXPECT_TRUE(r.lines[1].startsWith(QStringLiteral("2024/01/27 UNV      delivered")));
    EXPECT_TRUE(r.lines[2].startsWith(QStringLiteral("2024/01/28 UNV      nothing")));
    EXPECT_TRUE(r.lines[3].startsWith(QStringLiteral("2024/01/29 UNV      missing")));
    EXPECT_TRUE(r.lines[4].startsWith(QStringLiteral("2024/01/30 UNV      delivered")));
    // Catch-up is more careful: it only looks after the last complete day.
    EXPECT_TRUE(missedDays(ledger, QStringLiteral("UNV"), QDate(2024, 1, 31)).isEmpty());
    close(QDate(2024, 1, 29), QStringLiteral("delivered"));

    // A failed run shows in the last line with its message at the end and keeps allDelivered
    // false.
    close(QDate(2024, 1, 31), QStringLiteral("failed"), QStringLiteral("550 Permission denied"));
    r = deliveryStatus(ledger, QStringLiteral("UNV"), 7, QDate(2024, 2, 1), QDate(2024, 2, 1));
    EXPECT_FALSE(r.allDelivered);
    EXPECT_TRUE(r.lines.last().contains(QStringLiteral("failed")));
    EXPECT_TRUE(r.lines.last().endsWith(QStringLiteral("550 Permission denied")));

    // A later delivered run for the same day replaces the failure. With the 28th at nothing and
    // every other day delivered, allDelivered becomes true, so nothing counts as done.
    close(QDate(2024, 1, 31), QStringLiteral("delivered"));
    r = deliveryStatus(ledger, QStringLiteral("UNV"), 7, QDate(2024, 2, 1), QDate(2024, 2, 1));
    EXPECT_TRUE(r.allDelivered);
}

} // namespace
