/*
 * Builds the two check pages and runs their commands: each button handler reads or clears its
 * grid, opens a DataChecks on checksConnection() and writes what comes back into the grid.
 * fgBarCode and m_barcodeRows are filled together, so row r of the grid is entry r of the list,
 * and cmdDelItem_Click relies on this when it pairs delete marks with rows. On the order page the
 * date boxes feed rangeOrComplain, cmdCheckOrder_Click lists the gaps, typed barcodes reach
 * acceptNewCode through NewCodeDelegate, and cmdFixOrderI_Click sends every row back. A Busy in
 * each command pairs the windowEnabled signals.
 */
#include "gui/CheckTabs.h"

#include "core/Operator.h"
#include "gui/Controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orl::gui {

namespace {

const QString kTitle = QStringLiteral("訊息視窗");
// Light red background painted across a row marked for deletion in fgBarCode.
const QColor kMarked(255, 192, 192);
constexpr int kMarkColumn = 0;
// Column of fgOrder the operator types into; columns 3 and 4 receive the looked-up type and name.
constexpr int kNewCodeColumn = 2;

// Single selection on top of the shared check grid, so a click picks one row at a time.
QTableWidget* grid(const QStringList& headers, QWidget* parent, const char* name)
{
    auto* g = checkGrid(headers, parent, name);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

/// Appends a row of read-only cells; the "單價" column (`priceColumn`) is right-aligned.
void addRow(QTableWidget* g, const QStringList& cells, int priceColumn = -1)
{
    // Each new cell loses ItemIsEditable, so a column meant for typing has to be made editable
    // again afterwards, as cmdCheckOrder_Click does for the new-code column.
    const int row = g->rowCount();
    g->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells.at(c));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        if (c == priceColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->setItem(row, c, item);
    }
}

// Gives empty text for a cell without an item, so missing cells read like blank ones.
QString cell(const QTableWidget* g, int row, int column)
{
    const QTableWidgetItem* item = g->item(row, column);
    return item ? item->text() : QString();
}

// Creates the item when the cell has none, so writing never depends on addRow having made that
// cell.
void setCell(QTableWidget* g, int row, int column, const QString& text)
{
    QTableWidgetItem* item = g->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        g->setItem(row, column, item);
    }
    item->setText(text);
}

void okOnly(const QString& text)
{
    // A message with the single button "確定"; the answer is not read.
    op().confirm(text, kTitle, {QStringLiteral("確定")});
}

/// Hands an edit of "新條碼" to the tabs, which look the code up before it is accepted.
class NewCodeDelegate : public QStyledItemDelegate {
public:
    NewCodeDelegate(CheckTabs* tabs, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_tabs(tabs)
    {
    }
    // Writes nothing to the model itself: acceptNewCode sets the cells when it accepts, so a
    // refused code leaves the old text in place. An editor that is not a QLineEdit passes empty
    // text, which clears the code.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        m_tabs->acceptNewCode(index.row(), line ? line->text() : QString());
    }

private:
    CheckTabs* m_tabs;
};

} // namespace

/// Keeps the window disabled from start() to the end of the command, whichever way it ends.
class CheckTabs::Busy {
public:
    // Constructing does nothing visible; only start() disables the window.
    explicit Busy(CheckTabs* tabs)
        : m_tabs(tabs)
    {
    }
    ~Busy()
    {
        // Re-enables only if start() ran, so a command that returns earlier, or whose DataChecks
        // call never invokes start, emits neither signal.
        if (m_started)
            emit m_tabs->windowEnabled(true);
    }
    void start()
    {
        // Calling start() again does not emit a second disable.
        if (m_started)
            return;
        m_started = true;
        emit m_tabs->windowEnabled(false);
    }

private:
    CheckTabs* m_tabs;
    bool m_started = false;
};

// Both pages are built here without a parent; callers place them through barCodePage() and
// orderPage().
CheckTabs::CheckTabs(std::function<bool()> serviceRunning, std::function<void(const QString&)> showMessage,
                     QObject* parent)
    : QObject(parent)
    , m_serviceRunning(std::move(serviceRunning))
    , m_showMessage(std::move(showMessage))
{
    buildBarCodePage();
    buildOrderPage();
}

