#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orl::gui {

/// Alphanumeric touch keypad. Also takes a magnetic-card reader's track read (";…?").
class frmANumKey : public QDialog {
    Q_OBJECT
public:
    explicit frmANumKey(QWidget* parent = nullptr);

    /// True when confirmed; `value` then receives the text. Cancel never touches `value`.
    bool ShowInput2(QString& value, const QString& prompt, const QString& def = QString());

    /// The text a confirmed display yields: a card track read loses its ';' and '?'.
    static QString stripCardTrack(const QString& text);

    QLineEdit* display() const { return m_display; }
    QPushButton* key(const QString& caption) const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* leaveButton() const { return m_leave; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* backButton() const { return m_back; }
    QString statusText() const;

    /// The one keypad, created on first use and only hidden afterwards.
    static frmANumKey& instance();

private:
    void press(const QString& text);
    void refocus();

    QLineEdit* m_display = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_leave = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_back = nullptr;
    QList<QPushButton*> m_keys;
};

/// Numeric touch keypad.
class frmNumKey : public QDialog {
    Q_OBJECT
public:
    explicit frmNumKey(QWidget* parent = nullptr);

    /// True when confirmed; `value` then receives the text. Cancel never touches `value`.
    bool ShowInput2(QString& value, const QString& prompt, const QString& def = QString());

    QLineEdit* display() const { return m_display; }
    QPushButton* key(const QString& caption) const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* leaveButton() const { return m_leave; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* backButton() const { return m_back; }
    QString statusText() const;

    static frmNumKey& instance();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void append(const QString& text);

    QLineEdit* m_display = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_leave = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_back = nullptr;
    QList<QPushButton*> m_keys;
};

} // namespace orl::gui
