#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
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

/// The message panel: a caption over a flood bar; a click empties it.
class ElaPanel : public QWidget {
    Q_OBJECT
public:
    explicit ElaPanel(QWidget* parent = nullptr);
    QString caption() const;
    void setCaption(const QString& text);
    int flood() const;
    void setFlood(int percent);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QLabel* m_caption = nullptr;
    QProgressBar* m_flood = nullptr;
};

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
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    /// Replaces the notification-area check (tests on a desktop without one).
    static void setTrayAvailability(std::function<bool()> available);
    /// What a left click on the tray icon does: show and restore the window.
    void trayClicked();

    // Settings commands (each stores at once).
    void cmdCheckMinutes_Click();
    void cmdBackupDir_Click();
    void cmdWorkMode_Click();
    void cmdDataSource_Click();
    void cmdOPDate_Click();
    void cmdStoreNo_Click();
    void cmdItemNo_Click();
    void cmdPOSID_Click();
    void cmdCompNo_Click();
    void cmdFloorID_Click();
    void cmdCashPayType_Click();
    void cmdFTPSetting_Click();
    /// "營業日" of the log viewer.
    void cmdLogDate_Click();

    /// The work-mode pick list: code and description, in order.
    static QList<QStringList> workModeRows();

    // Controls, by their names (tests and the later check tools use them).
    QTabWidget* tabPage = nullptr;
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

    QPushButton* cmdCheckMinutes = nullptr;
    QLineEdit* txtCheckMinutes = nullptr;
    QPushButton* cmdBackupDir = nullptr;
    QLineEdit* txtBackupDir = nullptr;
    QCheckBox* chkHideForm = nullptr;
    QPushButton* cmdWorkMode = nullptr;
    QLineEdit* txtWorkMode = nullptr;
    QPushButton* cmdDataSource = nullptr;
    QLineEdit* txtDataSource = nullptr;
    QPushButton* cmdOPDate = nullptr;
    QLineEdit* txtOPDate = nullptr;
    QPushButton* cmdStoreNo = nullptr;
    QLineEdit* txtStoreNo = nullptr;
    QPushButton* cmdItemNo = nullptr;
    QLineEdit* txtItemNo = nullptr;
    QCheckBox* chkPOSMENUsync = nullptr;
    QGroupBox* elaFTP = nullptr;
    QLineEdit* txtFTPHost = nullptr;
    QLineEdit* txtFTPUser = nullptr;
    QLineEdit* txtFTPPwd = nullptr;
    QLineEdit* txtFTPSendDir = nullptr;
    QCheckBox* chkPassiveMode = nullptr;
    QPushButton* cmdFTPSetting = nullptr;

    QCheckBox* chkNotSendFile = nullptr;
    QCheckBox* chkUseStoreVIP = nullptr;
    QCheckBox* chkAddPOSID_TMALL = nullptr;
    QPushButton* cmdCashPayType = nullptr;
    QLineEdit* txtCashPayType = nullptr;
    QPushButton* cmdPOSID = nullptr;
    QLineEdit* txtPOSID = nullptr;
    QPushButton* cmdFloorID = nullptr;
    QLineEdit* txtFloorID = nullptr;
    QPushButton* cmdCompNo = nullptr;
    QLineEdit* txtCompNo = nullptr;
    QTableWidget* fgPay = nullptr;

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

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildUi();
    QWidget* buildStatusTab();
    QWidget* buildSettingsTab();
    QWidget* buildOtherTab();
    QWidget* buildBarCodeTab();
    QWidget* buildOrderTab();
    QWidget* buildLogTab();
    void InitForm();
    void loadBoxes();
    void applyModeLayout();
    void setupTray();
    void refreshFromSettings();
    void setStoreCaptions(const QString& mode);
    void connectCommands();
    /// Asks with the alphanumeric keypad; a non-empty answer goes into `box`, the settings file and `field`.
    void askAndStore(const QString& prompt, QLineEdit* box, const QString& key, QString& field, bool upper = false);
    void storeCheck(QCheckBox* box);
    void onServiceStateChanged();

    orl::Service& m_service;
    QString m_mode;        // work mode of the run
    bool m_trayMode = false;
    bool m_online = false;
    bool m_stoppedOnce = false;
    QList<QPushButton*> m_layoutDisabled; // disabled by the mode layout until the first stop
    QSystemTrayIcon* m_tray = nullptr;
    CheckTabs* m_checkTabs = nullptr;
    QTimer* m_floodTimer = nullptr;
    std::function<void()> m_exitHandler;
};

} // namespace orl::gui
