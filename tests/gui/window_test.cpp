/*
 * Tests the main window fmOrlune through a fixture that gives each test a temporary home, a
 * ScriptedOperator and a Service. open writes the work mode and any extra settings, builds the
 * window over that service, replaces its exit with a counter and loads it. The scripted operator
 * answers from queued lists (confirms, inputs, picks, dates), records every question in asked and
 * counts beeps. This lets the tests run the settings commands and check what reaches the settings
 * file, the boxes and the live settings. programLog reads the program log file through the Big5
 * codec for the exit checks.
 */
#include "GuiTestSupport.h"
#include "support/ScriptedOperator.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "service/Service.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "gui/DialogHooks.h"
#include "gui/MainWindow.h"
#include "gui/SettingsTab.h"
#include "exporters/ExporterRegistry.h"
#include "core/TextCodec.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace orl;
using namespace orl::gui;
using orl::test::ScriptedOperator;
using orl::test::TempHome;

namespace {

QString programLog()
{
    QFile f(globals().logPath);
    // Returns an empty string when the log file can't be opened, so the contains checks come out
    // false.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return fromBig5(f.readAll());
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearDialogDrivers();
        resetUnansweredDialogs();
        // The log model is shared, so row scans later in a test see only that test's entries.
        logModel().clear();
        registerAllExporters(); // the modes' own settings checks, as the program registers them at start
    }

    /// A loaded window of work mode `mode` with the given settings-file values written first.
    fmOrlune& open(const QString& mode, const QList<std::pair<QString, QString>>& ini = {})
    {
        // WorkMode is written before the window is built, so load reads it.
        WriteIni(QStringLiteral("WorkMode"), mode);
        for (const auto& [k, v] : ini)
            WriteIni(k, v);
        // Assigning a new window destroys the previous one, so a test can open several modes in
        // turn.
        m_window = std::make_unique<fmOrlune>(m_service);
        // The exit handler only counts, so the tests can observe confirmed exits.
        m_window->setExitHandler([this]() { ++m_exits; });
        m_window->load();
        return *m_window;
    }

    void TearDown() override
    {
        // The window is destroyed before the unanswered-dialog check, so the check runs after it
        // is gone.
        m_window.reset();
        EXPECT_EQ(unansweredDialogs(), 0);
    }

    // Declaration order matters: the temporary home exists before the operator and the service are
    // built, and m_window, declared last, is destroyed first.
    TempHome m_home;
    ScriptedOperator m_op;
    Service m_service;
    std::unique_ptr<fmOrlune> m_window;
    int m_exits = 0;
};

// ------------------------------------------------------------------ layout and load

TEST_F(WindowTest, LoadBuildsTheWindowOffLineWithTheAutoStartArmed)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("SC自動上傳"));
    const QStringList tabs = {QStringLiteral("系統狀態"), QStringLiteral("設定"),     QStringLiteral("其它"),
                              QStringLiteral("檢查條碼"), QStringLiteral("檢查點單"), QStringLiteral("檢查LOG"),
                              QStringLiteral("傳送記錄")};
    ASSERT_EQ(w.tabPage->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(w.tabPage->tabText(i), tabs[i]);
    EXPECT_EQ(w.tabPage->currentIndex(), 0);
    EXPECT_EQ(w.lblTitle->text(), QStringLiteral("資料自動傳送服務"));
    const QString version =
        QStringLiteral("V.%1.%2.%3").arg(ORLUNE_VERSION_MAJOR).arg(ORLUNE_VERSION_MINOR).arg(ORLUNE_VERSION_PATCH);
    // The tooltip is built from the build's version macros as V.major.minor.patch.
    EXPECT_EQ(w.lblTitle->toolTip(), version);
    EXPECT_TRUE(w.lblWorkMode->text().isEmpty());
    EXPECT_EQ(w.cmdExit->text(), QStringLiteral("&Z結束"));

    // The automatic start is armed and announced with two beeps.
    EXPECT_TRUE(m_service.autoStartArmed());
    EXPECT_EQ(w.elaMsg->caption(), QStringLiteral("本作業50秒後自動啟動"));
    // The message panel's flood value is expected at 100 right after load.
    EXPECT_EQ(w.elaMsg->flood(), 100);
    EXPECT_EQ(m_op.beeps, 2);

    // Off-line: start shown, stop hidden, the settings commands usable, the red lamp on.
    EXPECT_FALSE(w.cmdStart->isHidden());
    EXPECT_TRUE(w.cmdStop->isHidden());
    for (QPushButton* b : {w.settingsTab->cmdCheckMinutes, w.settingsTab->cmdBackupDir, w.settingsTab->cmdWorkMode, w.settingsTab->cmdDataSource})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(w.shpError->isHidden());
    EXPECT_TRUE(w.shpGo->isHidden());

    // Grids: the log grid is the core's log model; the check grids have their headers only.
    EXPECT_EQ(w.fgSysLog->model(), &logModel());
    EXPECT_EQ(w.fgBarCode->columnCount(), 6);
    EXPECT_EQ(w.fgBarCode->horizontalHeaderItem(4)->text(), QStringLiteral("單價"));
    EXPECT_EQ(w.fgMenuItem->columnCount(), 4);
    EXPECT_EQ(w.fgOrder->horizontalHeaderItem(4)->text(), QStringLiteral("NewItemName"));
    EXPECT_EQ(w.fgOrder->rowCount(), 0);
    // The check interval and the data source show their defaults when the settings file holds
    // neither.
    EXPECT_EQ(w.settingsTab->txtCheckMinutes->text(), QStringLiteral("300"));
    EXPECT_EQ(w.settingsTab->txtDataSource->text(), QStringLiteral("Server"));
}

