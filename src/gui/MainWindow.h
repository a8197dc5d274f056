#pragma once
#include "gui/ElaPanel.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace orl {
class Service;
}

namespace orl::gui {

class CheckTabs;
class DeliveryCalendar;
class SettingsTab;
class TrayIcon;

/// The main window ("SC自動上傳"). It shows and drives the one service; the service state lives in the core.
class fmOrlune : public QWidget {
    Q_OBJECT
public:
    explicit fmOrlune(orl::Service& service, QWidget* parent = nullptr);
    ~fmOrlune() override;

    /// Window load: header and status texts, then InitForm. Does not show the window.
    void load();
    /// Shows the window as it starts: minimised, or in tray mode only the tray icon.
    void showAtStart();

    /// Message in the panel with a flash of the flood bar and `beeps` beeps.
    void DispElaMsg(const QString& message, int beeps = 2);
    /// "&Z結束": asks, then ends the program. True when the operator confirmed.
    bool exitCommand();
    /// What ends the program after a confirmed exit; QCoreApplication::exit(0) unless replaced (tests).
    void setExitHandler(std::function<void()> handler) { m_exitHandler = std::move(handler); }

    /// Shows a service state (on-line/off-line, the three lamps); normally driven by the service's stateChanged.
    void showServiceState(bool online, bool green, bool yellow, bool red);

    /// Tray mode as the window runs it (false also when the desktop has no notification area).
    bool trayMode() const { return m_trayMode; }
    QSystemTrayIcon* trayIcon() const;
    /// Replaces the notification-area check (tests on a desktop without one).
    static void setTrayAvailability(std::function<bool()> available);
    /// What a left click on the tray icon does: show and restore the window.
    void trayClicked();

    /// "營業日" of the log viewer.
    void cmdLogDate_Click();

    // Controls, by their names (tests and the later check tools use them).
    QTabWidget* tabPage = nullptr;
    DeliveryCalendar* deliveryCalendar = nullptr;
    QLabel* lblProgram = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblToday = nullptr;
    QLabel* lblWorkMode = nullptr;
    ElaPanel* elaMsg = nullptr;
    QLabel* lblConnect = nullptr;
    QPushButton* cmdExit = nullptr;

    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdClear = nullptr;
    QLineEdit* txtLastCheckTime = nullptr;
    QLineEdit* txtCheckTime = nullptr;
    QPushButton* cmdUpdateRURMenu = nullptr;
    QPushButton* cmdUpdatePOSmenu = nullptr;
    QPushButton* cmdSendAgainToday = nullptr;
    QPushButton* cmdSendAgain = nullptr;
    QTableView* fgSysLog = nullptr;
    QGroupBox* fraState = nullptr;
    QLabel* shpGo = nullptr;
    QLabel* shpWait = nullptr;
    QLabel* shpError = nullptr;

    /// The settings pages "設定" and "其它" with their controls and commands.
    SettingsTab* settingsTab = nullptr;

    /// The tabs "檢查條碼" and "檢查點單" (their grids also as fgBarCode, fgMenuItem, fgOrder).
    CheckTabs* checkTabs() const { return m_checkTabs; }
    QTableWidget* fgBarCode = nullptr;
    QTableWidget* fgMenuItem = nullptr;
    QTableWidget* fgOrder = nullptr;

    QPushButton* cmdLogDate = nullptr;
    QLineEdit* txtLogDate = nullptr;
    QPlainTextEdit* txtLog = nullptr;

    static constexpr int kTabStatus = 0;
    static constexpr int kTabSettings = 1;
    static constexpr int kTabOther = 2;
    static constexpr int kTabBarCode = 3;
    static constexpr int kTabOrder = 4;
    static constexpr int kTabLog = 5;
    static constexpr int kTabDeliveries = 6;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildUi();
    QWidget* buildStatusTab();
    QWidget* buildBarCodeTab();
    QWidget* buildOrderTab();
    QWidget* buildLogTab();
    void InitForm();
    void applyModeLayout();
    void refreshFromSettings();
    void connectCommands();
    void onServiceStateChanged();

    orl::Service& m_service;
    QString m_mode;        // work mode of the run
    bool m_trayMode = false;
    bool m_online = false;
    bool m_stoppedOnce = false;
    QList<QPushButton*> m_layoutDisabled; // disabled by the mode layout until the first stop
    TrayIcon* m_tray = nullptr;
    CheckTabs* m_checkTabs = nullptr;
    QTimer* m_floodTimer = nullptr;
    std::function<void()> m_exitHandler;
};

} // namespace orl::gui
