// The tabs "檢查條碼" and "檢查點單" offscreen, on a PostgreSQL POS database.
#include "GuiTestSupport.h"
#include "support/ScriptedOperator.h"

#include "gui/CheckTabs.h"
#include "gui/DialogHooks.h"
#include "gui/MainWindow.h"
#include "posdb/PosDb.h"
#include "service/Service.h"
#include "support/PgTestDb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace orl;
using namespace orl::gui;
using orl::test::PgTestDb;
using orl::test::ScriptedOperator;

namespace {

/// Passes every call to the test database and notes whether `watched` took input at that moment.
class WatchingConnection : public Connection {
public:
    // Forwards every call to the test database. Before each query or statement, it records whether
    // the watched widget was enabled. Transaction calls are not recorded.
    WatchingConnection(Connection& real, QWidget* watched)
        : m_real(real)
        , m_watched(watched)
    {
        // The dialect is copied so SQL is built for the real database.
        m_dialect = real.dialect();
    }
    // One entry per query or statement, in the order they ran.
    QList<bool> enabledSeen;

    bool isOpen() const override { return m_real.isOpen(); }
    // The comma operator runs note() before the forwarded call, so the entry shows the window
    // state at the moment the statement was issued.
    std::unique_ptr<Recordset> query(const QString& sql) override { return note(), m_real.query(sql); }
    bool execute(const QString& sql, qint64* affected) override { return note(), m_real.execute(sql, affected); }
    std::unique_ptr<Recordset> queryBound(const QString& sql, const SqlParams& p) override
    {
        return note(), m_real.queryBound(sql, p);
    }
    bool executeBound(const QString& sql, const SqlParams& p, qint64* affected) override
    {
        return note(), m_real.executeBound(sql, p, affected);
    }
    bool beginTransaction() override { return m_real.beginTransaction(); }
    bool commit() override { return m_real.commit(); }
    bool rollback() override { return m_real.rollback(); }
    bool inTransaction() const override { return m_real.inTransaction(); }
    QString lastError() const override { return m_real.lastError(); }
    QString connectionString() const override { return m_real.connectionString(); }
    QString provider() const override { return m_real.provider(); }
    // Always reports a live connection without asking the database.
    bool ping() override { return true; }

private:
    void note() { enabledSeen.append(m_watched->isEnabled()); }
    Connection& m_real;
    QWidget* m_watched;
};

QString cell(const QTableWidget* g, int row, int column)
{
    const QTableWidgetItem* item = g->item(row, column);
    // A missing item reads as an empty string, so unset cells compare equal to QString().
    return item ? item->text() : QString();
}

class CheckTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removes dialog drivers queued by an earlier test.
        clearDialogDrivers();
        ORL_REQUIRE_PG(db);
        // A, B and C share remark X#1 for the barcode check, and D appears under two remarks.
        // Quotes in O'K and x'y exercise SQL quoting. Order lines of types 8 and 9 have no menu
        // item, and the 2024-02-01 line falls outside the date range used below.
        for (const char* sql : {
                 "insert into menuitem (typeno, itemname, price1, remark) values "
                 "(1, 'A', 105, 'X#1'), (2, 'B', 50.5, 'X#1'), (3, 'C', 45, 'X#1'), (4, 'D', 30, 'X#2'), "
                 "(4, 'D', 30, 'Y#9'), (5, 'O''K', 10, '01#K''1')",
                 "insert into orderi (opdate, typeno, itemname) values "
                 "('2024-01-30', 1, 'A'), ('2024-01-30', 8, '舊品'), ('2024-01-31', 8, '舊品'), "
                 "('2024-01-31', 9, 'x''y'), ('2024-02-01', 8, '舊品')",
             })
            ASSERT_TRUE(db.exec(QString::fromUtf8(sql))) << db.lastError().toStdString();
        // CheckTabs asks the first callback whether the service runs and passes status texts to
        // the second callback, which collects them in messages.
        tabs = new CheckTabs([this]() { return running; }, [this](const QString& t) { messages << t; }, &window);
        // Lets the tabs disable and re-enable the window around a command; the watching connection
        // sees the result.
        QObject::connect(tabs, &CheckTabs::windowEnabled, &window, &QWidget::setEnabled);
        auto conn = std::make_unique<WatchingConnection>(db.connection(), &window);
        watch = conn.get();
        // Installed as the POS connection so every statement from the tabs is recorded; TearDown
        // removes it again.
        setPosConnection(std::move(conn));
    }
    void TearDown() override { setPosConnection(nullptr); }

    QStringList lines(const QString& where = QStringLiteral("1=1"))
    {
        QStringList out;
        auto rs = db.connection().query(QStringLiteral("select typeno, itemname from orderi where ") + where +
                                        QStringLiteral(" order by rno"));
        while (rs && rs->next())
            out << rs->text(QStringLiteral("typeno")) + u' ' + rs->text(QStringLiteral("itemname"));
        return out;
    }

    // Members are built in declaration order. TempHome points the globals at a private folder
    // first, op registers itself as the operator, and window is built before tabs, which it owns
    // as their parent.
    orl::test::TempHome home;
    PgTestDb db{PgTestDb::Content::Schema};
    ScriptedOperator op;
    QWidget window;
    CheckTabs* tabs = nullptr;
    WatchingConnection* watch = nullptr;
    bool running = false;
    QStringList messages;
};

