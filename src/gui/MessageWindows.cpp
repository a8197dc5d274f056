/*
 * Shows self-closing message windows. showTimed builds a new parentless TimedMessage, gives it the
 * text and a countdown through setMessage, and runs it with execDialog; the window frees itself
 * when it closes. A one-second timer drives step, which counts up to the given seconds. On each
 * tick the top-most variant beeps and the other raises and refocuses itself, and both accept when
 * the count reaches the limit. A mouse or key press on the dialog or on a filtered child stops the
 * timer and closes it at once.
 */
#include "gui/MessageWindows.h"

#include "core/Globals.h"
#include "gui/DialogHooks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace orl::gui {

// Customising the hints with only a title hint leaves a title bar without window buttons;
// stay-on-top is added only for the top-most variant.
TimedMessage::TimedMessage(bool topMost, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          (topMost ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()))
    , m_topMost(topMost)
{
    setObjectName(topMost ? QStringLiteral("frmRurMsg") : QStringLiteral("frmMsg"));
    // Nothing else deletes the window: accept() closes and frees it, so it must not be touched
    // after execDialog returns.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(programTitle());

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("fraMsg"));
    frame->setStyleSheet(QStringLiteral("#fraMsg { background-color: #000080; }"));
    frame->installEventFilter(this);

    auto* logo = new QLabel(frame);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        logo->setPixmap(icon.pixmap(48, 48));
    logo->installEventFilter(this);
    m_customer = new QLabel(globals().custName, frame);
    m_customer->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16pt;"));
    m_customer->installEventFilter(this);
    auto* right = new QLabel(frame);
    right->setStyleSheet(QStringLiteral("color: white;"));

    m_text = new QTextEdit(frame);
    m_text->setReadOnly(true);
    m_text->setStyleSheet(QStringLiteral("QTextEdit { color: #8B0000; background-color: #FFFFE0; font-weight: bold; "
                                         "font-size: 18pt; }"));
    m_text->setMinimumSize(480, 180);
    // A QTextEdit receives mouse presses on its viewport, so the viewport needs the filter as well
    // as the widget itself, which gets the key presses.
    m_text->viewport()->installEventFilter(this);
    m_text->installEventFilter(this);

    auto* head = new QHBoxLayout;
    head->addWidget(logo);
    head->addWidget(m_customer, 1);
    head->addWidget(right);
    auto* inner = new QVBoxLayout(frame);
    inner->addLayout(head);
    inner->addWidget(m_text);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(frame);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TimedMessage::step);
}

void TimedMessage::setMessage(const QString& text, int seconds)
{
    m_seconds = seconds;
    m_count = 0;
    m_text->setPlainText(text);
    if (seconds > 0) // 0: stays until the operator closes it
        m_timer->start();
}

QString TimedMessage::messageText() const
{
    return m_text->toPlainText();
}

QString TimedMessage::customerText() const
{
    return m_customer->text();
}

void TimedMessage::step()
{
    ++m_count;
    // With 3 seconds, ticks one and two give counts 1 and 2 and each beeps or re-raises, and tick
    // three reaches 3 and closes. The top-most window therefore beeps twice and closes after three
    // seconds.
    if (m_count < m_seconds) {
        if (m_topMost) {
            ++m_beeps;
            QApplication::beep();
        } else {
            raise();
            activateWindow();
            setFocus();
        }
        return;
    }
    m_timer->stop();
    accept();
}

bool TimedMessage::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the press, so the child never acts on it once the dialog has
    // accepted.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        m_timer->stop();
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Presses that reach the dialog itself close it the same way as those on the filtered children.
void TimedMessage::keyPressEvent(QKeyEvent*)
{
    m_timer->stop();
    accept();
}

void TimedMessage::mousePressEvent(QMouseEvent*)
{
    m_timer->stop();
    accept();
}

namespace {
void showTimed(bool topMost, const QString& message, int seconds)
{
    auto* w = new TimedMessage(topMost);
    w->setMessage(message, seconds);
    w->adjustSize();
    execDialog(w); // deleted on close
}
} // namespace

void frmMsg::ShowMsg(const QString& message, int seconds)
{
    showTimed(false, message, seconds);
}

void frmRurMsg::ShowMsg(const QString& message, int seconds)
{
    showTimed(true, message, seconds);
}

} // namespace orl::gui
