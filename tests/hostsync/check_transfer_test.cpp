// Work mode RUR: the checks in the head office's retail sales tables, read back with mdb-export.
#include "UploadFileTestEnv.h"

#include "core/Clock.h"
#include "core/Money.h"
#include "hostsync/CheckTransfer.h"
#include "support/ScriptedOperator.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orl::test {
namespace {

// Splits each "|"-separated literal into a row and sorts the rows, so the expected tables compare
// directly with what `exportTable` returns sorted. A trailing "|" leaves an empty last field,
// which matches how an empty last column comes back from mdb-export.
Rows table(std::initializer_list<const char*> lines)
{
    Rows out;
    for (const char* l : lines)
        out << QString::fromUtf8(l).split(QLatin1Char('|'));
    std::sort(out.begin(), out.end());
    return out;
}

/// Numbers as mdb-export prints them ("1050.0000", "2.000000") in plain form, so the tables read like the data.
Rows plain(Rows rows)
{
    // Only values that parse as money and contain a dot are rewritten. Key-like texts such as
    // "20240302" or "00000001" have no dot, so they keep their leading zeros.
    for (QStringList& r : rows) {
        for (QString& v : r) {
            bool ok = false;
            const Money m = Money::parse(v, &ok);
            if (ok && v.contains(QLatin1Char('.')))
                v = m.plain();
        }
    }
    // Rewriting a value can move a row within the sorted order, so the rows are sorted again to
    // line up with `table()`.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs the RUR check transfer against the `rur/rur.sql` fixture. The upload file is opened by each
// test, not in `SetUp`.
class CheckTransferTest : public UploadFileTest {
protected:
    // Returns early when the inherited world failed or was skipped, so that no settings are
    // written into a world that does not exist.
    void SetUp() override
    {
        setUpWorld(QStringLiteral("rur/rur.sql"));
        if (HasFatalFailure() || IsSkipped())
            return;
        settings().workMode = QStringLiteral("RUR");
        posParams().storeId = QStringLiteral("A01");
        posParams().terminalId = QStringLiteral("POS01");
        // The running day that every expected row carries as 20240302, and that the grid messages
        // repeat.
        posParams().opDate = QStringLiteral("2024/03/02");
    }
    // Sets the window the run looks at: from `last` to `now`. The first cycle of each test passes
    // an empty `last`.
    void cycle(const QString& last, const QString& now)
    {
        settings().lastCheckTime = last;
        settings().checkTime = now;
    }
    // The file's rows of table `t`, with numbers made plain and sorted, ready to compare with the
    // k* tables.
    Rows read(const char* t) const { return plain(rows(QString::fromLatin1(t))); }
};

// The running day's first cycle: every billed open check of the window, in all four tables.
const Rows kMaster = table({
    "A01|POS|1|1|20240302|100500||U01||1050|1050|1050|0|50|1050|50||88123||N|20240302||",
    "A01|POS|2|1|20240302|113000||U02||200|200|200|0|10|200|14||0|12345678|N|20240302||",
    "A01|POS|3|1|20240302|120000||U03||140|140|140|0|7|140|6||0||N|20240302||",
    "A01|POS|4|1|20240302|121000||U01||0|0|0|0|0|0|0||0||Y|20240302||",
});
// Payment rows keyed by POS id, check serial and row number. Check 3 has four payment rows, so one
// check can yield several rows here.
const Rows kPay = table({
    "POS|1|1|1050|00|||",
    "POS|2|1|300|03|5123456789012345|Master|",
    "POS|3|1|80|11||Visa|",
    "POS|3|2|20|00|||",
    "POS|3|3|20|07||Visa|",
    "POS|3|4|50|05|||",
});
// The invoice rows of the first cycle; `inv[2]` is the one the second-cycle test deletes.
const Rows kInv = table({
    "POS|1|1|AB|00000001|N",
    "POS|2|1|AB|00000002|N",
    "POS|2|2|AB|00000003|Y",
    "POS|3|1|AB|00000004|N",
    "POS|4|1|AB|00000005|Y",
});
// Item rows of each check. Amount plus discount gives the list price, for example 225 + 75 = 300
// for check 2's first item. Check 2's second item has no product code.
const Rows kProd = table({
    "POS|1|1|P002||1|450|450|0|1|||B2|0||0",
    "POS|1|2|P001||1|600|600|0|2|||A1|0||0",
    "POS|2|1|P003||1|225|300|-75|1||||0||0",
    "POS|2|2|||1|75|100|-25|1||||0||0",
    "POS|3|1|P001||1|170|200|-30|2|||A1|0||0",
    "POS|4|1|P002||1|450|450|0|1|||B2|0||0",
});

// The first cycle writes every check of the fixture into an empty Entry.MDB.
TEST_F(CheckTransferTest, CycleWritesTheChangedChecksOfTheRunningDay)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("Entry.MDB"));
    cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
    ASSERT_EQ(SendDataByCheck(context()), ExportResult::Delivered) << errorLog().toStdString();

