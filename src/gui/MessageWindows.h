#pragma once
#include <QDialog>

class QLabel;
class QTextEdit;
class QTimer;

namespace orl::gui {

/// Self-closing message window: the customer's name, a logo and the message in a dark blue frame.
/// Each showing is a new window, destroyed when it closes.
class TimedMessage : public QDialog {
    Q_OBJECT
public:
    TimedMessage(bool topMost, QWidget* parent = nullptr);

    void setMessage(const QString& text, int seconds);
    QString messageText() const;
    QString customerText() const;
    int count() const { return m_count; }
    int beeps() const { return m_beeps; }
    bool topMost() const { return m_topMost; }
    /// One timer step (what the one-second timer does).
    void step();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    bool m_topMost;
    int m_seconds = 3;
    int m_count = 0;
    int m_beeps = 0;
    QTimer* m_timer = nullptr;
    QLabel* m_customer = nullptr;
    QTextEdit* m_text = nullptr;
};

/// Message window that keeps itself in front while it waits.
class frmMsg {
public:
    static void ShowMsg(const QString& message, int seconds = 3);
};

/// Top-most message window that beeps every second while it waits.
class frmRurMsg {
public:
    static void ShowMsg(const QString& message, int seconds = 3);
};

} // namespace orl::gui