TEST_F(WindowTest, ModeDependentLayout)
{
    enum Show { H, S, D }; // hidden, shown, shown but disabled
    struct Case {
        const char* mode;
        bool checkTabs;
        bool ftp;
        Show rurMenu, posMenu, today, chosen;
    };
    // Each row gives the mode, whether the two check tabs are enabled, whether the FTP group
    // shows, then the state of the four buttons in the order listed below.
    const Case cases[] = {
        {"RUR", true, true, D, H, S, S},    {"KORA", false, false, H, H, H, H}, {"POS", false, false, H, D, H, D},
        {"WNPOS", false, true, H, H, H, S}, {"TMALL", false, true, H, H, S, S}, {"SHHYI", false, true, H, H, H, S},
        {"CS", false, true, H, H, H, S},    {"OD", false, true, H, H, S, S},    {"EVA", false, true, H, H, S, S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // open builds a fresh window for each mode, so the layouts don't mix.
        fmOrlune& w = open(QString::fromLatin1(c.mode));
        EXPECT_EQ(w.tabPage->isTabEnabled(fmOrlune::kTabBarCode), c.checkTabs);
        EXPECT_EQ(w.tabPage->isTabEnabled(fmOrlune::kTabOrder), c.checkTabs);
        EXPECT_EQ(!w.settingsTab->elaFTP->isHidden(), c.ftp);
        const std::pair<QPushButton*, Show> buttons[] = {{w.cmdUpdateRURMenu, c.rurMenu},
                                                         {w.cmdUpdatePOSmenu, c.posMenu},
                                                         {w.cmdSendAgainToday, c.today},
                                                         {w.cmdSendAgain, c.chosen}};
        for (const auto& [b, show] : buttons) {
            EXPECT_EQ(b->isHidden(), show == H) << b->text().toStdString();
            if (show != H) {
                EXPECT_EQ(b->isEnabled(), show == S) << b->text().toStdString();
            }
        }
        // The buttons the layout disabled come back once the service was stopped.
        w.showServiceState(true, false, false, true);
        w.showServiceState(false, false, false, true);
        for (const auto& [b, show] : buttons)
            EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
}

TEST_F(WindowTest, OnLineAndOffLineStates)
{
    fmOrlune& w = open(QStringLiteral("RUR"));
    w.tabPage->setCurrentIndex(fmOrlune::kTabSettings);
    // Going on-line while the settings tab is current disables the service settings and the three
    // commands and switches back to the status tab.
    w.showServiceState(true, true, false, false);
    EXPECT_TRUE(w.cmdStart->isHidden());
    EXPECT_FALSE(w.cmdStop->isHidden());
    for (QPushButton* b : {w.settingsTab->cmdCheckMinutes, w.settingsTab->cmdBackupDir, w.settingsTab->cmdWorkMode, w.settingsTab->cmdDataSource, w.cmdUpdateRURMenu,
                           w.cmdSendAgainToday, w.cmdSendAgain})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(w.settingsTab->cmdStoreNo->isEnabled()); // only the four service-related settings are locked
    EXPECT_EQ(w.tabPage->currentIndex(), fmOrlune::kTabStatus);
    EXPECT_FALSE(w.shpGo->isHidden());
    EXPECT_TRUE(w.shpError->isHidden());

    w.tabPage->setCurrentIndex(fmOrlune::kTabLog);
    w.showServiceState(false, false, false, true);
    EXPECT_FALSE(w.cmdStart->isHidden());
    EXPECT_TRUE(w.cmdStop->isHidden());
    for (QPushButton* b : {w.settingsTab->cmdCheckMinutes, w.settingsTab->cmdBackupDir, w.settingsTab->cmdWorkMode, w.settingsTab->cmdDataSource, w.cmdUpdateRURMenu,
                           w.cmdSendAgainToday, w.cmdSendAgain})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(w.tabPage->currentIndex(), fmOrlune::kTabLog); // off-line leaves the tab alone
    EXPECT_FALSE(w.shpError->isHidden());

    // The service's own signal drives the same state (the service here is off-line).
    w.showServiceState(true, true, false, false);
    emit m_service.stateChanged();
    EXPECT_FALSE(w.cmdStart->isHidden());
    EXPECT_EQ(w.cmdStart->isHidden(), m_service.isOnline());
}

TEST_F(WindowTest, StartWithoutAReachablePosStaysOffLine)
{
    // A PostgreSQL POS database that does not exist (or no server at all): the start fails and does not retry.
    fmOrlune& w = open(QStringLiteral("TMALL"), {{QStringLiteral("DataSource"), QStringLiteral("127.0.0.1")},
                                                 {QStringLiteral("DBName"), QStringLiteral("orlune_gui_no_such_db")}});
    ASSERT_TRUE(m_service.autoStartArmed());
    // The connection fails on the click; the failure also disarms the automatic start, and the
    // window stays off-line.
    QTest::mouseClick(w.cmdStart, Qt::LeftButton);
    EXPECT_FALSE(m_service.isOnline());
    EXPECT_FALSE(m_service.autoStartArmed());
    EXPECT_FALSE(w.cmdStart->isHidden());
    EXPECT_TRUE(w.cmdStop->isHidden());
    EXPECT_TRUE(w.settingsTab->cmdWorkMode->isEnabled());
    bool failed = false;
    // Scans the whole log model for the POS connection failure message.
    for (int i = 0; i < logModel().rowCount(); ++i)
        failed = failed || logModel().row(i).message == QStringLiteral("連線POS資料庫失敗!");
    EXPECT_TRUE(failed);
}

TEST_F(WindowTest, PanelShowsServiceMessagesAndAClickEmptiesIt)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    // load already beeped twice, so the count is reset before the panel message.
    m_op.beeps = 0;
    // The second argument is the number of beeps; a count of 0 adds none.
    emit m_service.panelMessage(QStringLiteral("*** Server ShutDown ***"), 2);
    EXPECT_EQ(w.elaMsg->caption(), QStringLiteral("*** Server ShutDown ***"));
    EXPECT_EQ(m_op.beeps, 2);
    w.DispElaMsg(QStringLiteral("x"), 0);
    EXPECT_EQ(m_op.beeps, 2);
    QTest::mouseClick(w.elaMsg, Qt::LeftButton);
    EXPECT_TRUE(w.elaMsg->caption().isEmpty());
}

// ------------------------------------------------------------------ exit

TEST_F(WindowTest, CloseBoxNeverClosesAndExitNeedsConfirmation)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    w.show();
    // Answers the exit question with the second button, index 1.
    m_op.confirms = {1}; // "取消"
    // close() returns false because the close request is refused; the exit handler is not reached.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(m_exits, 0);
    EXPECT_TRUE(m_service.autoStartArmed()); // the service goes on
    ASSERT_EQ(m_op.asked.size(), 1);
    EXPECT_EQ(m_op.asked[0].text,
              QStringLiteral("!!! 請注意 !!!\r\n本程式結束後, 資料不會傳送到後台系統!\r\n確定要離開嗎?"));
    EXPECT_EQ(m_op.asked[0].title, QStringLiteral("訊息視窗"));
    EXPECT_EQ(m_op.asked[0].extra, (QStringList{QStringLiteral("確定"), QStringLiteral("取消")}));
    EXPECT_FALSE(programLog().contains(QStringLiteral("Program End")));

    // Closed without an answer: still running.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(m_exits, 0);

    // Confirmed: the program log records the end; even then the close request itself is refused.
    m_op.confirms = {0};
    EXPECT_FALSE(w.close());
    EXPECT_EQ(m_exits, 1);
    const QString log = programLog();
    EXPECT_TRUE(log.contains(QStringLiteral("=> 程式強制關閉\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("=> ***Program End***\r\n")));
    // The forced-close entry must come before the end entry.
    EXPECT_LT(log.indexOf(QStringLiteral("程式強制關閉")), log.indexOf(QStringLiteral("***Program End***")));

    m_op.confirms = {0};
    // The exit button goes through the same confirmation and gives the second exit.
    QTest::mouseClick(w.cmdExit, Qt::LeftButton);
    EXPECT_EQ(m_exits, 2);
    w.hide();
}

// ------------------------------------------------------------------ tray

TEST_F(WindowTest, TrayModeWithoutANotificationAreaKeepsANormalWindow)
{
    // Runs only where no system tray exists, because here the window checks the real availability.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    fmOrlune& w = open(QStringLiteral("TMALL"), {{QStringLiteral("HideForm"), QStringLiteral("Y")}});
    EXPECT_TRUE(w.settingsTab->chkHideForm->isChecked());
    EXPECT_FALSE(w.trayMode());
    EXPECT_EQ(w.trayIcon(), nullptr);
    // The missing tray is expected to be logged exactly once.
    int said = 0;
    for (int i = 0; i < logModel().rowCount(); ++i)
        said += logModel().row(i).message.contains(QStringLiteral("系統列")) ? 1 : 0;
    EXPECT_EQ(said, 1);
    w.showAtStart();
    EXPECT_TRUE(w.isVisible()); // minimised, never hidden
    w.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    // A tray click restores the minimised window even without a tray icon.
    w.trayClicked();
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    w.hide();
}

TEST_F(WindowTest, TrayModeHidesTheWindowBehindItsIcon)
{
    // The availability hook is forced true only for load, then reset so later tests see the real
    // answer.
    fmOrlune::setTrayAvailability([] { return true; });
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // An icon named after the program is saved in the temporary home; the red centre pixel shows
    // that the window icon was loaded from this file.
    ASSERT_TRUE(image.save(m_home.file(globals().exeName + QStringLiteral(".ico")), "ICO"));
    fmOrlune& w = open(QStringLiteral("TMALL"), {{QStringLiteral("HideForm"), QStringLiteral("Y")}});
    fmOrlune::setTrayAvailability(nullptr);
    ASSERT_TRUE(w.trayMode());
    ASSERT_NE(w.trayIcon(), nullptr);
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("資料自動傳送服務"));
    EXPECT_FALSE(w.windowIcon().isNull()); // the program folder's icon
    EXPECT_EQ(w.windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));

    w.showAtStart();
    EXPECT_FALSE(w.isVisible()); // only the tray icon at start
    w.trayClicked();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    w.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible()); // minimising hides it again
    emit w.trayIcon()->activated(QSystemTrayIcon::Context); // other clicks do nothing
    EXPECT_FALSE(w.isVisible());
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());

    // A confirmed exit removes the icon.
    m_op.confirms = {0};
    EXPECT_TRUE(w.exitCommand());
    EXPECT_EQ(w.trayIcon(), nullptr);
    w.hide();
}

