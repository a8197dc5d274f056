#include "GuiTestSupport.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "core/Settings.h"
#include "gui/DialogHooks.h"
#include "gui/MainWindow.h"
#include "gui/SettingsTab.h"
#include "gui/SureDialog.h"
#include "gui/WindowMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace orl;
using namespace orl::gui;

namespace {

fmOrlune* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<fmOrlune*>(w))
            return f;
    }
    return nullptr;
}

// The whole window front end: dialogs installed as the operator, settings loaded, off-line, auto start armed,
// and a confirmed exit (answered in the real confirmation dialog) ends the event loop.
TEST(RunWindowTest, OpensLoadsAndEndsOnAConfirmedExit)
{
    test::TempHome home;
    clearDialogDrivers();
    resetUnansweredDialogs();
    WriteIni(QStringLiteral("WorkMode"), QStringLiteral("RUR"));
    WriteIni(QStringLiteral("StoreNo"), QStringLiteral("S001"));

    bool sawWindow = false;
    std::function<void()> whenShown;
    int polls = 0;
    whenShown = [&]() {
        fmOrlune* w = mainWindow();
        // The load yields to pending events before it is done: wait until the window is shown,
        // but never for ever.
        if (++polls > 1000) {
            ADD_FAILURE() << "the window was never shown";
            QCoreApplication::exit(1);
            return;
        }
        if (!w || !w->isVisible()) {
            QTimer::singleShot(10, whenShown);
            return;
        }
        sawWindow = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("SC自動上傳"));
        EXPECT_TRUE(w->isMinimized());
        EXPECT_EQ(w->settingsTab->txtStoreNo->text(), QStringLiteral("S001"));
        EXPECT_TRUE(w->tabPage->isTabEnabled(fmOrlune::kTabBarCode));
        EXPECT_TRUE(service().autoStartArmed());
        EXPECT_EQ(w->elaMsg->caption(), QStringLiteral("本作業50秒後自動啟動"));
        // First the operator cancels the exit, then confirms it.
        test::answerNext<frmSure>([](frmSure* s) { test::click(s->secondButton()); });
        EXPECT_FALSE(w->exitCommand());
        test::answerNext<frmSure>([](frmSure* s) {
            EXPECT_EQ(s->windowTitle(), QStringLiteral("訊息視窗"));
            test::click(s->firstButton());
        });
        EXPECT_TRUE(w->exitCommand());
    };
    QTimer::singleShot(0, whenShown);
    EXPECT_EQ(runWindow(*qApp), 0);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(unansweredDialogs(), 0);
    // The dialogs are no longer the operator once the window is gone.
    EXPECT_EQ(dynamic_cast<HeadlessOperator*>(&op()) != nullptr, true);
}

} // namespace
