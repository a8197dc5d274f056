#pragma once
#include <QDialog>
#include <QStringList>

class QPushButton;
class QTableWidget;

namespace orl::gui {

/// Pick list ("代碼輸入輔助視窗"): the caller fills the rows, the operator touches one.
class frmPickF2 : public QDialog {
    Q_OBJECT
public:
    explicit frmPickF2(QWidget* parent = nullptr);

    /// Removes every data row.
    void clearRows();
    /// One choice given as column-1 text, TAB, column-2 text.
    void addRow(const QString& tabbed);
    /// One choice given cell by cell (more columns widen the grid).
    void addCells(const QStringList& cells);

    /// True when a row was chosen; `PickCode`/`PickDscp` then hold its first two cells.
    /// An empty header keeps the one shown before ("代碼"/"說明" at first use).
    bool PickList(const QString& header1 = QString(), const QString& header2 = QString());

    QString PickCode;
    QString PickDscp;
    /// Row of the last choice, -1 without one.
    int pickedRow() const { return m_picked; }

    QTableWidget* grid() const { return m_grid; }
    QPushButton* cancelButton() const { return m_cancel; }

    static frmPickF2& instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    QTableWidget* m_grid = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_picked = -1;
};

} // namespace orl::gui