void CheckTabs::buildBarCodePage()
{
    m_barCodePage = new QWidget;
    cmdCheckBarCode = commandButton(QStringLiteral("開始檢查"), m_barCodePage, "cmdCheckBarCode");
    cmdDelItem = commandButton(QStringLiteral("刪除選擇的項目"), m_barCodePage, "cmdDelItem");
    cmdCheckItem = commandButton(QStringLiteral("檢查重複的品項"), m_barCodePage, "cmdCheckItem");
    fgBarCode = grid(DataChecks::barcodeHeader(), m_barCodePage, "fgBarCode");
    fgMenuItem = grid(DataChecks::itemHeader(), m_barCodePage, "fgMenuItem");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdCheckBarCode);
    buttons->addWidget(cmdDelItem);
    buttons->addWidget(cmdCheckItem);
    buttons->addStretch(1);
    auto* grids = new QHBoxLayout;
    grids->addWidget(fgBarCode, 3);
    grids->addWidget(fgMenuItem, 2);
    auto* l = new QVBoxLayout(m_barCodePage);
    l->addLayout(buttons);
    l->addLayout(grids, 1);

    connect(cmdCheckBarCode, &QPushButton::clicked, this, &CheckTabs::cmdCheckBarCode_Click);
    connect(cmdDelItem, &QPushButton::clicked, this, &CheckTabs::cmdDelItem_Click);
    connect(cmdCheckItem, &QPushButton::clicked, this, &CheckTabs::cmdCheckItem_Click);
    // Only the row is passed on, so a click in any column toggles the mark.
    connect(fgBarCode, &QTableWidget::cellClicked, this, [this](int row, int) { fgBarCode_Click(row); });
}

void CheckTabs::buildOrderPage()
{
    m_orderPage = new QWidget;
    cmdSelectOPDateB = commandButton(QStringLiteral("1.選擇營業日(起)"), m_orderPage, "cmdSelectOPDateB");
    cmdSelectOPDateE = commandButton(QStringLiteral("2.選擇營業日(迄)"), m_orderPage, "cmdSelectOPDateE");
    cmdCheckOrder = commandButton(QStringLiteral("3.開始檢查點單"), m_orderPage, "cmdCheckOrder");
    cmdFixOrderI = commandButton(QStringLiteral("4.修改點單"), m_orderPage, "cmdFixOrderI");
    txtOPDateB = new QLineEdit(m_orderPage);
    txtOPDateB->setObjectName(QStringLiteral("txtOPDateB"));
    txtOPDateE = new QLineEdit(m_orderPage);
    txtOPDateE->setObjectName(QStringLiteral("txtOPDateE"));
    for (QLineEdit* e : {txtOPDateB, txtOPDateE}) {
        e->setReadOnly(true);
        e->setMinimumHeight(32);
    }
    fgOrder = grid(DataChecks::orderHeader(), m_orderPage, "fgOrder");
    // These triggers only open cells that keep ItemIsEditable, which is the new-code column after
    // cmdCheckOrder_Click.
    fgOrder->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The delegate is parented to fgOrder, so it lives as long as the grid.
    fgOrder->setItemDelegateForColumn(kNewCodeColumn, new NewCodeDelegate(this, fgOrder));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSelectOPDateB);
    buttons->addWidget(txtOPDateB);
    buttons->addWidget(cmdSelectOPDateE);
    buttons->addWidget(txtOPDateE);
    buttons->addWidget(cmdCheckOrder);
    buttons->addWidget(cmdFixOrderI);
    buttons->addStretch(1);
    auto* l = new QVBoxLayout(m_orderPage);
    l->addLayout(buttons);
    l->addWidget(fgOrder, 1);

    connect(cmdSelectOPDateB, &QPushButton::clicked, this, &CheckTabs::cmdSelectOPDateB_Click);
    connect(cmdSelectOPDateE, &QPushButton::clicked, this, &CheckTabs::cmdSelectOPDateE_Click);
    connect(cmdCheckOrder, &QPushButton::clicked, this, &CheckTabs::cmdCheckOrder_Click);
    connect(cmdFixOrderI, &QPushButton::clicked, this, &CheckTabs::cmdFixOrderI_Click);
}

