/*
 * A message line: a sunken caption label above a thin, textless progress bar ranging 0 to 100,
 * both read and set through the accessors; pressing the mouse on the panel clears the caption and
 * leaves the bar.
 */
#include "gui/ElaPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orl::gui {

ElaPanel::ElaPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("elaMsg"));
    m_caption = new QLabel(this);
    m_caption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_caption->setMinimumWidth(300);
    m_flood = new QProgressBar(this);
    m_flood->setRange(0, 100);
    m_flood->setValue(0);
    m_flood->setTextVisible(false);
    m_flood->setMaximumHeight(6);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_caption);
    l->addWidget(m_flood);
}

QString ElaPanel::caption() const
{
    return m_caption->text();
}

void ElaPanel::setCaption(const QString& text)
{
    m_caption->setText(text);
}

int ElaPanel::flood() const
{
    return m_flood->value();
}

void ElaPanel::setFlood(int percent)
{
    // Qt ignores a value outside 0 to 100 here, leaving the bar as it was.
    m_flood->setValue(percent);
}

void ElaPanel::mousePressEvent(QMouseEvent*)
{
    m_caption->clear();
}

} // namespace orl::gui
