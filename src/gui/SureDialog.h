#pragma once
#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace orl::gui {

/// Confirmation dialog: a large message and one or two big buttons.
class frmSure : public QDialog {
    Q_OBJECT
public:
    explicit frmSure(QWidget* parent = nullptr);

    /// True when the first button was pressed. `second` "N" shows the first button alone, centred.
    bool ShowMsg(const QString& message, const QString& title = QString(), const QString& second = QStringLiteral("Y"),
                 const QString& caption1 = QStringLiteral("確定"), const QString& caption2 = QStringLiteral("取消"));
    /// 0 first button, 1 second button, -1 closed without either.
    int lastChoice() const { return m_choice; }

    QLabel* messagePanel() const { return m_message; }
    QPushButton* firstButton() const { return m_first; }
    QPushButton* secondButton() const { return m_second; }

    static frmSure& instance();

private:
    void arrange(bool both);

    QLabel* m_message = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_second = nullptr;
    QHBoxLayout* m_bar = nullptr;
    int m_choice = -1;
};

} // namespace orl::gui