bool CheckTabs::refuseWhileServiceRuns()
{
    // No callback counts as the service not running.
    if (!m_serviceRunning || !m_serviceRunning())
        return false;
    okOnly(QStringLiteral("請先暫停服務'"));
    return true;
}

// ---------------------------------------------------------------- 檢查條碼

void CheckTabs::cmdCheckBarCode_Click()
{
    if (refuseWhileServiceRuns())
        return;
    Busy busy(this);
    // Started before any work, so every return below re-enables the window through the destructor.
    busy.start();
    // Grid and list are emptied together before the connection is opened, so a failure leaves both
    // empty and still aligned.
    fgBarCode->setRowCount(0);
    m_barcodeRows.clear();
    Connection* conn = checksConnection();
    if (!conn)
        return;
    const auto rows = DataChecks(*conn).checkBarcodes();
    if (!rows)
        return;
    m_barcodeRows = *rows;
    for (const MenuItemRow& r : *rows)
        addRow(fgBarCode, {QString(), r.rno, r.typeNo, r.itemName, r.price, r.remark}, 4);
    fgBarCode->resizeColumnsToContents();
}

void CheckTabs::fgBarCode_Click(int row)
{
    // Clicks outside the data rows are ignored.
    if (row < 0 || row >= fgBarCode->rowCount())
        return;
    // "D" (deleted) counts as not marked: a click marks the row again.
    const bool marked = cell(fgBarCode, row, kMarkColumn).trimmed() == QStringLiteral("X");
    // Example: a row showing "X" becomes blank with the default background; a blank or "D" row
    // becomes "X" with kMarked on every cell.
    setCell(fgBarCode, row, kMarkColumn, marked ? QString() : QStringLiteral("X"));
    for (int c = 0; c < fgBarCode->columnCount(); ++c) {
        if (QTableWidgetItem* item = fgBarCode->item(row, c))
            item->setBackground(marked ? QBrush() : QBrush(kMarked));
    }
}

void CheckTabs::cmdDelItem_Click()
{
    const int n = fgBarCode->rowCount();
    if (n == 0)
        return;
    QList<bool> marked;
    for (int r = 0; r < n; ++r)
        marked.append(cell(fgBarCode, r, kMarkColumn).trimmed().toUpper() == QStringLiteral("X"));
    // Not started here: busy.start is handed to deleteItems as a callback, so the window is
    // disabled only if deleteItems calls it and is enabled again when this function leaves.
    Busy busy(this);
    Connection* conn = checksConnection();
    if (!conn)
        return;
    QList<int> deleted;
    const auto outcome =
        DataChecks(*conn).deleteItems(m_barcodeRows.mid(0, n), marked, &deleted, [&] { busy.start(); });
    if (outcome != DataChecks::Outcome::Done)
        return;
    for (int r : deleted)
        setCell(fgBarCode, r, kMarkColumn, QStringLiteral("D"));
    m_showMessage(QStringLiteral("刪除品項完成"));
}

void CheckTabs::cmdCheckItem_Click()
{
    // Runs the check only when the service is stopped; the message below appears after every
    // press, including a refusal or a failed check.
    if (!refuseWhileServiceRuns()) {
        Busy busy(this);
        busy.start();
        fgMenuItem->setRowCount(0);
        if (Connection* conn = checksConnection()) {
            if (const auto rows = DataChecks(*conn).checkItems()) {
                for (const MenuItemRow& r : *rows)
                    addRow(fgMenuItem, {r.rno, r.typeNo, r.itemName, r.price}, 3);
                fgMenuItem->resizeColumnsToContents();
            }
        }
    }
    m_showMessage(QStringLiteral("檢查完畢"));
}

// ---------------------------------------------------------------- 檢查點單

void CheckTabs::cmdSelectOPDateB_Click()
{
    // The picker gets no starting day; only a valid date is written, as yyyy/MM/dd, into the
    // read-only box that rangeOrComplain later reads.
    if (const auto day = op().pickDate(QStringLiteral("1.選擇營業日(起)"), std::nullopt); day && day->isValid())
        txtOPDateB->setText(day->toString(QStringLiteral("yyyy/MM/dd")));
}

