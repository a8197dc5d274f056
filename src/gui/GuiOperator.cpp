/*
 * Implements the operator-question interface by handing each call to a shared dialog and turning
 * its result into a plain value or an empty optional. The title arguments of pickDate and pickList
 * are ignored. alert is the only method that builds its own dialog, a warning message box, and it
 * removes every override cursor after the box closes.
 */
#include "gui/GuiOperator.h"

#include "gui/Calendar.h"
#include "gui/DialogHooks.h"
#include "gui/Keypads.h"
#include "gui/MessageWindows.h"
#include "gui/PickList.h"
#include "gui/SureDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace orl::gui {

int GuiOperator::confirm(const QString& text, const QString& title, const QStringList& buttons)
{
    // With no buttons given, the first caption is "確定". With two or more, the dialog gets "Y" and
    // the second caption; with fewer it gets "N" and "取消". For example, {"是","否"} passes "Y", "是",
    // "否", and an empty list passes "N", "確定", "取消".
    const QString first = buttons.value(0, QStringLiteral("確定"));
    const bool both = buttons.size() >= 2;
    frmSure& dlg = frmSure::instance();
    dlg.ShowMsg(text, title, both ? QStringLiteral("Y") : QStringLiteral("N"), first,
                both ? buttons[1] : QStringLiteral("取消"));
    // The number comes from the dialog as it is; the exit command in the main window treats 0 as
    // the first button.
    return dlg.lastChoice();
}

std::optional<QDate> GuiOperator::pickDate(const QString&, std::optional<QDate> preset)
{
    frmFgDate& dlg = frmFgDate::instance();
    if (!dlg.PickDate(preset))
        return std::nullopt;
    return dlg.DATEPICKED;
}

std::optional<int> GuiOperator::pickList(const QString&, const QStringList& headers, const QList<PickRow>& rows)
{
    frmPickF2& dlg = frmPickF2::instance();
    // Rows are cleared before the refill, so the list holds only the rows passed in this call.
    dlg.clearRows();
    for (const PickRow& row : rows)
        dlg.addCells(row);
    // Only the first two headers are used; value() gives an empty string for any that are missing.
    if (!dlg.PickList(headers.value(0), headers.value(1)))
        return std::nullopt;
    return dlg.pickedRow();
}

std::optional<QString> GuiOperator::input(const QString& prompt, const QString& defaultValue, bool numeric)
{
    QString value;
    // The numeric case uses the digit pad. Any other case uses the alphanumeric pad, which also
    // strips a card-track read.
    const bool ok = numeric ? frmNumKey::instance().ShowInput2(value, prompt, defaultValue)
                            : frmANumKey::instance().ShowInput2(value, prompt, defaultValue);
    if (!ok)
        return std::nullopt;
    return value;
}

void GuiOperator::message(const QString& text, int seconds)
{
    frmMsg::ShowMsg(text, seconds);
}

void GuiOperator::topMessage(const QString& text, int seconds)
{
    frmRurMsg::ShowMsg(text, seconds);
}

void GuiOperator::alert(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msgAlert"));
    execDialog(&box);
    // Override cursors stack and each restore pops one, so the loop runs until the stack is empty.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void GuiOperator::beep()
{
    QApplication::beep();
}

} // namespace orl::gui
