/*
 * Routes modal dialogs through a queue of drivers so that tests and scripted runs can answer them,
 * and in unattended mode closes any dialog left unanswered and counts it. The queue, the
 * unattended flag, the count and the folder picker are file-wide state shared by all callers.
 */
#include "gui/DialogHooks.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace orl::gui {
namespace {
std::deque<DialogDriver>& drivers()
{
    static std::deque<DialogDriver> q;
    return q;
}
bool g_unattended = false;
int g_unanswered = 0;
FolderPicker g_folderPicker;

void closeUnanswered(QDialog* d)
{
    // Only a dialog still open is counted, so one its driver already closed adds nothing.
    if (d->isVisible()) {
        ++g_unanswered;
        d->reject();
    }
}
} // namespace

void queueDialogDriver(DialogDriver driver)
{
    drivers().push_back(std::move(driver));
}

int queuedDialogDrivers()
{
    return static_cast<int>(drivers().size());
}

void clearDialogDrivers()
{
    drivers().clear();
}

void setUnattended(bool on)
{
    g_unattended = on;
}

bool unattended()
{
    return g_unattended;
}

int unansweredDialogs()
{
    return g_unanswered;
}

void resetUnansweredDialogs()
{
    g_unanswered = 0;
}

int execDialog(QDialog* dialog)
{
    QPointer<QDialog> d(dialog);
    if (!drivers().empty()) {
        // The driver is taken from the queue before exec, so each dialog consumes exactly one.
        DialogDriver drive = std::move(drivers().front());
        drivers().pop_front();
        // A zero timer with the dialog as context fires after exec has shown the dialog and
        // started its loop; the QPointer check covers a driver that deletes the dialog.
        QTimer::singleShot(0, dialog, [d, drive]() {
            if (!d)
                return;
            drive(d);
            if (d && g_unattended)
                closeUnanswered(d);
        });
    } else if (g_unattended) {
        QTimer::singleShot(0, dialog, [d]() {
            if (d)
                closeUnanswered(d);
        });
    }
    return dialog->exec();
}

void setFolderPicker(FolderPicker picker)
{
    g_folderPicker = std::move(picker);
}

QString pickFolder(QWidget* parent, const QString& title, const QString& dir)
{
    // A set picker wins over the unattended rule.
    if (g_folderPicker)
        return g_folderPicker(parent, title, dir);
    if (g_unattended) {
        ++g_unanswered;
        return QString();
    }
    return QFileDialog::getExistingDirectory(parent, title, dir, QFileDialog::ShowDirsOnly);
}

} // namespace orl::gui