TEST_F(CheckTabsTest, BarcodeCheckMarksAndDeletesWithTheWindowDisabled)
{
    tabs->cmdCheckBarCode->click();
    QTableWidget* g = tabs->fgBarCode;
    // The three items with the shared remark X#1 are listed, with price 105 shown right-aligned
    // and 50.5 without trailing zeros.
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ((QStringList{cell(g, 0, 0), cell(g, 0, 1), cell(g, 0, 2), cell(g, 0, 3), cell(g, 0, 4), cell(g, 0, 5)}),
              (QStringList{QString(), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("A"),
                           QStringLiteral("105"), QStringLiteral("X#1")}));
    EXPECT_EQ(cell(g, 1, 4), QStringLiteral("50.5"));
    EXPECT_TRUE(g->item(0, 4)->textAlignment() & Qt::AlignRight);
    // Statements ran and none of them ran while the window was enabled; afterwards the window is
    // enabled again.
    ASSERT_FALSE(watch->enabledSeen.isEmpty());
    EXPECT_FALSE(watch->enabledSeen.contains(true));
    EXPECT_TRUE(window.isEnabled());

    // A click toggles the mark and the row's colour.
    emit g->cellClicked(1, 3);
    EXPECT_EQ(cell(g, 1, 0), QStringLiteral("X"));
    EXPECT_EQ(g->item(1, 5)->background().color(), QColor(255, 192, 192));
    emit g->cellClicked(1, 0);
    EXPECT_EQ(cell(g, 1, 0), QString());
    EXPECT_EQ(g->item(1, 5)->background().style(), Qt::NoBrush);
    // A row past the end is ignored.
    tabs->fgBarCode_Click(7); // beyond the last row
    // Marks rows 0 and 1, A and B, for deletion.
    emit g->cellClicked(0, 2);
    emit g->cellClicked(1, 2);

    // Deleting: A's line goes to B, then B's to C.
    op.confirms = {0};
    watch->enabledSeen.clear();
    tabs->cmdDelItem->click();
    EXPECT_EQ(op.asked.last().text, QStringLiteral("你確定要從MENU中刪除所選擇的品項嗎?"));
    EXPECT_EQ(op.asked.last().extra, (QStringList{QStringLiteral("確定"), QStringLiteral("取消")}));
    // Deleted rows show "D" in the mark column, and the unmarked C stays.
    EXPECT_EQ((QStringList{cell(g, 0, 0), cell(g, 1, 0), cell(g, 2, 0)}),
              (QStringList{QStringLiteral("D"), QStringLiteral("D"), QString()}));
    // The 2024-01-30 order line for A now refers to type 3 C.
    EXPECT_EQ(lines(QStringLiteral("opdate = '2024-01-30' and typeno < 8")), QStringList{QStringLiteral("3 C")});
    EXPECT_EQ(messages.last(), QStringLiteral("刪除品項完成"));
    EXPECT_FALSE(watch->enabledSeen.contains(true));
    EXPECT_TRUE(window.isEnabled());

    // A deleted row counts as unmarked: a click marks it again.
    emit g->cellClicked(0, 1);
    EXPECT_EQ(cell(g, 0, 0), QStringLiteral("X"));

    // Cancelled: nothing changes and the window is never disabled.
    op.confirms = {1};
    watch->enabledSeen.clear();
    tabs->cmdDelItem->click();
    EXPECT_TRUE(watch->enabledSeen.isEmpty());
    EXPECT_EQ(cell(g, 0, 0), QStringLiteral("X"));
}

