#pragma once
// The window's controls as its pieces make them: named like the form's controls, sized for touch screens.
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace orl::gui {

QPushButton* commandButton(const QString& caption, QWidget* parent, const char* name);
/// A text box, read-only unless told otherwise.
QLineEdit* box(QWidget* parent, const char* name, bool readOnly = true);
QCheckBox* check(const QString& caption, QWidget* parent, const char* name);
/// A round lamp of `colour`.
QLabel* lamp(const QString& colour, QWidget* parent, const char* name);
/// A check grid: one header row, centred headers, read-only.
QTableWidget* checkGrid(const QStringList& headers, QWidget* parent, const char* name);

} // namespace orl::gui
