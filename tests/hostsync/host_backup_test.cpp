// Work mode KORA: the running day's open checks and the shifts in RQ3.MDB, read back with mdb-export and compared
// column by column with the POS rows the copy selects.
#include "UploadFileTestEnv.h"

#include "core/Money.h"
#include "hostsync/CheckWriters.h"
#include "hostsync/HostBackup.h"

namespace orl::test {
namespace {

/// A value as both sides print it: dates at midnight without the time, numbers in plain form.
QString norm(QString v)
{
    // Chops the 9 characters of " 00:00:00", so "2024/03/02 00:00:00" becomes "2024/03/02". Times
    // other than midnight stay whole. Both sides pass through `norm`, so POS text and file text
    // meet in one form.
    if (v.endsWith(QStringLiteral(" 00:00:00")))
        v.chop(9);
    bool ok = false;
    const Money m = Money::parse(v, &ok);
    if (ok && v.contains(QLatin1Char('.')))
        v = m.plain();
    return v;
}

// Runs KORA against the `kora/kora.sql` fixture, and opens a fresh RQ3.MDB before each test.
class HostBackupTest : public UploadFileTest {
protected:
    void SetUp() override
    {
        setUpWorld(QStringLiteral("kora/kora.sql"));
        if (HasFatalFailure() || IsSkipped())
            return;
        settings().workMode = QStringLiteral("KORA");
        // The tests below show shifts being copied with "SVCSE" and not without it.
        posParams().custApp = QStringLiteral("SVCSE");
        posParams().opDate = QStringLiteral("2024/03/02");
        openUploadFile(QStringLiteral("RQ3Proto.MDB"), QStringLiteral("RQ3.MDB"));
    }
    void cycle(const QString& last, const QString& now)
    {
        settings().lastCheckTime = last;
        settings().checkTime = now;
    }

