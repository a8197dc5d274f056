/*
 * Builds finger-sized push buttons and places top-level widgets on the available area of their own
 * screen. Each placement first sizes the widget to its content, so the position uses its final
 * size.
 */
#include "gui/TouchUi.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace orl::gui {
namespace {
QRect screenArea(QWidget* w)
{
    // A widget not yet on a screen uses the primary one; with no screen at all a fixed 1024×768
    // area is assumed.
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}
} // namespace

QPushButton* touchButton(const QString& caption, QWidget* parent, int pointSize)
{
    auto* b = new QPushButton(caption, parent);
    QFont f = b->font();
    f.setPointSize(pointSize);
    f.setBold(true);
    b->setFont(f);
    b->setMinimumSize(64, 56);
    // Not auto-default, so a big key that takes focus does not also become the dialog's Enter key.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

void PlaceBottomRight(QWidget* w)
{
    w->adjustSize();
    const QRect area = screenArea(w);
    const QSize size = w->frameGeometry().size().expandedTo(w->size());
    // right() and bottom() are the last pixels inside the area, hence the +1: a 1024-wide area and
    // a 200-wide window give x = 824.
    w->move(area.right() - size.width() + 1, area.bottom() - size.height() + 1);
}

void placeCentredHigh(QWidget* w)
{
    w->adjustSize();
    const QRect area = screenArea(w);
    const QSize size = w->frameGeometry().size().expandedTo(w->size());
    // 375 twips of the original layout are 25 pixels at 96 dpi.
    w->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height() - 25) / 2);
}

} // namespace orl::gui