TEST_F(WindowTest, NormalModeAddsNoTrayIcon)
{
    fmOrlune& w = open(QStringLiteral("TMALL"), {{QStringLiteral("HideForm"), QStringLiteral("N")}});
    EXPECT_FALSE(w.trayMode());
    EXPECT_EQ(w.trayIcon(), nullptr);
    for (int i = 0; i < logModel().rowCount(); ++i)
        EXPECT_FALSE(logModel().row(i).message.contains(QStringLiteral("系統列")));
}

// ------------------------------------------------------------------ settings commands

TEST_F(WindowTest, KeypadCommandsStoreNonEmptyInputOnly)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    struct Case {
        // Member pointers pair each SettingsTab command with its line edit, the prompt it must
        // show and the settings key it writes.
        void (SettingsTab::*command)();
        QLineEdit* SettingsTab::*box;
        const char* prompt;
        const char* key;
    };
    const Case cases[] = {
        {&SettingsTab::cmdDataSource_Click, &SettingsTab::txtDataSource, "請輸入POS主機名稱", "DataSource"},
        {&SettingsTab::cmdStoreNo_Click, &SettingsTab::txtStoreNo, "請輸入店代號 / 專櫃編號", "StoreNo"},
        {&SettingsTab::cmdItemNo_Click, &SettingsTab::txtItemNo, "請輸入單品編號", "ItemNo"},
        {&SettingsTab::cmdPOSID_Click, &SettingsTab::txtPOSID, "請輸入機號/收銀機代號", "POSID"},
        {&SettingsTab::cmdCompNo_Click, &SettingsTab::txtCompNo, "請輸入公司別", "CompNo"},
        {&SettingsTab::cmdFloorID_Click, &SettingsTab::txtFloorID, "請輸入樓層代號", "FloorID"},
        {&SettingsTab::cmdCashPayType_Click, &SettingsTab::txtCashPayType, "請輸入現金的付款別代號", "CashPayType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        m_op.asked.clear();
        // One accepted input for the first call of this case.
        m_op.inputs = {QStringLiteral("A12")};
        (w.settingsTab->*c.command)();
        ASSERT_EQ(m_op.asked.size(), 1);
        EXPECT_EQ(m_op.asked[0].text, QString::fromUtf8(c.prompt));
        EXPECT_FALSE(m_op.asked[0].numeric);
        EXPECT_TRUE(m_op.asked[0].extra.value(0).isEmpty()); // the keypad starts empty
        EXPECT_EQ(ReadIni(key), QStringLiteral("A12"));
        EXPECT_EQ((w.settingsTab->*c.box)->text(), QStringLiteral("A12"));

        // Empty input and cancel leave the stored value alone.
        m_op.inputs = {QString(), std::nullopt};
        (w.settingsTab->*c.command)();
        (w.settingsTab->*c.command)();
        EXPECT_EQ(ReadIni(key), QStringLiteral("A12"));
        EXPECT_EQ((w.settingsTab->*c.box)->text(), QStringLiteral("A12"));
    }
    // The live settings follow the writes, not only the file.
    EXPECT_EQ(settings().dataSource, QStringLiteral("A12"));
    EXPECT_EQ(settings().storeNo, QStringLiteral("A12"));
}

