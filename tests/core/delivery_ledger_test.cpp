/*
 * Exercises DeliveryLedger, a per-mode, per-day record of runs and of the files they write, upload
 * and move, kept in a database file inside a temporary folder. Each test opens a run with
 * beginRun, reports files through fileWritten, deliveryAttempt, fileMoved or markSuperseded, and
 * closes it with finishRun. It then reads the result back through dayState, files, waitingFiles,
 * days or lastCompleteDay. The fixture collects every error the ledger reports, so a normal run
 * can assert that there were none. The last tests cover the start after a killed run and a
 * database path that cannot be opened.
 */
#include "core/DeliveryLedger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace orl;

namespace {

class LedgerTest : public ::testing::Test {
protected:
    // Every file a test makes lives in the temporary folder, so no run touches real data.
    QString path(const QString& name) const { return QDir(tmp.path()).filePath(name); }
    // Returns the path of the written file so the test can hand it to the ledger. A failed open is
    // recorded, but the path is still returned.
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QTemporaryDir tmp;
    QStringList errors;
    // Members are built in declaration order, so tmp and errors already exist when the ledger
    // takes the path and the error callback.
    DeliveryLedger ledger{path(QStringLiteral("Orlune.ledger.sqlite")),
                          [this](const QString& e) { errors << e; }};
    const QDate day{2024, 2, 1};
    const QString mode = QStringLiteral("UNV");
};

TEST_F(LedgerTest, DayStateFollowsRunsAndFiles)
{
    ASSERT_TRUE(ledger.isOpen());
    // Before any run has touched the day, the ledger reports it as "missing".
    EXPECT_EQ(ledger.dayState(mode, day).state, QStringLiteral("missing"));

    // A failed upload: the day is failed and says why.
    const qint64 run1 = ledger.beginRun(mode, day, RunKind::DayClose);
    const QString file = writeFile(QStringLiteral("B0120240201.TXT"), "record\r\n");
    // Both flags are false and a server message is given, which the test expects to come back as
    // the day's lastError.
    ledger.deliveryAttempt(run1, file, QStringLiteral("ftp://mall/in"), false, false, QStringLiteral("530 Login"));
    ledger.finishRun(run1, QStringLiteral("failed"));
    LedgerDay d = ledger.dayState(mode, day);
    EXPECT_EQ(d.state, QStringLiteral("failed"));
    EXPECT_EQ(d.files, 1);
    EXPECT_EQ(d.attempts, 1);
    EXPECT_EQ(d.lastError, QStringLiteral("530 Login"));

    // The next run sends the same file: one row, two attempts, confirmed by its size.
    const qint64 run2 = ledger.beginRun(mode, day, RunKind::DayClose);
    ledger.deliveryAttempt(run2, file, QStringLiteral("ftp://mall/in"), true, true, QString());
    ledger.fileMoved(file, path(QStringLiteral("LOG/B0120240201.TXT")));
    ledger.finishRun(run2, QStringLiteral("delivered"));
    d = ledger.dayState(mode, day);
    EXPECT_EQ(d.state, QStringLiteral("delivered"));
    EXPECT_TRUE(d.complete());
    const QList<LedgerFile> files = ledger.files(mode, day);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].state, FileState::Confirmed);
    EXPECT_EQ(files[0].attempts, 2);
    // "record\r\n" is 6 letters plus CR and LF, which makes 8 bytes. The hash is stored as 64 hex
    // characters, one per half-byte of a 32-byte SHA-256.
    EXPECT_EQ(files[0].size, 8);
    EXPECT_EQ(files[0].sha256.size(), 64);
    EXPECT_TRUE(files[0].path.endsWith(QStringLiteral("LOG/B0120240201.TXT")));
    EXPECT_TRUE(files[0].lastError.isEmpty());
    EXPECT_EQ(ledger.lastCompleteDay(mode), day);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(LedgerTest, EmptyDayAndOpenDay)
{
    // A Resend run that ends "nothing" leaves a day that counts as complete with no files.
    const qint64 run = ledger.beginRun(mode, day, RunKind::Resend);
    ledger.finishRun(run, QStringLiteral("nothing"));
    EXPECT_EQ(ledger.dayState(mode, day).state, QStringLiteral("nothing"));
    EXPECT_TRUE(ledger.dayState(mode, day).complete());

    // Per-cycle files of a day without a day close: they arrived, the day is not closed.
    const QDate next = day.addDays(1);
    // A Cycle run under another mode whose file is sent gives the state "sent". That is not
    // complete, so TMALL has no complete day.
    const qint64 cycle = ledger.beginRun(QStringLiteral("TMALL"), next, RunKind::Cycle);
    ledger.fileWritten(cycle, writeFile(QStringLiteral("ORD20240202.txt"), "x"), tmp.path(), true);
    ledger.finishRun(cycle, QStringLiteral("delivered"));
    EXPECT_EQ(ledger.dayState(QStringLiteral("TMALL"), next).state, QStringLiteral("sent"));
    EXPECT_FALSE(ledger.lastCompleteDay(QStringLiteral("TMALL")).has_value());
    // One row comes back for each day in the range, even though the two days belong to different
    // modes.
    EXPECT_EQ(ledger.days(day, next).size(), 2);
}

