#pragma once
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace orl::gui {

/// Presses a shown dialog's keys in place of the operator (tests and scripted demos).
using DialogDriver = std::function<void(QDialog*)>;

/// Queues a driver for the next modal dialog; each dialog takes one, first queued first.
void queueDialogDriver(DialogDriver driver);
int queuedDialogDrivers();
void clearDialogDrivers();

/// Unattended: a dialog without a queued driver (or one its driver left open) is closed at once
/// without an answer, so nothing can ever wait for an operator who is not there.
void setUnattended(bool on);
bool unattended();
/// Dialogs closed unanswered because of the rule above.
int unansweredDialogs();
void resetUnansweredDialogs();

/// Shows `dialog` modally under the rules above; QDialog::exec's result.
int execDialog(QDialog* dialog);

/// The folder browser; replaced in tests.
using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& dir)>;
void setFolderPicker(FolderPicker picker);
/// Empty on cancel.
QString pickFolder(QWidget* parent, const QString& title, const QString& dir);

} // namespace orl::gui