TEST_F(WindowTest, CheckIntervalCommand)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    m_op.inputs = {QStringLiteral("45")};
    w.settingsTab->cmdCheckMinutes_Click();
    ASSERT_EQ(m_op.asked.size(), 1);
    EXPECT_EQ(m_op.asked[0].text, QStringLiteral("請輸入間隔秒數"));
    // The interval prompt asks for the numeric keypad.
    EXPECT_TRUE(m_op.asked[0].numeric);
    EXPECT_EQ(ReadIni(QStringLiteral("MinCheckTime")), QStringLiteral("45"));
    EXPECT_EQ(w.settingsTab->txtCheckMinutes->text(), QStringLiteral("45"));
    // The service takes the new interval at once, without a restart.
    EXPECT_EQ(m_service.checkInterval(), 45); // counts at once

    m_op.inputs = {QStringLiteral("0060")}; // stored as its value, shown as typed
    w.settingsTab->cmdCheckMinutes_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("MinCheckTime")), QStringLiteral("60"));
    EXPECT_EQ(w.settingsTab->txtCheckMinutes->text(), QStringLiteral("0060"));

    m_op.inputs = {QString(), std::nullopt};
    w.settingsTab->cmdCheckMinutes_Click();
    w.settingsTab->cmdCheckMinutes_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("MinCheckTime")), QStringLiteral("60"));
    EXPECT_EQ(m_service.checkInterval(), 60);
}