TEST_F(LedgerTest, WaitingFilesAreTheWholeDayRunsOthersThanTheCurrentOne)
{
    const qint64 cycle = ledger.beginRun(mode, day, RunKind::Cycle);
    ledger.deliveryAttempt(cycle, writeFile(QStringLiteral("c.txt"), "c"), QStringLiteral("ftp://m/"), false, false,
                           QStringLiteral("down"));
    const qint64 close = ledger.beginRun(mode, day, RunKind::DayClose);
    ledger.deliveryAttempt(close, writeFile(QStringLiteral("a.txt"), "a"), QStringLiteral("ftp://m/"), false, false,
                           QStringLiteral("down"));
    const qint64 resend = ledger.beginRun(mode, day, RunKind::Resend);
    ledger.deliveryAttempt(resend, writeFile(QStringLiteral("b.txt"), "b"), QStringLiteral("ftp://m/"), false,
                           false, QStringLiteral("down"));

    // Of the three failed files, the Cycle file is left out because it is not a whole-day file,
    // and b is left out because it belongs to the run passed as current.
    const QList<LedgerFile> waiting = ledger.waitingFiles(mode, day, resend);
    ASSERT_EQ(waiting.size(), 1); // the per-cycle file is no whole-day file; b is the current run's
    EXPECT_EQ(waiting[0].name, QStringLiteral("a.txt"));

    // Setting a file aside takes it out of the waiting list and out of the day's file count, which
    // drops from 3 to 2.
    ledger.markSuperseded(waiting[0].id, path(QStringLiteral("SUPERSEDED/a.txt")));
    EXPECT_TRUE(ledger.waitingFiles(mode, day, resend).isEmpty());
    EXPECT_EQ(ledger.dayState(mode, day).files, 2); // superseded files no longer count
}

TEST_F(LedgerTest, ChangedContentAtTheSamePathIsANewFile)
{
    const qint64 run = ledger.beginRun(mode, day, RunKind::Resend);
    const QString file = writeFile(QStringLiteral("B.TXT"), "one");
    // The same path with the same bytes yields the same row id. New bytes at that path yield a new
    // row.
    const qint64 first = ledger.fileWritten(run, file, QString(), false);
    EXPECT_EQ(ledger.fileWritten(run, file, QString(), false), first);
    writeFile(QStringLiteral("B.TXT"), "two");
    EXPECT_NE(ledger.fileWritten(run, file, QString(), false), first);
}

