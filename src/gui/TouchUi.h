#pragma once
#include <QString>

class QPushButton;
class QWidget;

namespace orl::gui {

/// A key big enough for a finger on the shop's touch screen.
QPushButton* touchButton(const QString& caption, QWidget* parent, int pointSize = 16);
/// Bottom-right corner of the screen the widget is on (keypads, pick list).
void PlaceBottomRight(QWidget* w);
/// Horizontally centred; top edge at (screen height - window height - 25 px) / 2 (confirmation dialog).
void placeCentredHigh(QWidget* w);

} // namespace orl::gui
