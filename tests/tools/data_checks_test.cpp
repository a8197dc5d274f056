// The barcode, item and order checks and their two repairs on a real PostgreSQL POS database.
#include "core/Globals.h"
#include "core/Operator.h"
#include "posdb/PosDb.h"
#include "support/PgTestDb.h"
#include "support/TestDoubles.h"
#include "tools/DataChecks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orl;
using orl::test::PgTestDb;

namespace {

// An empty price is planted as 0. A null remark becomes SQL NULL while QStringLiteral("") stays an
// empty string, and the checks tell the two apart.
struct Item {
    int typeNo;
    QString name;
    QString price;
    QString remark;
};

struct Line {
    QString day; // business day "YYYY-MM-DD"
    int typeNo;
    QString name;
};

// Doubles single quotes and wraps the text: O'Neil becomes 'O''Neil'.
QString lit(const QString& s)
{
    QString t = s;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

class DataChecksTest : public ::testing::Test {
protected:
    // Schema only, without sample rows, so each test sees just what it plants.
    DataChecksTest()
        : db(PgTestDb::Content::Schema)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Log and error files go to the temporary folder.
        globals().logPath = dir.filePath(QStringLiteral("Orlune.LOG"));
        globals().errPath = dir.filePath(QStringLiteral("Orlune.ERR"));
        setOperator(&op);
        // A skip or failure here leaves SetUp, so the test body never runs. usePosConnection()
        // comes after the check because it relies on a working connection.
        ORL_REQUIRE_PG(db);
        db.usePosConnection();
    }
    // The operator slot must not point at op once the fixture is destroyed.
    void TearDown() override { setOperator(nullptr); }

    /// Menu items get RNo 1, 2, … in the order given.
    void plant(const QList<Item>& items, const QList<Line>& lines)
    {
        for (const Item& i : items) {
            // The database numbers the rows, so the RNo expectations depend on insertion order and
            // on restarting the identity.
            ASSERT_TRUE(db.exec(QStringLiteral("insert into menuitem (typeno, itemname, price1, remark) "
                                               "values (%1, %2, %3, %4)")
                                    .arg(i.typeNo)
                                    .arg(lit(i.name), i.price.isEmpty() ? QStringLiteral("0") : i.price,
                                         i.remark.isNull() ? QStringLiteral("NULL") : lit(i.remark))))
                << db.lastError().toStdString();
        }
        for (const Line& l : lines) {
            ASSERT_TRUE(db.exec(QStringLiteral("insert into orderi (opdate, typeno, itemname) values ('%1', %2, %3)")
                                    .arg(l.day)
                                    .arg(l.typeNo)
                                    .arg(lit(l.name))))
                << db.lastError().toStdString();
        }
    }

    /// Every order line as "day type name", in a fixed order.
    QStringList lines()
    {
        QStringList out;
        auto rs = db.connection().query(
            QStringLiteral("select opdate, typeno, itemname from orderi order by opdate, typeno, itemname, rno"));
        EXPECT_TRUE(rs);
        // text() of opdate reads back as "2024/01/30", which is why expectations use slashes while
        // lines are planted with dashes.
        while (rs && rs->next())
            out << rs->text(QStringLiteral("opdate")) + u' ' + rs->text(QStringLiteral("typeno")) + u' ' +
                       rs->text(QStringLiteral("itemname"));
        return out;
    }

    QStringList menuRNos()
    {
        QStringList out;
        auto rs = db.connection().query(QStringLiteral("select rno from menuitem order by rno"));
        EXPECT_TRUE(rs);
        while (rs && rs->next())
            out << rs->text(QStringLiteral("rno"));
        return out;
    }

    /// Makes the database refuse a statement half way: deleting a menu item or writing an order line with `name`.
    void failOn(const QString& table, const QString& when)
    {
        // Created without OR REPLACE, so failOn can be called only once per database.
        ASSERT_TRUE(db.exec(QStringLiteral("create function boom() returns trigger as $$ begin "
                                           "raise exception 'refused on purpose'; end $$ language plpgsql")))
            << db.lastError().toStdString();
        // For menuitem the trigger fires before delete, for any other table before update. The
        // WHEN clause picks the rows, e.g. old.itemname = 'B'.
        ASSERT_TRUE(db.exec(QStringLiteral("create trigger boom before %1 on %2 for each row when (%3) execute "
                                           "function boom()")
                                .arg(table == QStringLiteral("menuitem") ? QStringLiteral("delete")
                                                                         : QStringLiteral("update"),
                                     table, when)))
            << db.lastError().toStdString();
    }

    QTemporaryDir dir;
    // Default answers pick the first button, so unscripted confirmations go ahead.
    orl::test::ScriptedOperator op{orl::test::ScriptedOperator::WhenEmpty::Default};
    PgTestDb db;
};

QStringList cells(const QList<MenuItemRow>& rows)
{
    QStringList out;
    for (const MenuItemRow& r : rows)
        out << QStringList{r.rno, r.typeNo, r.itemName, r.price, r.remark}.join(u'|');
    return out;
}

TEST_F(DataChecksTest, EachCheckFindsWhatIsPlantedAndNothingElse)
{
    plant(
        {
            {1, QStringLiteral("咖啡"), QStringLiteral("105"), QStringLiteral("01#C001")},     // 1 shared barcode
            {2, QStringLiteral("拿鐵"), QStringLiteral("120.5"), QStringLiteral("01#C001")},   // 2
            {1, QStringLiteral("咖啡"), QStringLiteral("105"), QStringLiteral("01#C009")},     // 3 shared type+name with 1
            {1, QStringLiteral("紅茶"), QStringLiteral("50"), QStringLiteral("01#T001")},      // 4 unique
            {3, QStringLiteral("蛋糕"), QStringLiteral("45"), QString()},                       // 5 NULL barcode
            {3, QStringLiteral("派"), QStringLiteral("45"), QStringLiteral("")},               // 6 empty barcode
            {4, QStringLiteral("布丁"), QStringLiteral("30"), QStringLiteral("")},             // 7 empty barcode
            {5, QStringLiteral("O'Neil "), QStringLiteral("70"), QStringLiteral("02#M'1 ")},   // 8 quote, blanks
            {1, QStringLiteral("奶茶"), QStringLiteral("60"), QStringLiteral("02#M'1 ")},      // 9
            {5, QStringLiteral("O'Neil "), QStringLiteral("70"), QStringLiteral("02#M'1")},    // 10 no trailing blank
        },
        {
            {QStringLiteral("2024-01-29"), 9, QStringLiteral("前一天")},
            {QStringLiteral("2024-01-30"), 1, QStringLiteral("咖啡")},
            {QStringLiteral("2024-01-30"), 1, QStringLiteral("咖啡")},
            {QStringLiteral("2024-01-30"), 8, QStringLiteral("舊品")},
            {QStringLiteral("2024-01-30"), 5, QStringLiteral("O'Neil ")},
            {QStringLiteral("2024-01-31"), 8, QStringLiteral("舊品")},
            {QStringLiteral("2024-01-31"), 7, QStringLiteral("已刪除")},
            {QStringLiteral("2024-01-31"), 5, QStringLiteral("O'Neil")},
            {QStringLiteral("2024-02-01"), 6, QStringLiteral("範圍外")},
        });
    DataChecks checks(db.connection());

    const auto barcodes = checks.checkBarcodes();
    ASSERT_TRUE(barcodes);
    // Row 10's barcode lacks the trailing blank of rows 8 and 9, so it pairs with neither:
    // barcodes compare exactly. Rows 5, 6 and 7 have no barcode and never pair. Within a barcode,
    // rows come in type order (9 of type 1 before 8 of type 5).
    EXPECT_EQ(cells(*barcodes), (QStringList{
                                    QStringLiteral("1|1|咖啡|105|01#C001"),
                                    QStringLiteral("2|2|拿鐵|120.5|01#C001"),
                                    QStringLiteral("9|1|奶茶|60|02#M'1 "),
                                    QStringLiteral("8|5|O'Neil |70|02#M'1 "),
                                }));

    const auto items = checks.checkItems();
    ASSERT_TRUE(items);
    // Same type and name pair up: 1 and 3, and 8 and 10, whose barcodes differ.
    EXPECT_EQ(cells(*items), (QStringList{
                                 QStringLiteral("1|1|咖啡|105|"),
                                 QStringLiteral("3|1|咖啡|105|"),
                                 QStringLiteral("8|5|O'Neil |70|"),
                                 QStringLiteral("10|5|O'Neil |70|"),
                             }));

    const auto gaps = checks.checkOrders(QDate(2024, 1, 30), QDate(2024, 1, 31));
    ASSERT_TRUE(gaps);
    QStringList gapText;
    for (const OrderGap& g : *gaps)
        gapText << g.typeNo + u'|' + g.itemName;
    // Only days 30 and 31 count, and each missing type and name appears once: 8 has two lines but
    // one entry. "O'Neil" without the blank has no menu item, and 1 and "O'Neil " do.
    EXPECT_EQ(gapText, (QStringList{QStringLiteral("5|O'Neil"), QStringLiteral("7|已刪除"), QStringLiteral("8|舊品")}));

    // Nothing to find is a result too.
    const auto none = checks.checkOrders(QDate(2023, 1, 1), QDate(2023, 1, 2));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(DataChecksTest, AFailingCheckIsReportedAndGivesNoRows)
{
    ASSERT_TRUE(db.exec(QStringLiteral("drop table menuitem")));
    DataChecks checks(db.connection());
    EXPECT_FALSE(checks.checkBarcodes());
    EXPECT_FALSE(checks.checkItems());
    // Each failing check shows one alert and returns no result.
    EXPECT_EQ(op.asked.size(), 2); // one alert each
}

// marked and deleted refer to positions in the grid from checkBarcodes, not to RNo.
struct DeleteCase {
    const char* name;
    QList<Item> items;
    QList<bool> marked;
    QList<int> deleted;
    QStringList menuLeft;
    QStringList linesAfter;
};

TEST_F(DataChecksTest, DeletingMovesOrderLinesToTheSurvivor)
{
    const QString d1 = QStringLiteral("2024-01-30"), d2 = QStringLiteral("2024-01-31");
    // Planted again in every case: types 1, 2 and 4 named A, B and D.
    const QList<Line> orderLines = {{d1, 1, QStringLiteral("A")}, {d2, 1, QStringLiteral("A")},
                                    {d1, 2, QStringLiteral("B")}, {d2, 4, QStringLiteral("D")}};
    const QList<DeleteCase> cases = {
        // Three items of one barcode, the first two marked: A's lines go to B, then on to C with B's own.
        {"chain",
         {{1, QStringLiteral("A"), {}, QStringLiteral("X#1")},
          {2, QStringLiteral("B"), {}, QStringLiteral("X#1")},
          {3, QStringLiteral("C"), {}, QStringLiteral("X#1")},
          {4, QStringLiteral("D"), {}, QStringLiteral("Y#1")}},
         {true, true, false, false},
         {0, 1},
         {QStringLiteral("3"), QStringLiteral("4")},
         {QStringLiteral("2024/01/30 3 C"), QStringLiteral("2024/01/30 3 C"), QStringLiteral("2024/01/31 3 C"),
          QStringLiteral("2024/01/31 4 D")}},
        // Every item of the barcode marked: the last one finds no survivor and its lines keep its name.
        {"all marked",
         {{1, QStringLiteral("A"), {}, QStringLiteral("X#1")}, {2, QStringLiteral("B"), {}, QStringLiteral("X#1")}},
         {true, true},
         {0, 1},
         {},
         {QStringLiteral("2024/01/30 2 B"), QStringLiteral("2024/01/30 2 B"), QStringLiteral("2024/01/31 2 B"),
          QStringLiteral("2024/01/31 4 D")}},
        // A survivor of type 0 or without a name takes no lines.
        {"survivor type 0", // listed first: the grid orders by type
         {{1, QStringLiteral("A"), {}, QStringLiteral("X#1")}, {0, QStringLiteral("Z"), {}, QStringLiteral("X#1")}},
         {false, true},
         {1},
         {QStringLiteral("2")},
         {QStringLiteral("2024/01/30 1 A"), QStringLiteral("2024/01/30 2 B"), QStringLiteral("2024/01/31 1 A"),
          QStringLiteral("2024/01/31 4 D")}},
        {"survivor without name",
         {{1, QStringLiteral("A"), {}, QStringLiteral("X#1")}, {5, QStringLiteral(" "), {}, QStringLiteral("X#1")}},
         {true, false},
         {0},
         {QStringLiteral("2")},
         {QStringLiteral("2024/01/30 1 A"), QStringLiteral("2024/01/30 2 B"), QStringLiteral("2024/01/31 1 A"),
          QStringLiteral("2024/01/31 4 D")}},
        // Nothing marked: the question is asked, nothing changes.
        {"none marked",
         {{1, QStringLiteral("A"), {}, QStringLiteral("X#1")}, {2, QStringLiteral("B"), {}, QStringLiteral("X#1")}},
         {false, false},
         {},
         {QStringLiteral("1"), QStringLiteral("2")},
         {QStringLiteral("2024/01/30 1 A"), QStringLiteral("2024/01/30 2 B"), QStringLiteral("2024/01/31 1 A"),
          QStringLiteral("2024/01/31 4 D")}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the identity makes RNo begin at 1 in every case, as menuLeft expects.
        ASSERT_TRUE(db.exec(QStringLiteral("truncate menuitem, orderi restart identity")));
        plant(c.items, orderLines);
        DataChecks checks(db.connection());
        const auto rows = checks.checkBarcodes();
        ASSERT_TRUE(rows);
        // Clears anything asked so far, so texts() holds only the deletion question.
        op.asked.clear();
        QList<int> deleted;
        int started = 0;
        // The callback runs once when the work begins, after the confirmation.
        EXPECT_EQ(checks.deleteItems(*rows, c.marked, &deleted, [&] { ++started; }), DataChecks::Outcome::Done);
        EXPECT_EQ(op.texts(), QStringList{QStringLiteral("你確定要從MENU中刪除所選擇的品項嗎?")});
        EXPECT_EQ(started, 1);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(menuRNos(), c.menuLeft);
        EXPECT_EQ(lines(), c.linesAfter);
        // Success leaves no transaction open.
        EXPECT_FALSE(db.connection().inTransaction());
    }
}

TEST_F(DataChecksTest, RepairsAskFirstAndCancelChangesNothing)
{
    plant({{1, QStringLiteral("A"), {}, QStringLiteral("X#1")}, {2, QStringLiteral("B"), {}, QStringLiteral("X#1")}},
          {{QStringLiteral("2024-01-30"), 1, QStringLiteral("A")}});
    DataChecks checks(db.connection());
    const auto rows = checks.checkBarcodes();
    ASSERT_TRUE(rows);
    const QStringList before = lines();

    // Answer 1 to both questions, which both repairs report as Cancelled before any work begins.
    op.confirms = {1, 1};
    int started = 0;
    QList<int> deleted;
    EXPECT_EQ(checks.deleteItems(*rows, {true, true}, &deleted, [&] { ++started; }), DataChecks::Outcome::Cancelled);
    const OrderFix fix{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("B")};
    EXPECT_EQ(checks.fixOrders(QDate(2024, 1, 30), QDate(2024, 1, 30), {fix}, nullptr, [&] { ++started; }),
              DataChecks::Outcome::Cancelled);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(op.asked.size(), 2);
    EXPECT_EQ(menuRNos(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(lines(), before);

    // An empty grid asks nothing.
    op.asked.clear();
    // An empty grid ends Done without a question.
    EXPECT_EQ(checks.deleteItems({}, {}, &deleted), DataChecks::Outcome::Done);
    EXPECT_TRUE(op.asked.isEmpty());
}

TEST_F(DataChecksTest, ADeletionThatFailsHalfWayIsUndoneEntirely)
{
    plant({{1, QStringLiteral("A"), {}, QStringLiteral("X#1")},
           {2, QStringLiteral("B"), {}, QStringLiteral("X#1")},
           {3, QStringLiteral("C"), {}, QStringLiteral("X#1")}},
          {{QStringLiteral("2024-01-30"), 1, QStringLiteral("A")},
           {QStringLiteral("2024-01-31"), 2, QStringLiteral("B")}});
    const QStringList before = lines();
    // A's lines move and A is deleted; then B's deletion is refused.
    failOn(QStringLiteral("menuitem"), QStringLiteral("old.itemname = 'B'"));
    DataChecks checks(db.connection());
    const auto rows = checks.checkBarcodes();
    ASSERT_TRUE(rows);
    // Prefilled with 99 to show a failure empties the list.
    QList<int> deleted = {99};
    EXPECT_EQ(checks.deleteItems(*rows, {true, true, false}, &deleted), DataChecks::Outcome::Failed);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(menuRNos(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(lines(), before);
    // The trigger's message reaches the operator in the last alert.
    EXPECT_TRUE(op.texts().last().contains(QStringLiteral("refused on purpose")));
    EXPECT_FALSE(db.connection().inTransaction());
    // The connection works on normally afterwards.
    EXPECT_TRUE(db.connection().execute(QStringLiteral("update menuitem set price1 = 1 where rno = 3")));
    auto rs = db.connection().query(QStringLiteral("select price1 from menuitem where rno = 3"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->text(QStringLiteral("price1")), QStringLiteral("1"));
}

TEST_F(DataChecksTest, FixingOrdersRewritesOnlyTheRangeAndTheRowsWithANewItem)
{
    plant({},
          {
              {QStringLiteral("2024-01-29"), 8, QStringLiteral("舊品")},
              {QStringLiteral("2024-01-30"), 8, QStringLiteral("舊品")},
              {QStringLiteral("2024-01-31"), 8, QStringLiteral("舊品")},
              {QStringLiteral("2024-01-31"), 8, QStringLiteral("其他")},
              {QStringLiteral("2024-01-31"), 5, QStringLiteral("O'Neil ")},
              {QStringLiteral("2024-01-31"), 6, QStringLiteral("清掉")},
              {QStringLiteral("2024-02-01"), 8, QStringLiteral("舊品")},
          });
    const QList<OrderFix> rows = {
        {QStringLiteral("8"), QStringLiteral("舊品"), QStringLiteral("C001"), QStringLiteral("1"), QStringLiteral("咖啡")},
        // Typed text with quotes and comment marks is data.
        {QStringLiteral("5"), QStringLiteral("O'Neil "), QStringLiteral("x'--"), QStringLiteral("2"),
         QStringLiteral("Tea'; drop table orderi; --")},
        // A code cleared after its lookup, a type 0 and a missing name are skipped.
        {QStringLiteral("6"), QStringLiteral("清掉"), QStringLiteral(" "), QStringLiteral("3"), QStringLiteral("X")},
        {QStringLiteral("6"), QStringLiteral("清掉"), QStringLiteral("K1"), QStringLiteral("0"), QStringLiteral("X")},
        {QStringLiteral("6"), QStringLiteral("清掉"), QStringLiteral("K1"), QStringLiteral("3"), QStringLiteral(" ")},
    };
    DataChecks checks(db.connection());
    qint64 changed = 0;
    EXPECT_EQ(checks.fixOrders(QDate(2024, 1, 30), QDate(2024, 1, 31), rows, &changed), DataChecks::Outcome::Done);
    // Three lines change: 舊品 on days 30 and 31, and "O'Neil " with its trailing blank. Days 29 and
    // 02-01 lie outside the range, 其他 has a different name, and the three 清掉 rows are skipped.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("你確定要修改所選營業日的點單嗎?")});
    EXPECT_EQ(lines(), (QStringList{
                           QStringLiteral("2024/01/29 8 舊品"),
                           QStringLiteral("2024/01/30 1 咖啡"),
                           QStringLiteral("2024/01/31 1 咖啡"),
                           QStringLiteral("2024/01/31 2 Tea'; drop table orderi; --"),
                           QStringLiteral("2024/01/31 6 清掉"),
                           QStringLiteral("2024/01/31 8 其他"),
                           QStringLiteral("2024/02/01 8 舊品"),
                       }));

    // Nothing left to apply: no question, nothing changed.
    op.asked.clear();
    // rows.mid(2) holds only the skipped rows, so nothing is applied and nothing is asked.
    EXPECT_EQ(checks.fixOrders(QDate(2024, 1, 30), QDate(2024, 1, 31), rows.mid(2), &changed),
              DataChecks::Outcome::Done);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(op.asked.isEmpty());
}

TEST_F(DataChecksTest, AnOrderFixThatFailsHalfWayIsUndoneEntirely)
{
    plant({}, {{QStringLiteral("2024-01-30"), 8, QStringLiteral("舊品")},
               {QStringLiteral("2024-01-30"), 9, QStringLiteral("壞")}});
    const QStringList before = lines();
    // The second fix writes 'BOOM' and is refused after the first fix has already rewritten its
    // line.
    failOn(QStringLiteral("orderi"), QStringLiteral("new.itemname = 'BOOM'"));
    const QList<OrderFix> rows = {
        {QStringLiteral("8"), QStringLiteral("舊品"), QStringLiteral("C1"), QStringLiteral("1"), QStringLiteral("咖啡")},
        {QStringLiteral("9"), QStringLiteral("壞"), QStringLiteral("C2"), QStringLiteral("2"), QStringLiteral("BOOM")},
    };
    DataChecks checks(db.connection());
    EXPECT_EQ(checks.fixOrders(QDate(2024, 1, 30), QDate(2024, 1, 30), rows), DataChecks::Outcome::Failed);
    // The first fix is undone as well.
    EXPECT_EQ(lines(), before);
    EXPECT_FALSE(db.connection().inTransaction());
}

TEST_F(DataChecksTest, TypedBarcodesAreMatchedLiterally)
{
    plant({{1, QStringLiteral("AB"), {}, QStringLiteral("01#AB1")},
           {2, QStringLiteral("A_1"), {}, QStringLiteral("01#A_1")},
           {3, QStringLiteral("pct"), {}, QStringLiteral("01#50%")},
           {4, QStringLiteral("quote"), {}, QStringLiteral("01#O'K")},
           {5, QStringLiteral("bang"), {}, QStringLiteral("01#!x[y]")},
           {6, QStringLiteral("C1"), {}, QStringLiteral("01#C001")},
           {7, QStringLiteral("C2"), {}, QStringLiteral("02#C001")},
           {8, QStringLiteral("tail"), {}, QStringLiteral("01#C0010")}},
          {});
    DataChecks checks(db.connection());
    const struct {
        const char* code;
        const char* name; // nullptr: not found
    } cases[] = {
        {"C001", "C1"},    // several items: the first one
        {" C001 ", "C1"},  // blanks around the typed code
        {"A_1", "A_1"},    // "_" is no wildcard
        {"AB1", "AB"},
        {"50%", "pct"},    // "%" is no wildcard
        {"%", nullptr},
        {"_", nullptr},
        {"O'K", "quote"},  // a quote is data
        {"!x[y]", "bang"}, // the escape mark and brackets too
        {"' or ''='", nullptr},
        {"x' or 1=1 --", nullptr},
        {"C00", nullptr},  // the code ends the barcode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts true to show that a lookup that works, found or not, clears it.
        bool failed = true;
        const auto found = checks.lookupBarcode(QString::fromUtf8(c.code), &failed);
        EXPECT_FALSE(failed);
        // C001 matches "01#C001" and "02#C001" but not "01#C0010": the typed code must match the
        // whole text after '#'.
        ASSERT_EQ(found.has_value(), c.name != nullptr);
        if (found) {
            EXPECT_EQ(found->itemName, QString::fromUtf8(c.name));
        }
    }
    EXPECT_TRUE(op.asked.isEmpty());
    ASSERT_TRUE(db.exec(QStringLiteral("drop table menuitem")));
    bool failed = false;
    // A failed query is reported through failed, not as "not found".
    EXPECT_FALSE(checks.lookupBarcode(QStringLiteral("C001"), &failed));
    EXPECT_TRUE(failed);
}

TEST(DataChecksDays, BusinessDayTexts)
{
    EXPECT_EQ(DataChecks::businessDay(QStringLiteral("2024/01/31")), QDate(2024, 1, 31));
    EXPECT_EQ(DataChecks::businessDay(QStringLiteral(" 2024-02-29 ")), QDate(2024, 2, 29));
    // Blank, an impossible day such as February 30, letters and trailing characters all give no
    // date.
    for (const char* bad : {"", "  ", "2024/02/30", "abc", "20240131x"})
        EXPECT_FALSE(DataChecks::businessDay(QString::fromUtf8(bad))) << bad;
}

} // namespace
