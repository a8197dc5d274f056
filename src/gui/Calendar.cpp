/*
 * A modal dialog that shows one month in a seven-column grid starting on Sunday and returns the
 * day the user taps. DoCalendar redraws the grid for a date and records the shown month in
 * m_month. cellClicked and moveMonth both rebuild full dates from m_month and the selection label.
 * PickDate clears DATEPICKED, runs the dialog and reports whether a valid date came back.
 * instance() hands out one shared dialog.
 */
#include "gui/Calendar.h"

#include "gui/DialogHooks.h"
#include "gui/TouchUi.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orl::gui {

frmFgDate::frmFgDate(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmFgDate"));
    setWindowTitle(QStringLiteral("選取日期"));
    setModal(true);

    m_prev = touchButton(QString(), this);
    m_prev->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_prev->setIconSize(QSize(32, 32));
    m_next = touchButton(QString(), this);
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_next->setIconSize(QSize(32, 32));
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_selected = new QLabel(this);
    m_selected->setAlignment(Qt::AlignCenter);
    m_selected->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    for (QLabel* l : {m_title, m_selected}) {
        QFont f = l->font();
        f.setPointSize(16);
        f.setBold(true);
        l->setFont(f);
        l->setMinimumWidth(150);
    }
    m_leave = touchButton(QStringLiteral("離開"), this);
    connect(m_leave, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects too
    connect(m_prev, &QPushButton::clicked, this, [this]() { moveMonth(-1); });
    connect(m_next, &QPushButton::clicked, this, [this]() { moveMonth(1); });

    m_grid = new QTableWidget(0, 7, this);
    m_grid->setObjectName(QStringLiteral("fgDate"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("週日"), QStringLiteral("週一"), QStringLiteral("週二"),
                                       QStringLiteral("週三"), QStringLiteral("週四"), QStringLiteral("週五"),
                                       QStringLiteral("週六")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(false);
    // A seventh of the width per column; the week rows share the height.
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    QFont gf = m_grid->font();
    gf.setPointSize(16);
    m_grid->setFont(gf);
    m_grid->setMinimumSize(490, 330);
    connect(m_grid, &QTableWidget::cellClicked, this, &frmFgDate::cellClicked);

    auto* top = new QHBoxLayout;
    top->addWidget(m_prev);
    top->addWidget(m_title, 1);
    top->addWidget(m_next);
    top->addWidget(m_selected, 1);
    top->addWidget(m_leave);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_grid);

    // Fills the grid with the current month, so the dialog has content even when PickDate is given
    // no date.
    DoCalendar(QDate::currentDate());
}

QString frmFgDate::titleText() const
{
    return m_title->text();
}

QString frmFgDate::selectedText() const
{
    return m_selected->text();
}

void frmFgDate::DoCalendar(const QDate& date)
{
    // An invalid date falls back to today.
    const QDate day = date.isValid() ? date : QDate::currentDate();
    m_selected->setText(day.toString(QStringLiteral("yyyy/MM/dd")));
    m_title->setText(QStringLiteral("%1年 %2月").arg(day.year()).arg(day.month()));
    // Kept as "yyyy/MM" so a clicked day number can be turned back into a full date.
    m_month = day.toString(QStringLiteral("yyyy/MM"));

    // clearContents removes the items but keeps the rows; setRowCount then trims or adds rows for
    // the new month.
    m_grid->clearContents();
    const QDate first(day.year(), day.month(), 1);
    const int firstColumn = first.dayOfWeek() % 7; // Qt: Monday 1 … Sunday 7; the grid starts on Sunday
    const int days = first.daysInMonth();
    // Rows for the leading blanks plus the days, rounded up. A 31-day month starting on Saturday
    // gives (6 + 31 + 6) / 7 = 6 rows; a 28-day month starting on Sunday gives (0 + 28 + 6) / 7 =
    // 4.
    m_grid->setRowCount((firstColumn + days + 6) / 7);
    int selRow = 0;
    int selCol = 0;
    for (int d = 1; d <= days; ++d) {
        // Cell index in reading order: when the month starts on Wednesday (column 3), day 5 sits
        // at 3 + 5 − 1 = 7, which is row 1, column 0.
        const int pos = firstColumn + d - 1;
        auto* item = new QTableWidgetItem(QString::number(d));
        item->setTextAlignment(Qt::AlignCenter);
        m_grid->setItem(pos / 7, pos % 7, item);
        if (d == day.day()) {
            selRow = pos / 7;
            selCol = pos % 7;
        }
    }
    m_grid->setCurrentCell(selRow, selCol);
}

// Finds a day by its displayed text, scanning row by row; returns {-1, -1} when that day is not in
// the shown month.
QPair<int, int> frmFgDate::cellOf(int day) const
{
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        for (int c = 0; c < 7; ++c) {
            const QTableWidgetItem* it = m_grid->item(r, c);
            if (it && it->text() == QString::number(day))
                return {r, c};
        }
    }
    return {-1, -1};
}

void frmFgDate::cellClicked(int row, int column)
{
    const QTableWidgetItem* it = m_grid->item(row, column);
    if (!it || it->text().isEmpty())
        return; // an empty cell is no day
    // rightJustified turns "5" into "05" so the text matches "yyyy/MM/dd" and parses back into
    // DATEPICKED.
    m_selected->setText(m_month + QStringLiteral("/") + it->text().rightJustified(2, u'0'));
    DATEPICKED = QDate::fromString(m_selected->text(), QStringLiteral("yyyy/MM/dd"));
    accept();
}

void frmFgDate::moveMonth(int delta)
{
    // Starts from the shown selection. addMonths clamps the day to the target month's end, so a
    // 31st moved into a 30-day month becomes the 30th.
    QDate from = QDate::fromString(m_selected->text(), QStringLiteral("yyyy/MM/dd"));
    if (!from.isValid())
        from = QDate::fromString(m_month + QStringLiteral("/01"), QStringLiteral("yyyy/MM/dd"));
    DoCalendar(from.addMonths(delta));
}

bool frmFgDate::PickDate(std::optional<QDate> date)
{
    // Cleared first so that a value from an earlier pick cannot count for this one.
    DATEPICKED = QDate();
    // Without a date, the dialog reopens on the month and day it last showed.
    if (date)
        DoCalendar(date->isValid() ? *date : QDate::currentDate());
    m_grid->setFocus();
    // Only an accepted dialog with a parsed date counts; any other outcome clears DATEPICKED and
    // returns false.
    const bool chosen = execDialog(this) == QDialog::Accepted && DATEPICKED.isValid();
    if (!chosen)
        DATEPICKED = QDate();
    return chosen;
}

frmFgDate& frmFgDate::instance()
{
    // The QPointer becomes null if the parentless dialog is deleted, so the next call builds a
    // fresh one.
    static QPointer<frmFgDate> s;
    if (!s)
        s = new frmFgDate;
    return *s;
}

} // namespace orl::gui
