#pragma once
#include "core/SettingsEditor.h"

#include <QObject>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace orl {
class Service;
}

namespace orl::gui {

/// The settings pages of the window, "設定" and "其它": their controls and commands. Every command stores at
/// once through the settings editor; an empty answer or a cancel stores nothing.
class SettingsTab : public QObject {
    Q_OBJECT
public:
    SettingsTab(orl::Service& service, QWidget* window);

    /// The page "設定".
    QWidget* buildSettingsPage();
    /// The page "其它".
    QWidget* buildOtherPage();
    /// Fills the boxes from settings(); `runMode` is the work mode of this run.
    void load(const QString& runMode);
    /// The four commands that change what the service does; usable only off-line.
    void setServiceCommandsEnabled(bool enabled);
    /// Captions of the store and item number for `mode`.
    void setStoreCaptions(const QString& mode);

    /// The work-mode pick list: code and description, in order.
    static QList<QStringList> workModeRows();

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

    // "設定"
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

    // "其它"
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

private:
    void connectCommands();
    /// Asks with the alphanumeric keypad; a non-empty answer goes into `box` and the setting.
    void askAndStore(const QString& prompt, QLineEdit* box, settingsEditor::Text which);
    void storeCheck(QCheckBox* box);

    orl::Service& m_service;
    QWidget* m_window;
    QString m_mode; // work mode of the run
};

} // namespace orl::gui