TEST_F(CheckTabsTest, MenuChecksRefuseWhileTheServiceRuns)
{
    running = true;
    tabs->cmdCheckBarCode->click();
    tabs->cmdCheckItem->click();
    // Both checks refuse while the service runs and each asks one question.
    ASSERT_EQ(op.asked.size(), 2);
    for (const auto& q : op.asked) {
        EXPECT_EQ(q.text, QStringLiteral("請先暫停服務'"));
        EXPECT_EQ(q.title, QStringLiteral("訊息視窗"));
        EXPECT_EQ(q.extra, QStringList{QStringLiteral("確定")});
    }
    EXPECT_TRUE(watch->enabledSeen.isEmpty());
    // Only one status message results from the two refused clicks.
    EXPECT_EQ(messages, QStringList{QStringLiteral("檢查完畢")});

    running = false;
    tabs->cmdCheckItem->click();
    QTableWidget* g = tabs->fgMenuItem;
    // D, listed twice in the menu, gives two rows.
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ((QStringList{cell(g, 1, 0), cell(g, 1, 1), cell(g, 1, 2), cell(g, 1, 3)}),
              (QStringList{QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("D"), QStringLiteral("30")}));
    EXPECT_FALSE(watch->enabledSeen.contains(true));

    // A failure is reported; the window comes back and the message still shows.
    ASSERT_TRUE(db.exec(QStringLiteral("drop table menuitem")));
    messages.clear();
    tabs->cmdCheckItem->click();
    // The dropped table is reported through an alert.
    EXPECT_EQ(op.asked.last().kind, QStringLiteral("alert"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("檢查完畢")});
    // The grid is emptied on failure.
    EXPECT_EQ(g->rowCount(), 0);
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(CheckTabsTest, OrderCheckTypedBarcodesAndFix)
{
    // Date boxes: an empty box stops the check with the format message.
    tabs->cmdCheckOrder->click();
    EXPECT_EQ(op.asked.last().text, QStringLiteral("營業日的格式錯誤"));
    EXPECT_TRUE(watch->enabledSeen.isEmpty());

    // The second date is empty, which is how a cancelled pick is answered.
    op.dates = {QDate(2024, 1, 30), std::nullopt, QDate(2024, 1, 31)};
    tabs->cmdSelectOPDateB->click();
    tabs->cmdSelectOPDateE->click(); // cancelled: the box stays as it was
    EXPECT_EQ(tabs->txtOPDateE->text(), QString());
    tabs->cmdSelectOPDateE->click();
    EXPECT_EQ(tabs->txtOPDateB->text(), QStringLiteral("2024/01/30"));
    EXPECT_EQ(tabs->txtOPDateE->text(), QStringLiteral("2024/01/31"));

    tabs->cmdCheckOrder->click();
    QTableWidget* g = tabs->fgOrder;
    // Only order lines in the range with no menu item are listed, grouped so that the item found
    // on two days shows once; the 2024-02-01 line is outside the range.
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ((QStringList{cell(g, 0, 0), cell(g, 0, 1), cell(g, 1, 0), cell(g, 1, 1)}),
              (QStringList{QStringLiteral("8"), QStringLiteral("舊品"), QStringLiteral("9"), QStringLiteral("x'y")}));
    EXPECT_EQ(messages.last(), QStringLiteral("檢查完成"));
    EXPECT_FALSE(watch->enabledSeen.contains(true));
    // Only the code column can be edited.
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(bool(g->item(0, c)->flags() & Qt::ItemIsEditable), c == 2) << c;

    // Typed codes: through the grid's editor, then directly.
    QLineEdit editor;
    editor.setText(QStringLiteral(" K'1 "));
    // The delegate trims the blanks, and the code finds O'K and its type 5.
    g->itemDelegateForColumn(2)->setModelData(&editor, g->model(), g->model()->index(0, 2));
    EXPECT_EQ((QStringList{cell(g, 0, 2), cell(g, 0, 3), cell(g, 0, 4)}),
              (QStringList{QStringLiteral("K'1"), QStringLiteral("5"), QStringLiteral("O'K")}));
    // Wildcards and quotes match nothing and leave the row unchanged, so the typed code is
    // compared as literal text.
    for (const QString& hostile : {QStringLiteral("%"), QStringLiteral("' or 1=1 --"), QStringLiteral("_")}) {
        EXPECT_FALSE(tabs->acceptNewCode(1, hostile));
        EXPECT_EQ(messages.last(), QStringLiteral("找不到該條碼對應的品項"));
        EXPECT_EQ(cell(g, 1, 2), QString());
    }
    EXPECT_TRUE(tabs->acceptNewCode(1, QStringLiteral("9")));
    EXPECT_EQ(cell(g, 1, 4), QStringLiteral("D"));
    // Cleared after the lookup: the row keeps its new item on screen but is skipped by the fix.
    EXPECT_TRUE(tabs->acceptNewCode(1, QStringLiteral("  ")));
    EXPECT_EQ((QStringList{cell(g, 1, 2), cell(g, 1, 3), cell(g, 1, 4)}),
              (QStringList{QString(), QStringLiteral("4"), QStringLiteral("D")}));

    op.confirms = {0};
    watch->enabledSeen.clear();
    tabs->cmdFixOrderI->click();
    EXPECT_EQ(messages.last(), QStringLiteral("修改點單完成"));
    EXPECT_FALSE(watch->enabledSeen.contains(true));
    EXPECT_TRUE(window.isEnabled());
    // Both lines of the first grid row, one on 2024-01-30 and one on 2024-01-31, become 5 O'K. x'y
    // stays because its code was cleared, and the 2024-02-01 line is outside the range.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("1 A"), QStringLiteral("5 O'K"), QStringLiteral("5 O'K"),
                                    QStringLiteral("9 x'y"), QStringLiteral("8 舊品")}));
    EXPECT_EQ(g->rowCount(), 2); // the grid keeps its rows

    // A box that holds no date stops the fix as well.
    tabs->txtOPDateE->setText(QStringLiteral("2024/02/30"));
    tabs->cmdFixOrderI->click();
    EXPECT_EQ(op.asked.last().text, QStringLiteral("營業日的格式錯誤"));
}

