#include "gui/WindowMain.h"

#include "core/Operator.h"
#include "service/Service.h"
#include "gui/GuiOperator.h"
#include "gui/MainWindow.h"

#include <QApplication>

namespace orl::gui {

int runWindow(QApplication& app)
{
    GuiOperator dialogs;
    setOperator(&dialogs);
    // The window must not end with its last window hidden in the tray.
    app.setQuitOnLastWindowClosed(false);
    int rc = 0;
    {
        fmOrlune window(service());
        window.load();
        window.showAtStart();
        rc = app.exec();
    }
    setOperator(nullptr);
    return rc;
}

} // namespace orl::gui