TEST_F(WindowTest, WorkModePickList)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    const QList<QStringList> rows = SettingsTab::workModeRows();
    // 18 rows, each a code and a description.
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows.first(), (QStringList{QStringLiteral("POS"), QStringLiteral("POS資料上傳")}));
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("RUR"), QStringLiteral("鼎盛轉檔/備份")}));
    EXPECT_EQ(rows.last(), (QStringList{QStringLiteral("DANING"), QStringLiteral("大寧")}));
    // Maps a code to its row index in the list, or -1 when it is absent.
    const auto rowOf = [&](const char* code) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == QString::fromLatin1(code))
                return i;
        }
        return -1;
    };

    m_op.picks = {rowOf("DANING")};
    w.settingsTab->cmdWorkMode_Click();
    ASSERT_EQ(m_op.asked.size(), 1);
    EXPECT_EQ(m_op.asked[0].extra, (QStringList{QStringLiteral("類型"), QStringLiteral("說明")}));
    EXPECT_EQ(m_op.asked[0].rows, 18);
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("DANING"));
    EXPECT_EQ(w.settingsTab->txtWorkMode->text(), QStringLiteral("DANING"));
    // Choosing DANING relabels the store and item buttons at once.
    EXPECT_EQ(w.settingsTab->cmdStoreNo->text(), QStringLiteral("收銀店鋪號"));
    EXPECT_EQ(w.settingsTab->cmdItemNo->text(), QStringLiteral("銷售貨號"));
    EXPECT_EQ(settings().workMode, QStringLiteral("TMALL")); // the run keeps its mode

    m_op.picks = {rowOf("EVA")};
    w.settingsTab->cmdWorkMode_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("EVA"));
    // EVA brings back the default labels.
    EXPECT_EQ(w.settingsTab->cmdStoreNo->text(), QStringLiteral("店代號 / 專櫃編號"));
    EXPECT_EQ(w.settingsTab->cmdItemNo->text(), QStringLiteral("單品編號"));

    // OD first checks its settings with dialogs (here all of them are missing), then stores the mode.
    m_op.asked.clear();
    m_op.picks = {rowOf("OD")};
    w.settingsTab->cmdWorkMode_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("OD"));
    int odQuestions = 0;
    for (const auto& q : m_op.asked)
        odQuestions += (q.kind == QStringLiteral("confirm") && q.title == QStringLiteral("訊息視窗")) ? 1 : 0;
    EXPECT_GT(odQuestions, 0);
    // Back to EVA, so the following checks start from a known mode.
    m_op.picks = {rowOf("EVA")};
    w.settingsTab->cmdWorkMode_Click();

    // Cancel stores nothing; POS with the host prompt cancelled stores nothing either.
    m_op.picks = {std::nullopt, rowOf("POS")};
    m_op.inputs = {std::nullopt};
    w.settingsTab->cmdWorkMode_Click();
    w.settingsTab->cmdWorkMode_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("EVA"));
    // The cancelled POS choice wrote neither BackupDir nor DataSource.
    EXPECT_TRUE(ReadIni(QStringLiteral("BackupDir")).isEmpty());
    EXPECT_TRUE(ReadIni(QStringLiteral("DataSource")).isEmpty());

    // POS with a host: mode, host as data-file directory, "(LOCAL)" as database server.
    m_op.asked.clear();
    m_op.picks = {rowOf("POS")};
    m_op.inputs = {QStringLiteral("SCHOST")};
    w.settingsTab->cmdWorkMode_Click();
    // Two questions: the pick, then the host prompt with the default SERVER.
    ASSERT_EQ(m_op.asked.size(), 2);
    EXPECT_EQ(m_op.asked[1].text, QStringLiteral("請輸入要傳送的主機"));
    EXPECT_EQ(m_op.asked[1].extra.value(0), QStringLiteral("SERVER"));
    EXPECT_EQ(ReadIni(QStringLiteral("WorkMode")), QStringLiteral("POS"));
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QStringLiteral("SCHOST"));
    EXPECT_EQ(ReadIni(QStringLiteral("DataSource")), QStringLiteral("(LOCAL)"));
    EXPECT_EQ(w.settingsTab->txtBackupDir->text(), QStringLiteral("SCHOST"));
    EXPECT_EQ(w.settingsTab->txtDataSource->text(), QStringLiteral("(LOCAL)"));
}