TEST_F(CheckTabsTest, TheMainWindowCarriesTheTabsAndIsDisabledDuringACommand)
{
    Service service;
    fmOrlune w(service);
    // Watches the main window instead of the test's own window.
    auto conn = std::make_unique<WatchingConnection>(db.connection(), &w);
    WatchingConnection* seen = conn.get();
    setPosConnection(std::move(conn));
    ASSERT_NE(w.checkTabs(), nullptr);
    // The tab pages and the grid are the CheckTabs' own objects, not copies.
    EXPECT_EQ(w.tabPage->widget(fmOrlune::kTabBarCode), w.checkTabs()->barCodePage());
    EXPECT_EQ(w.tabPage->widget(fmOrlune::kTabOrder), w.checkTabs()->orderPage());
    EXPECT_EQ(w.fgBarCode, w.checkTabs()->fgBarCode);
    // The buttons can be found by object name in the main window.
    for (const char* name : {"cmdCheckBarCode", "cmdDelItem", "cmdCheckItem", "cmdSelectOPDateB", "cmdSelectOPDateE",
                             "cmdCheckOrder", "cmdFixOrderI"})
        EXPECT_NE(w.findChild<QPushButton*>(QString::fromLatin1(name)), nullptr) << name;

    w.checkTabs()->cmdCheckBarCode->click();
    EXPECT_EQ(w.fgBarCode->rowCount(), 3);
    ASSERT_FALSE(seen->enabledSeen.isEmpty());
    // A command started from the main window also runs every statement with the window disabled
    // and enables it again afterwards.
    EXPECT_FALSE(seen->enabledSeen.contains(true));
    EXPECT_TRUE(w.isEnabled());
}

} // namespace
