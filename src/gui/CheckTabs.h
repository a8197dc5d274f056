#pragma once
#include "tools/DataChecks.h"

#include <QObject>
#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace orl::gui {

/// The tabs "檢查條碼" and "檢查點單": the grids and buttons of the barcode and order checks. The work is done by
/// DataChecks; this class fills the grids, keeps the delete marks and the typed barcodes, and asks for the window
/// to be disabled while a command runs.
class CheckTabs : public QObject {
    Q_OBJECT
public:
    /// `serviceRunning` tells whether the service runs (the two menu checks refuse then); `showMessage` shows a
    /// text in the window's message panel.
    CheckTabs(std::function<bool()> serviceRunning, std::function<void(const QString&)> showMessage,
              QObject* parent = nullptr);

    QWidget* barCodePage() const { return m_barCodePage; }
    QWidget* orderPage() const { return m_orderPage; }

    void cmdCheckBarCode_Click();
    /// Toggles the delete mark of a data row of fgBarCode.
    void fgBarCode_Click(int row);
    void cmdDelItem_Click();
    void cmdCheckItem_Click();
    void cmdSelectOPDateB_Click();
    void cmdSelectOPDateE_Click();
    void cmdCheckOrder_Click();
    /// An edit of "新條碼" in `row` about to be accepted: false refuses it (the cell keeps its text).
    bool acceptNewCode(int row, const QString& text);
    void cmdFixOrderI_Click();

    QPushButton* cmdCheckBarCode = nullptr;
    QPushButton* cmdDelItem = nullptr;
    QPushButton* cmdCheckItem = nullptr;
    QTableWidget* fgBarCode = nullptr;
    QTableWidget* fgMenuItem = nullptr;

    QPushButton* cmdSelectOPDateB = nullptr;
    QPushButton* cmdSelectOPDateE = nullptr;
    QPushButton* cmdCheckOrder = nullptr;
    QPushButton* cmdFixOrderI = nullptr;
    QLineEdit* txtOPDateB = nullptr;
    QLineEdit* txtOPDateE = nullptr;
    QTableWidget* fgOrder = nullptr;

signals:
    /// False while a command works, true again at its end (also after a failure).
    void windowEnabled(bool enabled);

private:
    class Busy;
    void buildBarCodePage();
    void buildOrderPage();
    bool refuseWhileServiceRuns();
    /// The two days of the date boxes; nullopt after the "營業日的格式錯誤" dialog.
    std::optional<std::pair<QDate, QDate>> rangeOrComplain();

    std::function<bool()> m_serviceRunning;
    std::function<void(const QString&)> m_showMessage;
    QWidget* m_barCodePage = nullptr;
    QWidget* m_orderPage = nullptr;
    QList<MenuItemRow> m_barcodeRows; // what fgBarCode shows, row by row
};

} // namespace orl::gui
