#pragma once
#include <QDate>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QLabel;
class QTableWidget;

namespace orl {

class DeliveryLedger;

namespace gui {

/// "傳送記錄": a month calendar coloured from the delivery ledger (delivered, failed or waiting, nothing to send)
/// and, for the chosen day, the work mode's files with where they went.
class DeliveryCalendar : public QWidget {
    Q_OBJECT
public:
    using LedgerSource = std::function<DeliveryLedger&()>;
    using ModeSource = std::function<QString()>;
    DeliveryCalendar(LedgerSource ledger, ModeSource mode, QWidget* parent = nullptr);

    /// Reads the shown month again and lists the chosen day.
    void refresh();
    void showDay(const QDate& day);

    QCalendarWidget* calendar() const { return m_calendar; }
    QTableWidget* files() const { return m_files; }
    QLabel* dayLabel() const { return m_dayLabel; }

    static QColor stateColor(const QString& state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void colourMonth(int year, int month);

    LedgerSource m_ledger;
    ModeSource m_mode;
    QCalendarWidget* m_calendar = nullptr;
    QLabel* m_dayLabel = nullptr;
    QTableWidget* m_files = nullptr;
};

} // namespace gui
} // namespace orl