TEST_F(WindowTest, BackupDirCommand)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    const QString existing = m_home.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(existing));
    QStringList titles;
    QString answer = existing;
    // Replaces the folder dialog: it records each title and returns answer, which later steps
    // change.
    setFolderPicker([&](QWidget*, const QString& title, const QString&) {
        titles << title;
        return answer;
    });
    w.settingsTab->cmdBackupDir_Click();
    EXPECT_EQ(titles.value(0), QStringLiteral("選擇轉入檔案目錄"));
    // The folder is stored with native separators, both in the file and in the live settings.
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QDir::toNativeSeparators(existing));
    EXPECT_EQ(settings().backupDir, QDir::toNativeSeparators(existing));

    // A folder that does not exist is shown and refused with a one-button message.
    answer = m_home.file(QStringLiteral("missing"));
    w.settingsTab->cmdBackupDir_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QDir::toNativeSeparators(existing));
    // The first choice asked the operator nothing, so the refusal is the only recorded question.
    ASSERT_EQ(m_op.asked.size(), 1);
    EXPECT_EQ(m_op.asked[0].text, QStringLiteral("找不到您所設定的備份目錄"));
    EXPECT_TRUE(m_op.asked[0].title.isEmpty());
    EXPECT_EQ(m_op.asked[0].extra, QStringList{QStringLiteral("確定")});

    // Cancel keeps the box's text.
    answer.clear();
    w.settingsTab->txtBackupDir->setText(existing);
    w.settingsTab->cmdBackupDir_Click();
    EXPECT_EQ(w.settingsTab->txtBackupDir->text(), existing);
    // Restores the default picker for later tests.
    setFolderPicker(nullptr);
}

