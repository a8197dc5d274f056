/*
 * Runs a shared modal pick list. The caller empties and fills the grid with clearRows, addRow or
 * addCells, then calls PickList, which clears the last pick, sets any given headers, puts the
 * cursor on the first row and runs the dialog. A cell click, or Return, Enter or Space on the
 * current row, goes through choose, which records the row and its first two cells and accepts; the
 * cancel button rejects. Rows stay in the grid between showings until the caller clears them.
 */
#include "gui/PickList.h"

#include "gui/DialogHooks.h"
#include "gui/TouchUi.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orl::gui {

frmPickF2::frmPickF2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmPickF2"));
    setWindowTitle(QStringLiteral("代碼輸入輔助視窗"));
    setModal(true);

    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(QStringLiteral("fgPick"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("代碼"), QStringLiteral("說明")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    // The header row is no choice: clicking it must neither pick nor sort nor select.
    m_grid->horizontalHeader()->setSectionsClickable(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    QFont f = m_grid->font();
    f.setPointSize(14);
    m_grid->setFont(f);
    m_grid->verticalHeader()->setDefaultSectionSize(40);
    m_grid->setMinimumSize(420, 360);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { choose(row); });

    m_cancel = touchButton(QStringLiteral("取消"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_grid);
    main->addWidget(m_cancel);
}

void frmPickF2::clearRows()
{
    m_grid->setRowCount(0);
}

void frmPickF2::addRow(const QString& tabbed)
{
    // Only the first TAB splits: "A1", TAB, "Beef", TAB, "L" gives "A1" and "Beef", TAB, "L". Text
    // without a TAB fills the first cell alone and leaves the description empty.
    const int tab = tabbed.indexOf(u'\t');
    addCells(tab < 0 ? QStringList{tabbed} : QStringList{tabbed.left(tab), tabbed.mid(tab + 1)});
}

void frmPickF2::addCells(const QStringList& cells)
{
    // The grid only widens. A later shorter row leaves the extra columns empty, and new columns
    // get no header text from here.
    if (cells.size() > m_grid->columnCount())
        m_grid->setColumnCount(static_cast<int>(cells.size()));
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        m_grid->setItem(row, c, new QTableWidgetItem(cells[c]));
}

void frmPickF2::choose(int row)
{
    // currentRow is -1 on an empty grid, so a key press there picks nothing and keeps the dialog
    // open.
    if (row < 0 || row >= m_grid->rowCount())
        return;
    m_picked = row;
    // A missing cell reads as empty, so a one-cell row yields an empty PickDscp.
    const auto cell = [this, row](int c) {
        QTableWidgetItem* it = m_grid->item(row, c);
        return it ? it->text() : QString();
    };
    PickCode = cell(0);
    PickDscp = cell(1);
    accept();
}

bool frmPickF2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
            choose(m_grid->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool frmPickF2::PickList(const QString& header1, const QString& header2)
{
    // These are cleared first so that a cancelled or closed dialog leaves no answer from the
    // previous showing.
    PickCode.clear();
    PickDscp.clear();
    m_picked = -1;
    setWindowTitle(QStringLiteral("代碼輸入輔助視窗"));
    const QString h[2] = {header1, header2};
    for (int c = 0; c < 2; ++c) {
        if (h[c].isEmpty())
            continue;
        QTableWidgetItem* item = m_grid->horizontalHeaderItem(c);
        if (!item)
            m_grid->setHorizontalHeaderItem(c, item = new QTableWidgetItem);
        item->setText(h[c]);
    }
    m_grid->resizeColumnsToContents();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // setCurrentCell needs a row; when there is none, the grid only takes the focus.
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
    PlaceBottomRight(this);
    // Being accepted is not enough: a row must also have been recorded by choose.
    return execDialog(this) == QDialog::Accepted && m_picked >= 0;
}

frmPickF2& frmPickF2::instance()
{
    // QPointer turns null if the dialog is destroyed, so the next call builds a fresh one instead
    // of returning a dangling reference.
    static QPointer<frmPickF2> s;
    if (!s)
        s = new frmPickF2;
    return *s;
}

} // namespace orl::gui