// What a run killed at each point leaves behind, and what the next start makes of it: no row may claim a file
// that is not where it says, and the killed run counts as failed.
TEST_F(LedgerTest, StartAfterAKilledRunPointsEveryRowAtItsFile)
{
    struct Case {
        const char* name;
        // Moves the file the way the killed run had (its row not yet told); returns where the file is now.
        std::function<QString(const QString& file)> kill;
        FileState state; ///< the row's state after the recovery
    };
    auto moveTo = [this](const QString& file, const QString& target) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::rename(file, target));
        return target;
    };
    const Case cases[] = {
        {"killed before its upload", [](const QString& file) { return file; }, FileState::Written},
        {"killed after the upload, before the move was recorded",
         [&](const QString& file) { return moveTo(file, path(QStringLiteral("LOG/") + QFileInfo(file).fileName())); },
         FileState::Confirmed},
        {"killed while a re-send set the file aside",
         [&](const QString& file) {
             return moveTo(file, path(QStringLiteral("SUPERSEDED/") + QFileInfo(file).fileName()));
         },
         FileState::Superseded},
        {"set aside under a stamped name",
         [&](const QString& file) {
             // Another file of that name was set aside before; it must not be taken for this one.
             writeFile(QStringLiteral("SUPERSEDED/") + QFileInfo(file).fileName(), "other bytes\r\n");
             // A decoy with the plain name but other bytes already sits in SUPERSEDED, so recovery
             // must pick the stamped file by its content and not by its name.
             return moveTo(file, path(QStringLiteral("SUPERSEDED/") + QFileInfo(file).completeBaseName() +
                                      QStringLiteral("_20240202101010000.TXT")));
         },
         FileState::Superseded},
    };
    // The fourth case writes its decoy into SUPERSEDED before moveTo can create the folder, so the
    // folder has to exist first.
    QDir().mkpath(path(QStringLiteral("SUPERSEDED")));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // K1 to K4 give each case its own name, and the name is put into the content too, so every
        // case adds a new row with its own hash.
        const QString name = QStringLiteral("K%1.TXT").arg(++n);
        const QString file = writeFile(name, "day " + name.toLatin1() + "\r\n");
        const qint64 run = ledger.beginRun(mode, day, RunKind::Resend);
        // Only the Confirmed case records a delivered upload. The others stop at a written file.
        if (c.state == FileState::Confirmed)
            ledger.deliveryAttempt(run, file, QStringLiteral("ftp://mall/in"), true, true, QString());
        else
            ledger.fileWritten(run, file, QStringLiteral("ftp://mall/in"), false);
        const QString now = c.kill(file);

        // The run that was begun and never finished is the one interrupted run.
        EXPECT_EQ(ledger.recoverInterruptedRuns(), 1);
        const QList<LedgerFile> files = ledger.files(mode, day);
        ASSERT_FALSE(files.isEmpty());
        // The test relies on the newest row coming last in files().
        const LedgerFile& f = files.last();
        EXPECT_EQ(f.name, name);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(f.path, QFileInfo(now).absoluteFilePath());
        EXPECT_EQ(ledger.dayState(mode, day).state, QStringLiteral("failed"));
        // The run is closed now, so a second recovery finds nothing.
        EXPECT_EQ(ledger.recoverInterruptedRuns(), 0); // nothing left to do the second time
    }
    // After all four cases, every row of the day must name a file that exists.
    for (const LedgerFile& f : ledger.files(mode, day))
        EXPECT_TRUE(QFile::exists(f.path)) << f.path.toStdString();
    EXPECT_TRUE(errors.isEmpty());
}

// A folder sits where the database file should go, so the ledger cannot open it.
TEST(LedgerBroken, AnUnusablePathRecordsNothingAndReportsOnce)
{
    QTemporaryDir tmp;
    QStringList errors;
    // A folder where the database file should be.
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("Orlune.ledger.sqlite")));
    DeliveryLedger ledger(QDir(tmp.path()).filePath(QStringLiteral("Orlune.ledger.sqlite")),
                          [&](const QString& e) { errors << e; });
    EXPECT_FALSE(ledger.isOpen());
    const qint64 run = ledger.beginRun(QStringLiteral("UNV"), QDate(2024, 2, 1), RunKind::DayClose);
    // A closed ledger hands out run id 0, and the calls that follow with that id record nothing.
    EXPECT_EQ(run, 0);
    ledger.deliveryAttempt(run, QStringLiteral("/nowhere"), QString(), true, false, QString());
    ledger.finishRun(run, QStringLiteral("delivered"));
    EXPECT_EQ(ledger.dayState(QStringLiteral("UNV"), QDate(2024, 2, 1)).state, QStringLiteral("missing"));
    // Several calls failed, but only one error was reported.
    EXPECT_EQ(errors.size(), 1);
}

} // namespace
