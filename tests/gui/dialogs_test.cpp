/*
 * Tests the modal dialogs (keypads, pick list, confirmation, date picker, timed messages) and
 * GuiOperator. Before each blocking call, answerNext queues a driver; the driver gets the dialog,
 * acts on it like an operator and closes it, and the blocking call then returns its result. The
 * fixture empties the driver queue and the unanswered count before each test and requires both to
 * be zero afterwards, so every queued driver must be used and no dialog may be left open.
 * clickCell and clickHeader turn a grid position into a real mouse click.
 */
#include "GuiTestSupport.h"

#include "core/Globals.h"
#include "gui/Calendar.h"
#include "gui/DialogHooks.h"
#include "gui/GuiOperator.h"
#include "gui/Keypads.h"
#include "gui/MessageWindows.h"
#include "gui/PickList.h"
#include "gui/SureDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace orl::gui;
using orl::test::answerNext;
using orl::test::click;

namespace {

class DialogTest : public ::testing::Test {
protected:
    // The driver queue and the unanswered count are shared between tests, so each test starts from
    // zero.
    void SetUp() override
    {
        clearDialogDrivers();
        resetUnansweredDialogs();
    }
    void TearDown() override
    {
        EXPECT_EQ(queuedDialogDrivers(), 0) << "a queued answer was never used";
        EXPECT_EQ(unansweredDialogs(), 0) << "a dialog was left open by its driver";
    }
};

void clickCell(QTableWidget* grid, int row, int column)
{
    // Clicks the viewport at the centre of the cell's visual rect, so the click goes through the
    // view's own mouse handling as an operator's would, rather than setting the current cell
    // directly.
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

void clickHeader(QTableWidget* grid, int column)
{
    QHeaderView* h = grid->horizontalHeader();
    // sectionViewportPosition gives the section's left edge in header viewport coordinates; adding
    // half the section size and half the header height hits its middle, e.g. a section at 100 that
    // is 80 wide is clicked at x 140.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

// ------------------------------------------------------------------ keypads

TEST_F(DialogTest, AlphaKeypadYieldsTypedTextAndStripsCardTracks)
{
    // Each case pairs typed text with the expected result. Text longer than two characters that
    // starts with ';' and ends with '?' loses both, so ";A?" gives "A". Anything else comes back
    // as typed, including ";?", ";123" and the empty string.
    struct Case {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {";1234567890?", "1234567890"}, // magnetic-card track read
        {";?", ";?"},                   // exactly two characters: kept as typed
        {";A?", "A"},
        {"AB12", "AB12"},
        {";123", ";123"},
        {"", ""},
    };
    // A fresh driver is queued for every case, since each ShowInput2 call uses one.
    for (const Case& c : cases) {
        answerNext<frmANumKey>([&](frmANumKey* k) {
            ASSERT_NE(k, nullptr);
            // The keypad is one shared instance, so the display is emptied before typing.
            k->display()->clear();
            QTest::keyClicks(k->display(), QString::fromUtf8(c.typed));
            QTest::keyClick(k->display(), Qt::Key_Return); // Enter works as "確定"
        });
        // value starts non-empty to show that an accepted entry replaces it, even when the entry
        // is empty.
        QString value = QStringLiteral("old");
        EXPECT_TRUE(frmANumKey::instance().ShowInput2(value, QStringLiteral("請輸入單品編號")));
        EXPECT_EQ(value, QString::fromUtf8(c.expected)) << c.typed;
    }
}

TEST_F(DialogTest, AlphaKeypadKeysBuildTheText)
{
    answerNext<frmANumKey>([](frmANumKey* k) {
        EXPECT_TRUE(k->display()->text().isEmpty());
        EXPECT_EQ(k->windowTitle(), QStringLiteral("英文數字輸入視窗"));
        EXPECT_TRUE(k->statusText().isEmpty());
        for (const char* key : {"A", "%", "/", ".", "-", "Z", "7", "00", "3"})
            click(k->key(QString::fromLatin1(key)));
        click(k->backButton()); // drops the "3"
        EXPECT_EQ(k->display()->text(), QStringLiteral("A%/.-Z700"));
        // The cursor is expected at the end after the clicks, so key presses append rather than
        // insert.
        EXPECT_EQ(k->display()->cursorPosition(), k->display()->text().size());
        click(k->okButton());
    });
    QString value;
    ASSERT_TRUE(frmANumKey::instance().ShowInput2(value, QString()));
    EXPECT_EQ(value, QStringLiteral("A%/.-Z700"));

    // The default starts the display; "清除" empties it; the prompt is caption and status.
    answerNext<frmANumKey>([](frmANumKey* k) {
        EXPECT_EQ(k->display()->text(), QStringLiteral("SERVER"));
        EXPECT_EQ(k->windowTitle(), QStringLiteral("請輸入要傳送的主機"));
        EXPECT_EQ(k->statusText(), QStringLiteral("請輸入要傳送的主機"));
        click(k->clearButton());
        click(k->key(QStringLiteral("B")));
        click(k->okButton());
    });
    // The third argument is the default that fills the display; the driver clears it, so only "B"
    // comes back.
    ASSERT_TRUE(frmANumKey::instance().ShowInput2(value, QStringLiteral("請輸入要傳送的主機"), QStringLiteral("SERVER")));
    EXPECT_EQ(value, QStringLiteral("B"));
}

TEST_F(DialogTest, CancellingAKeypadNeverChangesTheValue)
{
    // Four drivers are queued at once and used in call order by the four ShowInput2 calls below.
    // Each one types before leaving, so any leak of the typed text into value would show.
    answerNext<frmANumKey>([](frmANumKey* k) {
        QTest::keyClicks(k->display(), QStringLiteral("NEW"));
        click(k->leaveButton());
    });
    answerNext<frmANumKey>([](frmANumKey* k) {
        QTest::keyClicks(k->display(), QStringLiteral("NEW"));
        QTest::keyClick(k, Qt::Key_Escape);
    });
    answerNext<frmNumKey>([](frmNumKey* k) {
        click(k->key(QStringLiteral("5")));
        click(k->leaveButton());
    });
    answerNext<frmNumKey>([](frmNumKey* k) {
        click(k->key(QStringLiteral("5")));
        QTest::keyClick(k, Qt::Key_Escape);
    });
    QString value = QStringLiteral("kept");
    // A cancelled keypad returns false and leaves value untouched, whether or not a default was
    // given.
    EXPECT_FALSE(frmANumKey::instance().ShowInput2(value, QString()));
    EXPECT_FALSE(frmANumKey::instance().ShowInput2(value, QString(), QStringLiteral("DEF")));
    EXPECT_FALSE(frmNumKey::instance().ShowInput2(value, QString()));
    EXPECT_FALSE(frmNumKey::instance().ShowInput2(value, QString(), QStringLiteral("9")));
    EXPECT_EQ(value, QStringLiteral("kept"));

    // No answer at all (the operator never came) is a cancel as well.
    setUnattended(true);
    EXPECT_FALSE(frmNumKey::instance().ShowInput2(value, QString()));
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_EQ(unansweredDialogs(), 1);
    resetUnansweredDialogs();
}

TEST_F(DialogTest, NumericKeypadKeysAndKeyboard)
{
    answerNext<frmNumKey>([](frmNumKey* k) {
        EXPECT_EQ(k->windowTitle(), QStringLiteral("數字輸入視窗"));
        EXPECT_EQ(k->statusText(), QStringLiteral("數字輸入視窗"));
        EXPECT_TRUE(k->display()->isReadOnly());
        click(k->key(QStringLiteral("1")));
        EXPECT_EQ(k->focusWidget(), k->okButton()); // a digit key hands the focus to "確定"
        click(k->key(QStringLiteral("00")));
        click(k->key(QStringLiteral(".")));
        click(k->key(QStringLiteral("5")));
        click(k->backButton());
        // Trace: "1" gives "1", "00" gives "100", "." gives "100.", "5" gives "100.5", and back
        // drops the "5".
        EXPECT_EQ(k->display()->text(), QStringLiteral("100."));
        click(k->clearButton());
        EXPECT_TRUE(k->display()->text().isEmpty());
        // Physical keyboard: digits, '-' and '.'; Backspace; Delete empties; other keys nothing.
        QTest::keyClicks(k, QStringLiteral("12x"));
        QTest::keyClick(k, Qt::Key_Delete);
        QTest::keyClicks(k, QStringLiteral("-3.5a"));
        QTest::keyClick(k, Qt::Key_Backspace);
        QTest::keyClicks(k, QStringLiteral("0"));
        // Trace: "12x" gives "12" because x is ignored, Delete empties the display, "-3.5a" gives
        // "-3.5", Backspace leaves "-3.", and "0" gives "-3.0".
        EXPECT_EQ(k->display()->text(), QStringLiteral("-3.0"));
        QTest::keyClick(k, Qt::Key_Return);
    });
    QString value;
    ASSERT_TRUE(frmNumKey::instance().ShowInput2(value, QString()));
    EXPECT_EQ(value, QStringLiteral("-3.0"));

    answerNext<frmNumKey>([](frmNumKey* k) {
        EXPECT_EQ(k->windowTitle(), QStringLiteral("請輸入間隔秒數"));
        EXPECT_EQ(k->statusText(), QStringLiteral("請輸入間隔秒數"));
        // The default "60" is shown in the display and is returned unchanged when the operator
        // just accepts.
        EXPECT_EQ(k->display()->text(), QStringLiteral("60"));
        click(k->okButton());
    });
    ASSERT_TRUE(frmNumKey::instance().ShowInput2(value, QStringLiteral("請輸入間隔秒數"), QStringLiteral("60")));
    EXPECT_EQ(value, QStringLiteral("60"));
}

// ------------------------------------------------------------------ pick list

TEST_F(DialogTest, PickListHeaderClickDoesNothingRowClickChooses)
{
    frmPickF2& pick = frmPickF2::instance();
    // The pick list is a shared instance, so earlier rows are cleared. Each row is a code and a
    // description separated by a tab.
    pick.clearRows();
    pick.addRow(QStringLiteral("POS\tPOS資料上傳"));
    pick.addRow(QStringLiteral("KORA\tPOS主機備份"));
    pick.addRow(QStringLiteral("RUR\t鼎盛轉檔/備份"));
    answerNext<frmPickF2>([](frmPickF2* p) {
        EXPECT_EQ(p->windowTitle(), QStringLiteral("代碼輸入輔助視窗"));
        EXPECT_EQ(p->grid()->horizontalHeaderItem(0)->text(), QStringLiteral("類型"));
        EXPECT_EQ(p->grid()->horizontalHeaderItem(1)->text(), QStringLiteral("說明"));
        // Header clicks must neither close the list nor set PickCode.
        clickHeader(p->grid(), 0);
        clickHeader(p->grid(), 1);
        EXPECT_TRUE(p->isVisible()) << "a header click closed the pick list";
        EXPECT_TRUE(p->PickCode.isEmpty());
        // Row 1, column 1: a click on the description column still picks that row's code.
        clickCell(p->grid(), 1, 1);
    });
    // The two arguments become the column captions. After an accepted pick, PickCode, PickDscp and
    // pickedRow hold the chosen row.
    ASSERT_TRUE(pick.PickList(QStringLiteral("類型"), QStringLiteral("說明")));
    EXPECT_EQ(pick.PickCode, QStringLiteral("KORA"));
    EXPECT_EQ(pick.PickDscp, QStringLiteral("POS主機備份"));
    EXPECT_EQ(pick.pickedRow(), 1);

    // Keyboard: Enter chooses the current row; Esc / "取消" choose nothing and clear the last pick.
    answerNext<frmPickF2>([](frmPickF2* p) {
        p->grid()->setCurrentCell(2, 0);
        QTest::keyClick(p->grid(), Qt::Key_Return);
    });
    // Called without captions, the list still holds the three rows from above, so row 2 is RUR.
    ASSERT_TRUE(pick.PickList());
    EXPECT_EQ(pick.PickCode, QStringLiteral("RUR"));
    answerNext<frmPickF2>([](frmPickF2* p) { QTest::keyClick(p, Qt::Key_Escape); });
    // A cancelled pick returns false and clears PickCode and PickDscp; pickedRow becomes -1.
    EXPECT_FALSE(pick.PickList());
    EXPECT_TRUE(pick.PickCode.isEmpty());
    EXPECT_TRUE(pick.PickDscp.isEmpty());
    answerNext<frmPickF2>([](frmPickF2* p) { click(p->cancelButton()); });
    EXPECT_FALSE(pick.PickList());
    EXPECT_EQ(pick.pickedRow(), -1);
}

// ------------------------------------------------------------------ confirmation dialog

TEST_F(DialogTest, SureWithNShowsTheFirstButtonAloneCentred)
{
    answerNext<frmSure>([](frmSure* s) {
        EXPECT_EQ(s->windowTitle(), QStringLiteral("訊息視窗"));
        EXPECT_EQ(s->messagePanel()->text(), QStringLiteral("轉檔完成"));
        EXPECT_TRUE(s->firstButton()->isVisible());
        EXPECT_FALSE(s->secondButton()->isVisible());
        EXPECT_EQ(s->firstButton()->text(), QStringLiteral("確定"));
        const QWidget* bar = s->firstButton()->parentWidget();
        // The button's geometry is relative to its parent bar, so its centre is compared with the
        // bar's own rect, within 3 pixels.
        const int centre = s->firstButton()->geometry().center().x();
        EXPECT_NEAR(centre, bar->rect().center().x(), 3);
        click(s->firstButton());
    });
    // Arguments are message, title and button mode; "N" shows only the first button. Choosing it
    // returns true and sets lastChoice to 0.
    EXPECT_TRUE(frmSure::instance().ShowMsg(QStringLiteral("轉檔完成"), QStringLiteral("訊息視窗"), QStringLiteral("N")));
    EXPECT_EQ(frmSure::instance().lastChoice(), 0);
}

TEST_F(DialogTest, SureWithTwoButtons)
{
    answerNext<frmSure>([](frmSure* s) {
        EXPECT_TRUE(s->secondButton()->isVisible());
        EXPECT_EQ(s->firstButton()->text(), QStringLiteral("繼續"));
        EXPECT_EQ(s->secondButton()->text(), QStringLiteral("取消"));
        EXPECT_LT(s->firstButton()->geometry().right(), s->secondButton()->geometry().left());
        click(s->secondButton());
    });
    // "Y" shows both buttons with the given captions. The second button returns false and sets
    // lastChoice to 1.
    EXPECT_FALSE(frmSure::instance().ShowMsg(QStringLiteral("正在進行資料讀寫中"), QString(), QStringLiteral("Y"),
                                             QStringLiteral("繼續"), QStringLiteral("取消")));
    EXPECT_EQ(frmSure::instance().lastChoice(), 1);

    // A blank message hides the panel; closing by Esc is neither button.
    answerNext<frmSure>([](frmSure* s) {
        EXPECT_FALSE(s->messagePanel()->isVisible());
        QTest::keyClick(s, Qt::Key_Escape);
    });
    // A message of only spaces counts as blank. Esc returns false and sets lastChoice to -1.
    EXPECT_FALSE(frmSure::instance().ShowMsg(QStringLiteral("  ")));
    EXPECT_EQ(frmSure::instance().lastChoice(), -1);
}

// ------------------------------------------------------------------ calendar

TEST_F(DialogTest, CalendarShowsMonthsAndRemembersTheLastOne)
{
    frmFgDate& cal = frmFgDate::instance();
    answerNext<frmFgDate>([](frmFgDate* c) {
        EXPECT_EQ(c->windowTitle(), QStringLiteral("選取日期"));
        EXPECT_EQ(c->titleText(), QStringLiteral("2024年 2月"));
        EXPECT_EQ(c->selectedText(), QStringLiteral("2024/02/10"));
        // February 2024 starts on a Thursday: 29 days over five week rows.
        EXPECT_EQ(c->cellOf(1), qMakePair(0, 4));
        EXPECT_EQ(c->cellOf(29), qMakePair(4, 4));
        EXPECT_EQ(c->grid()->rowCount(), 5);
        EXPECT_EQ(c->grid()->currentRow(), 1);
        EXPECT_EQ(c->grid()->currentColumn(), 6); // the 10th, a Saturday
        // Clicks on cells with no day, and on a header section, must leave the selection and the
        // dialog as they are.
        clickCell(c->grid(), 0, 0);               // empty cell before the 1st
        clickCell(c->grid(), 4, 6);               // empty cell after the 29th
        clickHeader(c->grid(), 3);
        EXPECT_TRUE(c->isVisible()) << "an empty cell or the header closed the calendar";
        EXPECT_EQ(c->selectedText(), QStringLiteral("2024/02/10"));
        click(c->nextButton());
        EXPECT_EQ(c->titleText(), QStringLiteral("2024年 3月"));
        EXPECT_EQ(c->shownMonth(), QStringLiteral("2024/03"));
        click(c->leaveButton());
    });
    // Given a date, the picker opens on that date's month. Leaving returns false and DATEPICKED is
    // invalid.
    EXPECT_FALSE(cal.PickDate(QDate(2024, 2, 10)));
    EXPECT_FALSE(cal.DATEPICKED.isValid());

    // Opened again without a date: the month it showed when it closed.
    answerNext<frmFgDate>([](frmFgDate* c) {
        EXPECT_EQ(c->titleText(), QStringLiteral("2024年 3月"));
        // March 1 2024 is a Friday (row 0, column 5), so cellOf puts the 5th, a Tuesday, in row 1,
        // column 2.
        const auto cell = c->cellOf(5);
        clickCell(c->grid(), cell.first, cell.second);
    });
    // A click on a day cell accepts at once; DATEPICKED and selectedText both take that day.
    ASSERT_TRUE(cal.PickDate());
    EXPECT_EQ(cal.DATEPICKED, QDate(2024, 3, 5));
    EXPECT_EQ(cal.selectedText(), QStringLiteral("2024/03/05"));

    // Still March after a choice; the previous-month key works from the selected date.
    answerNext<frmFgDate>([](frmFgDate* c) {
        EXPECT_EQ(c->shownMonth(), QStringLiteral("2024/03"));
        click(c->previousButton());
        click(c->previousButton());
        EXPECT_EQ(c->titleText(), QStringLiteral("2024年 1月"));
        QTest::keyClick(c, Qt::Key_Escape);
    });
    EXPECT_FALSE(cal.PickDate());

    // A value that is no date shows today's month.
    answerNext<frmFgDate>([](frmFgDate* c) {
        EXPECT_EQ(c->shownMonth(), QDate::currentDate().toString(QStringLiteral("yyyy/MM")));
        click(c->leaveButton());
    });
    EXPECT_FALSE(cal.PickDate(QDate()));
}

TEST_F(DialogTest, CalendarMonthLayouts)
{
    frmFgDate& cal = frmFgDate::instance();
    cal.DoCalendar(QDate(2023, 12, 31)); // starts Friday: 31 days need six rows
    // December 1 2023 is a Friday: 5 empty cells plus 31 days make 36 cells, which need six rows
    // of seven, and the 31st falls on row 5, column 0.
    EXPECT_EQ(cal.grid()->rowCount(), 6);
    EXPECT_EQ(cal.cellOf(1), qMakePair(0, 5));
    EXPECT_EQ(cal.cellOf(31), qMakePair(5, 0));
    cal.DoCalendar(QDate(2026, 2, 1)); // starts Sunday, 28 days: four rows
    EXPECT_EQ(cal.grid()->rowCount(), 4);
    // Here the 1st is a Sunday, so no empty cells precede it.
    EXPECT_EQ(cal.cellOf(1), qMakePair(0, 0));
    EXPECT_EQ(cal.titleText(), QStringLiteral("2026年 2月"));
}

// ------------------------------------------------------------------ message windows

TEST_F(DialogTest, MessageWindowsCloseThemselves)
{
    // Sets the customer name that the message window is expected to show. It is cleared at the end
    // because globals are shared between tests.
    orl::globals().custName = QStringLiteral("測試餐廳");
    int beeps = -1;
    answerNext<TimedMessage>([&](TimedMessage* m) {
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->topMost());
        EXPECT_EQ(m->messageText(), QStringLiteral("無法連線到備份資料檔"));
        EXPECT_EQ(m->customerText(), QStringLiteral("測試餐廳"));
        // step advances the window by one second. With 7 seconds, six steps leave it open and the
        // seventh closes it, after six beeps.
        for (int i = 0; i < 6; ++i)
            m->step();
        EXPECT_TRUE(m->isVisible());
        m->step(); // seventh second: closes
        beeps = m->beeps();
        EXPECT_FALSE(m->isVisible());
    });
    frmRurMsg::ShowMsg(QStringLiteral("無法連線到備份資料檔"), 7);
    EXPECT_EQ(beeps, 6);

    answerNext<TimedMessage>([&](TimedMessage* m) {
        // frmMsg is not top-most, and after one step it has not beeped.
        EXPECT_FALSE(m->topMost());
        m->step();
        beeps = m->beeps();
        QTest::keyClick(m, Qt::Key_A); // any key closes at once
    });
    frmMsg::ShowMsg(QStringLiteral("店代號不可超過五碼"), 10);
    EXPECT_EQ(beeps, 0);

    // Called with the default timeout; a mouse click closes it at once.
    answerNext<TimedMessage>([&](TimedMessage* m) { QTest::mouseClick(m, Qt::LeftButton); });
    frmMsg::ShowMsg(QStringLiteral("click"));
    orl::globals().custName.clear();
}

// ------------------------------------------------------------------ operator

TEST_F(DialogTest, GuiOperatorAnswersThroughTheDialogs)
{
    GuiOperator op;
    answerNext<frmSure>([](frmSure* s) {
        EXPECT_FALSE(s->secondButton()->isVisible());
        click(s->firstButton());
    });
    // A single caption gives the one-button form, and confirm returns the index of the clicked
    // button.
    EXPECT_EQ(op.confirm(QStringLiteral("請先暫停服務'"), QStringLiteral("訊息視窗"), {QStringLiteral("確定")}), 0);
    answerNext<frmSure>([](frmSure* s) { click(s->secondButton()); });
    EXPECT_EQ(op.confirm(QStringLiteral("?"), QString(), {QStringLiteral("確定"), QStringLiteral("取消")}), 1);

    answerNext<frmPickF2>([](frmPickF2* p) { clickCell(p->grid(), 1, 0); });
    // pickList fills the pick list from the given captions and rows and returns the chosen row
    // index, here 1.
    EXPECT_EQ(op.pickList(QString(), {QStringLiteral("類型"), QStringLiteral("說明")},
                          {{QStringLiteral("A"), QStringLiteral("a")}, {QStringLiteral("B"), QStringLiteral("b")}}),
              std::optional<int>(1));

    answerNext<frmANumKey>([](frmANumKey* k) {
        // The alpha keypad strips the card-track marks, so input returns "99". With false the
        // alpha keypad is used; with true, the numeric one.
        QTest::keyClicks(k->display(), QStringLiteral(";99?"));
        click(k->okButton());
    });
    EXPECT_EQ(op.input(QStringLiteral("p"), QString(), false), std::optional<QString>(QStringLiteral("99")));
    answerNext<frmNumKey>([](frmNumKey* k) { click(k->leaveButton()); });
    // Leaving the numeric keypad makes input return nullopt.
    EXPECT_EQ(op.input(QStringLiteral("p"), QStringLiteral("5"), true), std::nullopt);

    answerNext<frmFgDate>([](frmFgDate* c) {
        const auto cell = c->cellOf(15);
        clickCell(c->grid(), cell.first, cell.second);
    });
    // The picker opens on January 2024 from the given date; clicking the 15th returns that date.
    EXPECT_EQ(op.pickDate(QString(), QDate(2024, 1, 3)), std::optional<QDate>(QDate(2024, 1, 15)));

    // alert shows a plain QDialog, which this driver accepts.
    answerNext<QDialog>([](QDialog* box) { box->accept(); });
    op.alert(QStringLiteral("資料自動傳送服務"), QStringLiteral("處理程序: (x)"));
}

} // namespace