TEST_F(WindowTest, BackupDirInModePosAsksForTheHost)
{
    fmOrlune& w = open(QStringLiteral("POS"));
    // This picker fails the test if it is ever called.
    setFolderPicker([](QWidget*, const QString&, const QString&) -> QString {
        ADD_FAILURE() << "mode POS has no folder browser";
        return QString();
    });
    // The second call is cancelled and keeps MALLHOST.
    m_op.inputs = {QStringLiteral("MALLHOST"), std::nullopt};
    w.settingsTab->cmdBackupDir_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QStringLiteral("MALLHOST"));
    w.settingsTab->cmdBackupDir_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("BackupDir")), QStringLiteral("MALLHOST"));
    EXPECT_EQ(m_op.asked[0].extra.value(0), QStringLiteral("SERVER"));
    setFolderPicker(nullptr);
}

TEST_F(WindowTest, FtpSettingsAreTrimmedAndThePasswordIsNeverShown)
{
    fmOrlune& w = open(QStringLiteral("TMALL"), {{QStringLiteral("FTPPwd"), QStringLiteral("s3cret")}});
    EXPECT_EQ(w.settingsTab->txtFTPPwd->echoMode(), QLineEdit::Password);
    // A stored password is never loaded into the box.
    EXPECT_TRUE(w.settingsTab->txtFTPPwd->text().isEmpty());

    w.settingsTab->txtFTPHost->setText(QStringLiteral("  10.0.0.5:2121 "));
    w.settingsTab->txtFTPUser->setText(QStringLiteral(" shop "));
    w.settingsTab->txtFTPSendDir->setText(QStringLiteral(" /in "));
    QTest::mouseClick(w.settingsTab->cmdFTPSetting, Qt::LeftButton);
    // Host, user and send directory are stored with surrounding spaces trimmed, and the host box
    // shows the trimmed text.
    EXPECT_EQ(ReadIni(QStringLiteral("FTPHost")), QStringLiteral("10.0.0.5:2121"));
    EXPECT_EQ(ReadIni(QStringLiteral("FTPUser")), QStringLiteral("shop"));
    EXPECT_EQ(ReadIni(QStringLiteral("FTPSendDir")), QStringLiteral("/in"));
    EXPECT_EQ(ReadIni(QStringLiteral("FTPPwd")), QStringLiteral("s3cret")); // empty box: unchanged
    EXPECT_EQ(w.settingsTab->txtFTPHost->text(), QStringLiteral("10.0.0.5:2121"));

    w.settingsTab->txtFTPPwd->setText(QStringLiteral(" n3w "));
    QTest::mouseClick(w.settingsTab->cmdFTPSetting, Qt::LeftButton);
    EXPECT_EQ(ReadIni(QStringLiteral("FTPPwd")), QStringLiteral("n3w"));
    // After saving, the password box is emptied again and the trimmed value is stored.
    EXPECT_TRUE(w.settingsTab->txtFTPPwd->text().isEmpty());
}

