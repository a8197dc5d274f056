#pragma once
#include <QDate>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orl::gui {

/// Calendar ("選取日期"): one month of day cells, Sunday first. Keeps its month between uses.
class frmFgDate : public QDialog {
    Q_OBJECT
public:
    explicit frmFgDate(QWidget* parent = nullptr);

    /// True when a day was chosen (`DATEPICKED`). A valid `date` shows its month, an invalid one today's;
    /// none keeps the month shown last (today's at first use).
    bool PickDate(std::optional<QDate> date = std::nullopt);
    /// Shows the month of `date` and selects its day.
    void DoCalendar(const QDate& date);

    QDate DATEPICKED;

    /// The month shown, "YYYY/MM".
    QString shownMonth() const { return m_month; }
    QString titleText() const;
    QString selectedText() const;
    QTableWidget* grid() const { return m_grid; }
    QPushButton* previousButton() const { return m_prev; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* leaveButton() const { return m_leave; }
    /// The grid cell holding `day` of the shown month (row, column), or (-1, -1).
    QPair<int, int> cellOf(int day) const;

    static frmFgDate& instance();

private:
    void cellClicked(int row, int column);
    void moveMonth(int delta);

    QLabel* m_title = nullptr;
    QLabel* m_selected = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_leave = nullptr;
    QTableWidget* m_grid = nullptr;
    QString m_month;
};

} // namespace orl::gui