    /// The file's rows of `table`, each as the listed columns' values.
    QStringList fileRows(const QString& table, const QStringList& columns)
    {
        // Unsorted and with the header, so row 0 gives the column positions. Sorting happens after
        // the columns are picked.
        const Rows all = exportTable(uploadPath(), table, false, true);
        QStringList out;
        if (all.isEmpty())
            return out;
        QList<int> at;
        for (const QString& c : columns) {
            int i = 0;
            // Column names are matched without regard to case, because the lists spell them the
            // way the POS tables do. A missing name leaves `i` at the row length. `value(i)` then
            // yields an empty string, so the test fails on the expectation rather than crashing.
            while (i < all[0].size() && all[0][i].compare(c, Qt::CaseInsensitive) != 0)
                ++i;
            EXPECT_LT(i, all[0].size()) << "no column " << c.toStdString() << " in " << table.toStdString();
            at << i;
        }
        // Starts at 1 to skip the header row.
        for (qsizetype r = 1; r < all.size(); ++r) {
            QStringList v;
            for (int i : at)
                v << norm(all[r].value(i));
            out << v.join(QLatin1Char('|'));
        }
        out.sort();
        return out;
    }
    /// The POS rows of `table` that `where` selects, as the copy must hold them: `fixed` columns take the given
    /// value instead of the POS's.
    QStringList posRows(const QString& table, const QString& where, const QStringList& columns,
                        const QHash<QString, QString>& fixed)
    {
        QStringList out;
        // `table` and `where` are spliced into the query as given. The callers pass only the fixed
        // table names and key lists of these tests.
        auto rs = db().connection().query(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where);
        EXPECT_TRUE(rs) << db().connection().lastError().toStdString();
        while (rs && rs->next()) {
            QStringList v;
            for (const QString& c : columns)
                v << (fixed.contains(c) ? fixed.value(c) : norm(rs->text(c)));
            out << v.join(QLatin1Char('|'));
        }
        out.sort();
        return out;
    }
    // Only columns whose kind is neither Now nor Null are compared, since those two kinds do not
    // take their value from the POS row.
    static QStringList carried(const QList<CheckColumn>& cols)
    {
        QStringList out;
        for (const CheckColumn& c : cols)
            if (c.kind != CheckColumnKind::Now && c.kind != CheckColumnKind::Null)
                out << c.name;
        return out;
    }
    /// Every table of the copy holds exactly the listed checks and shifts as the POS has them now.
    void expectCopyOf(const QString& checks, const QString& shifts)
    {
        const QString in = QStringLiteral(" in (") + checks + QStringLiteral(")");
        // In every table the copy holds an empty OPDate and zero customer counts, whatever the POS
        // has. Items also get an empty StoreID.
        const QHash<QString, QString> open = {{QStringLiteral("OPDate"), QString()},
                                              {QStringLiteral("CustCount01"), QStringLiteral("0")},
                                              {QStringLiteral("CustCount02"), QStringLiteral("0")},
                                              {QStringLiteral("CustCount03"), QStringLiteral("0")},
                                              {QStringLiteral("CustCount04"), QStringLiteral("0")}};
        QHash<QString, QString> items = open;
        items.insert(QStringLiteral("StoreID"), QString());
        const struct {
            const char* table;
            const char* key;
            QStringList columns;
            QHash<QString, QString> fixed;
        } tables[] = {
            {"OCheck", "CheckNo", carried(ocheckColumns()), open},
            {"OrderH", "CheckNo", carried(orderhColumns()), open},
            {"OrderI", "RefCheckNo", carried(orderiColumns()), items},
            {"INVOICE", "CheckNo", carried(invoiceColumns()), open},
        };
        for (const auto& t : tables) {
            const QString table = QLatin1String(t.table);
            const QStringList want = posRows(table, QLatin1String(t.key) + in, t.columns, t.fixed);
            // Guards against an empty selection, where two empty lists would compare equal and the
            // check would pass on nothing.
            EXPECT_FALSE(want.isEmpty()) << t.table;
            EXPECT_EQ(fileRows(table, t.columns), want) << t.table;
        }
        QStringList shiftCols = {QStringLiteral("OPDate"), QStringLiteral("ShiftID"), QStringLiteral("ShiftName"),
                                 QStringLiteral("UserID"), QStringLiteral("TimeB"),   QStringLiteral("TimeE"),
                                 QStringLiteral("InvNoB"), QStringLiteral("InvNoE")};
        shiftCols << shiftNumberColumns() << QStringLiteral("POSID") << QStringLiteral("Remark")
                  << QStringLiteral("StoreID");
        // Shifts are matched on the same columns, with StoreID empty in the copy.
        EXPECT_EQ(fileRows(QStringLiteral("OSHIFT"), shiftCols),
                  posRows(QStringLiteral("OSHIFT"), QStringLiteral("shiftid in (") + shifts + QStringLiteral(")"),
                          shiftCols, {{QStringLiteral("StoreID"), QString()}}));
    }
};

TEST_F(HostBackupTest, CycleCopiesTheBilledOpenChecksAndTheShiftsOfTheWindow)
{
    // The window 09:00 to 12:00 holds the billed checks K-001 and K-002 and shift 1.
    cycle(QStringLiteral("2024/03/02 09:00:00"), QStringLiteral("2024/03/02 12:00:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered) << errorLog().toStdString();
    expectCopyOf(QStringLiteral("'K-001', 'K-002'"), QStringLiteral("'1'"));
}

TEST_F(HostBackupTest, SecondCycleReplacesChangedChecksAndNeverDoubles)
{
    cycle(QStringLiteral("2024/03/02 09:00:00"), QStringLiteral("2024/03/02 12:00:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered);

    // K-001 loses its voided line and gets another tea; the shift is updated; K-003 is billed.
    ASSERT_TRUE(db().exec(QStringLiteral("delete from orderi where refcheckno = 'K-001' and delmark = 'X'")));
    ASSERT_TRUE(db().exec(QStringLiteral("update orderi set qty = 3, amt = 450 where refcheckno = 'K-001'")));
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set checkamt = 480, cashamt = 480, "
                                         "upddate = '2024-03-02 12:20:00' where checkno = 'K-001'")));
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set billtime = '12:25', upddate = '2024-03-02 12:25:00' "
                                         "where checkno = 'K-003'")));
    ASSERT_TRUE(db().exec(QStringLiteral("update oshift set timee = '12:30:00', cashamt = 810, "
                                         "upddate = '2024-03-02 12:30:00' where shiftid = '1'")));
    ASSERT_TRUE(db().exec(QStringLiteral("insert into invoice (checkno, invno, invamt, invdate, fileDate) values "
                                         "('K-003', 'AB00000004', 100, '2024-03-02 12:25:00', '2024-03-02 12:25:00')")));
    // The next window starts where the first one ended; K-001, K-003 and shift 1 were changed
    // inside it.
    cycle(QStringLiteral("2024/03/02 12:00:00"), QStringLiteral("2024/03/02 12:40:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered) << errorLog().toStdString();
    // K-002, untouched since, keeps its copy from the first cycle.
    expectCopyOf(QStringLiteral("'K-001', 'K-002', 'K-003'"), QStringLiteral("'1'"));
}

TEST_F(HostBackupTest, WithoutChecksTheShiftsAreStillCopiedAndOnlyForSvcse)
{
    // The window 11:35 to 12:00 holds only a shift update, yet the run delivers and writes that
    // shift.
    cycle(QStringLiteral("2024/03/02 11:35:00"), QStringLiteral("2024/03/02 12:00:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered);
    EXPECT_TRUE(rows(QStringLiteral("OCheck")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("OSHIFT")).size(), 1);

    reopenUploadFile();
    // Clearing custApp switches off the shift copy. OSHIFT is emptied first, so any shift row
    // afterwards would have come from this run.
    posParams().custApp = QString();
    ASSERT_TRUE(upload()->execute(QStringLiteral("delete from OSHIFT")));
    // An empty `last` selects both checks of the day.
    cycle(QString(), QStringLiteral("2024/03/02 12:00:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered);
    EXPECT_EQ(rows(QStringLiteral("OCheck")).size(), 2);
    EXPECT_TRUE(rows(QStringLiteral("OSHIFT")).isEmpty());
}

TEST_F(HostBackupTest, AFailingCheckLeavesTheFileAsItWasAndAFailingShiftIsSkipped)
{
    cycle(QStringLiteral("2024/03/02 09:00:00"), QStringLiteral("2024/03/02 12:00:00"));
    ASSERT_EQ(SendDataByKORA(context()), ExportResult::Delivered);
    const QByteArray before = readFile(uploadPath());

    // K-002's remark no longer fits the file's column: nothing of the run reaches the file.
    ASSERT_TRUE(db().exec(QStringLiteral("alter table ocheck alter column remark type varchar(300)")));
    // 256 characters exceed the file's Remark column. Widening the POS column first lets the value
    // be stored at the source.
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set remark = repeat('x', 256), "
                                         "upddate = '2024-03-02 12:20:00' where checkno = 'K-002'")));
    cycle(QStringLiteral("2024/03/02 12:00:00"), QStringLiteral("2024/03/02 12:40:00"));
    EXPECT_EQ(SendDataByKORA(context()), ExportResult::Failed);
    // Byte-identical: even K-001, written earlier in the same run, did not reach the file.
    EXPECT_EQ(readFile(uploadPath()), before);

    // A shift that cannot be written is left out; the checks and the other shifts are copied.
    ASSERT_TRUE(db().exec(QStringLiteral("update ocheck set remark = '' where checkno = 'K-002'")));
    // Shift 1 now fails in the same way, while the new shift 3 is sound.
    ASSERT_TRUE(db().exec(QStringLiteral("alter table oshift alter column remark type varchar(300)")));
    ASSERT_TRUE(db().exec(QStringLiteral("update oshift set remark = repeat('x', 256), "
                                         "upddate = '2024-03-02 12:30:00' where shiftid = '1'")));
    ASSERT_TRUE(db().exec(QStringLiteral("insert into oshift (opdate, shiftid, shiftname, filedate) values "
                                         "('2024-03-02', '3', '午班', '2024-03-02 12:35:00')")));
    // A failing shift does not fail the run; the checks are written, including K-002 with its
    // emptied remark.
    EXPECT_EQ(SendDataByKORA(context()), ExportResult::Delivered) << errorLog().toStdString();
    EXPECT_EQ(fileRows(QStringLiteral("OCheck"), {QStringLiteral("CheckNo"), QStringLiteral("Remark")}),
              (QStringList{QStringLiteral("K-001|靠窗"), QStringLiteral("K-002|")}));
    // Shift 1 keeps its earlier copy.
    EXPECT_EQ(fileRows(QStringLiteral("OSHIFT"), {QStringLiteral("ShiftID"), QStringLiteral("Remark")}),
              (QStringList{QStringLiteral("1|交班"), QStringLiteral("3|")}));
}

} // namespace
} // namespace orl::test