    EXPECT_EQ(read("SALE_MASTER"), kMaster) << show(read("SALE_MASTER"));
    EXPECT_EQ(read("PAY"), kPay) << show(read("PAY"));
    EXPECT_EQ(read("INV"), kInv) << show(read("INV"));
    EXPECT_EQ(read("SALE_PROD"), kProd) << show(read("SALE_PROD"));
    // One message per transferred check, carrying its date and check number, in check order.
    EXPECT_EQ(gridMessages(), (QStringList{QStringLiteral("轉出帳單日期:2024/03/02, 單號:240302-001"),
                                           QStringLiteral("轉出帳單日期:2024/03/02, 單號:240302-002"),
                                           QStringLiteral("轉出帳單日期:2024/03/02, 單號:240302-003"),
                                           QStringLiteral("轉出帳單日期:2024/03/02, 單號:240302-004")}));
}

// Verifies that changed checks are replaced rather than appended, and that an empty window leaves
// the file alone.
TEST_F(CheckTransferTest, SecondCycleReplacesChangedChecksAndNeverDoubles)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("Entry.MDB"));
    cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
    ASSERT_EQ(SendDataByCheck(context()), ExportResult::Delivered);

    // 240302-002 gets a second soup and loses its voided invoice; 240302-004 (changed at 12:20) comes again.
    ASSERT_TRUE(db().exec(QStringLiteral("update orderi set qty = 2, amt = 200 where itemname = '例湯'")));
    // An upddate of 12:40 falls inside the next window (12:15 to 12:45), so check 2 is selected
    // again.
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set checkamt = 400, payamt1 = 400, "
                                         "upddate = '2024-03-02 12:40:00' where checkno = '240302-002'")));
    ASSERT_TRUE(db().exec(QStringLiteral("delete from invoice where invno = 'AB00000003'")));
    cycle(QStringLiteral("2024/03/02 12:15:00"), QStringLiteral("2024/03/02 12:45:00"));
    ASSERT_EQ(SendDataByCheck(context()), ExportResult::Delivered) << errorLog().toStdString();

    // The expected tables start from the first cycle's sorted tables. The indexes refer to sorted
    // positions: `master[1]` and `pay[1]` are serial 2, `inv[2]` is invoice AB00000003, and
    // `prod[2]` and `prod[3]` are check 2's two items.
    Rows master = kMaster, pay = kPay, inv = kInv, prod = kProd;
    master[1] = QStringLiteral("A01|POS|2|1|20240302|113000||U02||300|300|300|0|15|300|14||0|12345678|N|20240302||")
                    .split(QLatin1Char('|'));
    pay[1] = QStringLiteral("POS|2|1|400|03|5123456789012345|Master|").split(QLatin1Char('|'));
    inv.removeAt(2);
    // The new item amounts add up to the new payment: 240 + 160 = 400, which is the list prices
    // 300 + 200 less the discounts 60 + 40.
    prod[2] = QStringLiteral("POS|2|1|P003||1|240|300|-60|1||||0||0").split(QLatin1Char('|'));
    prod[3] = QStringLiteral("POS|2|2|||1|160|200|-40|2||||0||0").split(QLatin1Char('|'));
    // Sorted again so that a replaced row sits where `read()` will return it.
    std::sort(master.begin(), master.end());
    std::sort(prod.begin(), prod.end());
    EXPECT_EQ(read("SALE_MASTER"), master) << show(read("SALE_MASTER"));
    EXPECT_EQ(read("PAY"), pay) << show(read("PAY"));
    EXPECT_EQ(read("INV"), inv) << show(read("INV"));
    EXPECT_EQ(read("SALE_PROD"), prod) << show(read("SALE_PROD"));

    // A window without changes writes nothing and succeeds.
    cycle(QStringLiteral("2024/03/02 12:45:00"), QStringLiteral("2024/03/02 12:50:00"));
    // Comparing the file byte for byte shows that the empty window did not rewrite the file at
    // all, not merely that the row contents are the same.
    const QByteArray before = readFile(uploadPath());
    EXPECT_EQ(SendDataByCheck(context()), ExportResult::Delivered);
    EXPECT_EQ(readFile(uploadPath()), before);
}

// With a date instead of a window, the run copies that whole day into the day's file. Running it
// twice with identical expectations shows that the resend replaces the rows instead of adding to
// them.
TEST_F(CheckTransferTest, WholeDayGoesIntoItsDayFileAndAResendReplacesIt)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("20240301.MDB"));
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SendDataByCheck(context(), QDate(2024, 3, 1)), ExportResult::Delivered) << errorLog().toStdString();
        EXPECT_EQ(read("SALE_MASTER"), table({"A01|POS|6|1|20240301|194500||U01||210|210|210|0|10|210|10||0||N|20240301||"}));
        EXPECT_EQ(read("PAY"), table({"POS|6|1|210|00|||"}));
        EXPECT_EQ(read("INV"), table({"POS|6|1|AA|00000009|N"}));
        EXPECT_EQ(read("SALE_PROD"), table({"POS|6|1|P009||1|210|210|0|2|||C3|0||0"}));
    }
}