TEST_F(WindowTest, CheckBoxesStoreAtOnce)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    const QString exe = globals().exeName;
    w.tabPage->setCurrentIndex(fmOrlune::kTabSettings);
    w.show();
    struct Case {
        QCheckBox* box;
        std::function<QString()> stored;
        const char* on;
        const char* off;
    };
    // Each case gives the box, how its stored value is read back, and the text expected for on and
    // off. Passive mode and POS menu sync store an empty string when off. Passive mode is read
    // under the section Orlune; three boxes use the program's name as section.
    const Case cases[] = {
        {w.settingsTab->chkHideForm, [] { return ReadIni(QStringLiteral("HideForm")); }, "Y", "N"},
        {w.settingsTab->chkAddPOSID_TMALL, [] { return ReadIni(QStringLiteral("chkAddPOSID_TMALL")); }, "Y", "N"},
        {w.settingsTab->chkPassiveMode,
         [] { return GetSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode")); }, "Y", ""},
        {w.settingsTab->chkUseStoreVIP, [&] { return GetSetting(appTavrine(), exe, QStringLiteral("chkUseStoreVIP")); }, "Y", "N"},
        {w.settingsTab->chkNotSendFile, [&] { return GetSetting(appTavrine(), exe, QStringLiteral("chkNotSendFile")); }, "Y", "N"},
        {w.settingsTab->chkPOSMENUsync, [&] { return GetSetting(appTavrine(), exe, QStringLiteral("chkPOSMENUsync")); }, "Y", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->text().toStdString());
        c.box->click();
        EXPECT_EQ(c.stored(), QString::fromLatin1(c.on));
        c.box->click();
        EXPECT_EQ(c.stored(), QString::fromLatin1(c.off));
    }
    // Passive mode ends off after its two clicks; one more click must turn the live setting on.
    EXPECT_FALSE(settings().passiveMode);
    w.settingsTab->chkPassiveMode->click();
    EXPECT_TRUE(settings().passiveMode);
    w.hide();
}

TEST_F(WindowTest, BusinessDayCommand)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    // One date, then a cancel for the second call.
    m_op.dates = {QDate(2024, 3, 5), std::nullopt};
    w.settingsTab->cmdOPDate_Click();
    // The date is shown and stored as yyyy/MM/dd.
    EXPECT_EQ(w.settingsTab->txtOPDate->text(), QStringLiteral("2024/03/05"));
    EXPECT_EQ(ReadIni(QStringLiteral("OPDate")), QStringLiteral("2024/03/05"));
    EXPECT_EQ(settings().opDate, QStringLiteral("2024/03/05"));
    w.settingsTab->cmdOPDate_Click();
    EXPECT_EQ(ReadIni(QStringLiteral("OPDate")), QStringLiteral("2024/03/05"));
}

// ------------------------------------------------------------------ logs

TEST_F(WindowTest, LogGridClearKeepsTheHeader)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    WriteFGLog(QStringLiteral("連線"), QStringLiteral("一"));
    WriteFGLog(QStringLiteral("START"), QStringLiteral("二"));
    ASSERT_EQ(w.fgSysLog->model()->rowCount(), 2);
    EXPECT_EQ(w.fgSysLog->model()->index(0, 2).data().toString(), QStringLiteral("二")); // newest first
    QTest::mouseClick(w.cmdClear, Qt::LeftButton);
    EXPECT_EQ(w.fgSysLog->model()->rowCount(), 0);
    EXPECT_EQ(w.fgSysLog->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("時間"));
    // Clearing keeps the model's row limit at 1000.
    EXPECT_EQ(logModel().limit(), 1000);
}

TEST_F(WindowTest, LogViewerShowsTheChosenDay)
{
    fmOrlune& w = open(QStringLiteral("TMALL"));
    // The day's log is LOG/yyyyMMdd.TXT under the program folder, written in Big5 with CRLF line
    // ends; the viewer is expected to show it with LF line ends.
    QFile f(QDir(globals().programDir).filePath(QStringLiteral("LOG/20240305.TXT")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(toBig5(QStringLiteral("2024-03-05 10:00:00 => 資料傳送 OK\r\n2024-03-05 10:05:00 => 第二行\r\n")));
    f.close();

    // Three answers for the three calls: a day with a log, a day without one, and a cancel.
    m_op.dates = {QDate(2024, 3, 5), QDate(2024, 3, 6), std::nullopt};
    w.cmdLogDate_Click();
    EXPECT_EQ(w.txtLogDate->text(), QStringLiteral("2024/03/05"));
    EXPECT_EQ(w.txtLog->toPlainText(),
              QStringLiteral("2024-03-05 10:00:00 => 資料傳送 OK\n2024-03-05 10:05:00 => 第二行\n"));

    w.cmdLogDate_Click(); // a day without a log
    EXPECT_EQ(w.txtLogDate->text(), QStringLiteral("2024/03/06"));
    EXPECT_TRUE(w.txtLog->toPlainText().isEmpty());

    w.txtLog->setPlainText(QStringLiteral("kept"));
    w.cmdLogDate_Click(); // cancel does nothing
    EXPECT_EQ(w.txtLogDate->text(), QStringLiteral("2024/03/06"));
    EXPECT_EQ(w.txtLog->toPlainText(), QStringLiteral("kept"));
}

} // namespace
