/*
 * Shared confirmation dialog. ShowMsg sets the message, title, captions and number of buttons on
 * the one instance, runs it modally, and returns true only when the first button was pressed. The
 * second button sets choice 1, while closing the window or pressing Escape leaves -1, so all three
 * count as no.
 */
#include "gui/SureDialog.h"

#include "gui/DialogHooks.h"
#include "gui/TouchUi.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orl::gui {

frmSure::frmSure(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSure"));
    setModal(true);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_message->setMinimumSize(480, 160);
    QFont f = m_message->font();
    f.setPointSize(16);
    f.setBold(true);
    m_message->setFont(f);

    m_first = touchButton(QStringLiteral("確定"), this, 18);
    m_first->setMinimumWidth(140);
    m_first->setDefault(true);
    m_second = touchButton(QStringLiteral("取消"), this, 18);
    m_second->setMinimumWidth(140);
    connect(m_first, &QPushButton::clicked, this, [this]() {
        m_choice = 0;
        accept();
    });
    connect(m_second, &QPushButton::clicked, this, [this]() {
        m_choice = 1;
        reject();
    });

    m_bar = new QHBoxLayout;
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_message);
    main->addLayout(m_bar);
    // The fixed size follows the content, so the dialog shrinks when the message is hidden or the
    // second button is removed.
    main->setSizeConstraint(QLayout::SetFixedSize);
    arrange(true);
}

void frmSure::arrange(bool both)
{
    while (QLayoutItem* item = m_bar->takeAt(0))
        delete item; // the buttons stay; only their layout slots go
    // One button: centred. Two: free width split in thirds around them.
    m_bar->addStretch(1);
    m_bar->addWidget(m_first);
    if (both) {
        m_bar->addStretch(1);
        m_bar->addWidget(m_second);
    }
    m_bar->addStretch(1);
    // The second button is hidden as well, because a widget taken out of the layout would still be
    // shown as a child.
    m_second->setVisible(both);
}

bool frmSure::ShowMsg(const QString& message, const QString& title, const QString& second, const QString& caption1,
                      const QString& caption2)
{
    QCoreApplication::processEvents();
    m_choice = -1;
    m_message->setText(message);
    // A blank or whitespace-only message hides the label.
    m_message->setVisible(!message.trimmed().isEmpty());
    setWindowTitle(title);
    m_first->setText(caption1);
    m_second->setText(caption2);
    // Only "N", in either case, gives a single centred button; any other value shows both buttons.
    arrange(second.compare(QStringLiteral("N"), Qt::CaseInsensitive) != 0);
    placeCentredHigh(this);
    m_first->setFocus();
    execDialog(this);
    return m_choice == 0;
}

frmSure& frmSure::instance()
{
    // QPointer resets if the dialog is destroyed, and the next call then builds a new one.
    static QPointer<frmSure> s;
    if (!s)
        s = new frmSure;
    return *s;
}

} // namespace orl::gui