// An empty `problem` means the id is accepted. "AB-12" passes with five characters including a
// hyphen. Six characters fail on length; a non-ASCII letter or a "{" fails on the character rule.
TEST(StoreIdCheck, FiveLettersOrDigitsAtMost)
{
    const struct {
        const char* id;
        const char* problem;
    } cases[] = {
        {"A01", ""},
        {"AB-12", ""},
        {"ABCDEF", "店代號不可超過五碼"},
        {"A店", "店代號只能為英數字"},
        {"AB{", "店代號只能為英數字"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storeIdProblem(QString::fromUtf8(c.id)), QString::fromUtf8(c.problem)) << c.id;
}

// "STORE1" has six characters, so the length problem is shown to the operator, whose texts
// `ScriptedOperator` records. The unchanged file bytes show that the check happens before any
// write.
TEST_F(CheckTransferTest, UnusableStoreIdStopsTheRunBeforeAnythingIsWritten)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("Entry.MDB"));
    ScriptedOperator op;
    posParams().storeId = QStringLiteral("STORE1");
    cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
    const QByteArray before = readFile(uploadPath());
    EXPECT_EQ(SendDataByCheck(context()), ExportResult::Failed);
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("店代號不可超過五碼")});
    EXPECT_EQ(readFile(uploadPath()), before);
}

// A run that fails on its second check must undo its first check's replacement too, leaving the
// file exactly as the previous successful run left it.
TEST_F(CheckTransferTest, FailingInsertLeavesTheFileAsItWas)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("Entry.MDB"));
    cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
    ASSERT_EQ(SendDataByCheck(context()), ExportResult::Delivered);
    const QByteArray before = readFile(uploadPath());

    // The credit card number of the second check no longer fits its column: the run fails, and the first check,
    // already replaced inside the run, is not left half-written either.
    ScriptedOperator op;
    // Widens the POS column so the 60-digit number can be stored at the source; only the upload
    // file's column is then too short.
    ASSERT_TRUE(db().exec(QStringLiteral("alter table ocheck alter column custno type varchar(80)")));
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set custno = repeat('5', 60), upddate = '2024-03-02 12:40:00' "
                                         "where checkno = '240302-002'")));
    // An empty `last` again selects every check, so check 1 is replaced inside this run before
    // check 2 fails.
    cycle(QString(), QStringLiteral("2024/03/02 12:45:00"));
    EXPECT_EQ(SendDataByCheck(context()), ExportResult::Failed);
    EXPECT_TRUE(programLog().contains(QStringLiteral("寫入付款資料失敗,帳單序號:2"))) << programLog().toStdString();
    EXPECT_EQ(readFile(uploadPath()), before);
    // Beyond the identical bytes, the master rows read back as the first run's rows.
    EXPECT_EQ(read("SALE_MASTER"), kMaster);
}

/// Kills its own process (as kill -9 would) at the n-th yield of a run.
class KillingClock : public Clock {
public:
    // Counts down the yields. With n = 6, the first five `processEvents` calls return and the
    // sixth kills the process.
    explicit KillingClock(int n) : m_left(n) {}
    void processEvents() override
    {
        // SIGKILL cannot be caught, so no destructor, rollback or flush runs. Only what already
        // reached the file survives.
        if (--m_left == 0)
            ::raise(SIGKILL);
    }

private:
    int m_left;
};

// Each child is killed at a different point of the run. The parent then checks that the upload
// file is byte-identical to the fresh copy.
TEST_F(CheckTransferTest, KilledRunLeavesTheFileAsBefore)
{
    openUploadFile(QStringLiteral("Entry.MDB"), QStringLiteral("Entry.MDB"));
    const QByteArray before = readFile(uploadPath());
    // Taken before forking so that the child can open its own POS connection instead of using the
    // parent's.
    const QString connStr = db().connectionString();
    // Killed after the details were read, inside the run's transaction, and between two checks.
    for (int n : {6, 12, 20}) {
        // The child runs the transfer in its own process so that the kill ends only the child, and
        // the parent can go on checking.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<Connection> pos;
            KillingClock clock(n);
            // Exit code 3 marks a failed connect. The parent then sees a normal exit and fails the
            // `WIFSIGNALED` assertion.
            if (!ConnectADO(connStr, pos))
                ::_exit(3);
            SetDBType(*pos);
            cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
            RunContext ctx = context();
            ctx.pos = pos.get();
            // The killing clock is put into the context the run receives; `processEvents` is the
            // point where the run yields.
            ctx.clock = &clock;
            (void)SendDataByCheck(ctx);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A normal exit means the run finished in fewer than n yields, so the chosen counts no
        // longer reach the intended points.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before its " << n << "th yield";
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(readFile(uploadPath()), before) << n;
        EXPECT_TRUE(read("SALE_MASTER").isEmpty());
    }
    // The next run finds the file in order.
    reopenUploadFile();
    // After the killed runs, a normal run on the same file must still deliver all four checks.
    cycle(QString(), QStringLiteral("2024/03/02 12:15:00"));
    ASSERT_EQ(SendDataByCheck(context()), ExportResult::Delivered);
    EXPECT_EQ(read("SALE_MASTER"), kMaster);
}

} // namespace
} // namespace orl::test