void CheckTabs::cmdSelectOPDateE_Click()
{
    if (const auto day = op().pickDate(QStringLiteral("2.選擇營業日(迄)"), std::nullopt); day && day->isValid())
        txtOPDateE->setText(day->toString(QStringLiteral("yyyy/MM/dd")));
}

std::optional<std::pair<QDate, QDate>> CheckTabs::rangeOrComplain()
{
    const auto first = DataChecks::businessDay(txtOPDateB->text());
    const auto last = DataChecks::businessDay(txtOPDateE->text());
    // One dialog covers a bad start day, a bad end day or both.
    if (!first || !last) {
        okOnly(QStringLiteral("營業日的格式錯誤"));
        return std::nullopt;
    }
    return std::pair{*first, *last};
}

void CheckTabs::cmdCheckOrder_Click()
{
    // Cleared before the range is checked, so a bad range also leaves the grid empty.
    fgOrder->setRowCount(0);
    const auto range = rangeOrComplain();
    if (!range)
        return;
    Busy busy(this);
    busy.start();
    Connection* conn = checksConnection();
    if (!conn)
        return;
    const auto gaps = DataChecks(*conn).checkOrders(range->first, range->second);
    if (!gaps)
        return;
    for (const OrderGap& g : *gaps) {
        addRow(fgOrder, {g.typeNo, g.itemName, QString(), QString(), QString()});
        // Reopens only the new-code cell for editing; the other cells of the row stay read-only.
        fgOrder->item(fgOrder->rowCount() - 1, kNewCodeColumn)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled |
                                                                         Qt::ItemIsEditable);
    }
    fgOrder->resizeColumnsToContents();
    m_showMessage(QStringLiteral("檢查完成"));
}

bool CheckTabs::acceptNewCode(int row, const QString& text)
{
    // Rows outside the grid are refused.
    if (row < 0 || row >= fgOrder->rowCount())
        return false;
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        // An emptied code keeps the earlier "NewType" and "NewItemName"; the fix skips the row.
        setCell(fgOrder, row, kNewCodeColumn, code);
        return true;
    }
    Connection* conn = checksConnection();
    // With no connection, failed is already true, so that case takes the same path as a lookup
    // that could not run.
    bool failed = conn == nullptr;
    const auto found = conn ? DataChecks(*conn).lookupBarcode(code, &failed) : std::nullopt;
    if (failed) {
        // A lookup that could not run does not hold the operator up.
        setCell(fgOrder, row, kNewCodeColumn, code);
        return true;
    }
    if (!found) {
        m_showMessage(QStringLiteral("找不到該條碼對應的品項"));
        return false;
    }
    setCell(fgOrder, row, kNewCodeColumn, code);
    // A found code fills the type and name and locks both cells, so only the code itself can be
    // edited.
    setCell(fgOrder, row, 3, found->typeNo);
    setCell(fgOrder, row, 4, found->itemName);
    for (int c : {3, 4}) {
        QTableWidgetItem* item = fgOrder->item(row, c);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    fgOrder->resizeColumnsToContents();
    return true;
}

void CheckTabs::cmdFixOrderI_Click()
{
    const int n = fgOrder->rowCount();
    // An empty grid returns before the date boxes are checked, so no format dialog appears then.
    if (n == 0)
        return;
    const auto range = rangeOrComplain();
    if (!range)
        return;
    QList<OrderFix> rows;
    // Every row goes to fixOrders, including rows with an empty code, in grid order.
    for (int r = 0; r < n; ++r)
        rows.append({cell(fgOrder, r, 0), cell(fgOrder, r, 1), cell(fgOrder, r, 2), cell(fgOrder, r, 3),
                     cell(fgOrder, r, 4)});
    Busy busy(this);
    Connection* conn = checksConnection();
    if (!conn)
        return;
    // Same Busy pattern as cmdDelItem_Click; the completion message appears only for
    // Outcome::Done.
    const auto outcome =
        DataChecks(*conn).fixOrders(range->first, range->second, rows, nullptr, [&] { busy.start(); });
    if (outcome == DataChecks::Outcome::Done)
        m_showMessage(QStringLiteral("修改點單完成"));
}

} // namespace orl::gui
