/*
 * Shows a QCalendarWidget whose day cells are coloured by ledger state for the current mode,
 * beside a table of that mode's files for the chosen day. The ledger and the mode are fetched
 * through the two callbacks on every use, so a change of mode appears at the next refresh, page
 * change or click. Showing the widget refreshes both parts, turning to another month recolours it,
 * and a click or selection change relists the files.
 */
#include "gui/DeliveryCalendar.h"

#include "core/DeliveryLedger.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace orl::gui {

DeliveryCalendar::DeliveryCalendar(LedgerSource ledger, ModeSource mode, QWidget* parent)
    : QWidget(parent), m_ledger(std::move(ledger)), m_mode(std::move(mode))
{
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calDelivery"));
    m_calendar->setGridVisible(true);
    m_dayLabel = new QLabel(this);
    m_dayLabel->setObjectName(QStringLiteral("lblDeliveryDay"));
    // Six columns, in the order showDay builds its cells.
    m_files = new QTableWidget(0, 6, this);
    m_files->setObjectName(QStringLiteral("grdDeliveryFiles"));
    m_files->setHorizontalHeaderLabels({QStringLiteral("檔名"), QStringLiteral("狀態"), QStringLiteral("傳送至"),
                                        QStringLiteral("傳送時間"), QStringLiteral("次數"), QStringLiteral("錯誤")});
    m_files->horizontalHeader()->setStretchLastSection(true);
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_files->verticalHeader()->hide();

    auto* legend = new QHBoxLayout;
    // The legend takes its colours from stateColor, so it matches the calendar.
    for (const auto& [state, text] : {std::pair{"delivered", "已傳送"}, std::pair{"failed", "失敗或待傳"},
                                      std::pair{"nothing", "無資料"}}) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setStyleSheet(QStringLiteral("background:%1; padding:2px 6px;")
                             .arg(stateColor(QString::fromLatin1(state)).name()));
        legend->addWidget(l);
    }
    legend->addStretch();

    auto* left = new QVBoxLayout;
    left->addWidget(m_calendar);
    left->addLayout(legend);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(m_dayLabel);
    right->addWidget(m_files, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) { colourMonth(y, m); });
    connect(m_calendar, &QCalendarWidget::clicked, this, &DeliveryCalendar::showDay);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { showDay(m_calendar->selectedDate()); });
}

QColor DeliveryCalendar::stateColor(const QString& state)
{
    // Several states share a colour: "delivered" and "sent" are green, "failed", "waiting" and
    // "missing" red, "nothing" grey.
    if (state == QLatin1String("delivered") || state == QLatin1String("sent"))
        return QColor(0xb7, 0xe4, 0xb0);
    if (state == QLatin1String("nothing"))
        return QColor(0xdd, 0xdd, 0xdd);
    if (state == QLatin1String("failed") || state == QLatin1String("waiting") || state == QLatin1String("missing"))
        return QColor(0xf4, 0xb0, 0xa8);
    // Any other state, including an empty one, is white.
    return QColor(Qt::white);
}

void DeliveryCalendar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshes on every show, so ledger changes made while hidden appear.
    refresh();
}

void DeliveryCalendar::refresh()
{
    colourMonth(m_calendar->yearShown(), m_calendar->monthShown());
    showDay(m_calendar->selectedDate());
}

void DeliveryCalendar::colourMonth(int year, int month)
{
    const QDate first(year, month, 1);
    // Example: year 2024, month 2 gives 2024/02/01 to 2024/03/01 minus one day, which is
    // 2024/02/29.
    const QDate last = first.addMonths(1).addDays(-1);
    const QString mode = m_mode();
    DeliveryLedger& ledger = m_ledger();
    // Every day of the month is reset first, so a day whose entry disappeared or belongs to
    // another mode does not keep an old colour.
    for (QDate d = first; d <= last; d = d.addDays(1))
        m_calendar->setDateTextFormat(d, QTextCharFormat());
    for (const LedgerDay& day : ledger.days(first, last)) {
        // Ledger entries for other modes leave their days uncoloured.
        if (day.mode != mode)
            continue;
        QTextCharFormat f;
        f.setBackground(stateColor(day.state));
        f.setToolTip(day.state);
        m_calendar->setDateTextFormat(day.day, f);
    }
}

void DeliveryCalendar::showDay(const QDate& day)
{
    const QString mode = m_mode();
    DeliveryLedger& ledger = m_ledger();
    const LedgerDay state = ledger.dayState(mode, day);
    m_dayLabel->setText(day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("  ") + mode +
                        QStringLiteral("  ") + state.state);
    const QList<LedgerFile> files = ledger.files(mode, day);
    // The row count follows the file count, dropping rows left from the previous day; each cell
    // gets a new item.
    m_files->setRowCount(static_cast<int>(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        const LedgerFile& f = files[i];
        const QStringList cells = {f.name,
                                   fileStateName(f.state),
                                   f.destination,
                                   f.sent.isValid() ? f.sent.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                                                    : QString(),
                                   QString::number(f.attempts),
                                   f.lastError};
        for (int c = 0; c < cells.size(); ++c)
            m_files->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

} // namespace orl::gui
