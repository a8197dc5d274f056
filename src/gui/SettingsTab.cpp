/*
 * Builds the settings and other pages, fills them from settings() and turns each button into an
 * ask-and-store command. buildSettingsPage must run before buildOtherPage, because the latter
 * wires the buttons and check boxes of both pages through connectCommands. A command asks the
 * operator through op(), hands the answer to settingsEditor and writes the box only when the
 * editor took it. A check box stores its state on each click through storeCheck. The check
 * interval and the backup directory also reach the running service, while a new work mode goes
 * only to the stored settings.
 */
#include "gui/SettingsTab.h"

#include "core/Operator.h"
#include "core/Settings.h"
#include "core/WorkModes.h"
#include "gui/Controls.h"
#include "gui/DialogHooks.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orl::gui {

using settingsEditor::Text;

// It is parented to the window, so it is destroyed with it; the window also parents the folder
// picker in cmdBackupDir_Click.
SettingsTab::SettingsTab(orl::Service& service, QWidget* window)
    : QObject(window)
    , m_service(service)
    , m_window(window)
{
}

QWidget* SettingsTab::buildSettingsPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    int row = 0;
    // Puts a command's button in column 0 and its box in column 1 of the given grid.
    const auto addCommand = [&](QPushButton* b, QLineEdit* e, QGridLayout* into, int r) {
        into->addWidget(b, r, 0);
        into->addWidget(e, r, 1);
    };
    cmdCheckMinutes = commandButton(QStringLiteral("資料檢查間隔(秒)"), page, "cmdCheckMinutes");
    txtCheckMinutes = box(page, "txtCheckMinutes");
    addCommand(cmdCheckMinutes, txtCheckMinutes, grid, row++);

    auto* target = new QGroupBox(QStringLiteral("傳送目標"), page);
    target->setObjectName(QStringLiteral("fraTarget"));
    auto* targetGrid = new QGridLayout(target);
    cmdBackupDir = commandButton(QStringLiteral("資料檔目錄"), target, "cmdBackupDir");
    txtBackupDir = box(target, "txtBackupDir");
    addCommand(cmdBackupDir, txtBackupDir, targetGrid, 0);
    chkHideForm = check(QStringLiteral("隱藏在系統列中"), target, "chkHideForm");
    targetGrid->addWidget(chkHideForm, 1, 1);
    // The group spans both columns of its row, directly above the work mode row.
    grid->addWidget(target, row++, 0, 1, 2);

    cmdWorkMode = commandButton(QStringLiteral("工作模式"), page, "cmdWorkMode");
    txtWorkMode = box(page, "txtWorkMode");
    addCommand(cmdWorkMode, txtWorkMode, grid, row++);
    cmdDataSource = commandButton(QStringLiteral("資料庫主機"), page, "cmdDataSource");
    txtDataSource = box(page, "txtDataSource");
    addCommand(cmdDataSource, txtDataSource, grid, row++);
    cmdOPDate = commandButton(QStringLiteral("目前營業日"), page, "cmdOPDate");
    txtOPDate = box(page, "txtOPDate");
    addCommand(cmdOPDate, txtOPDate, grid, row++);
    cmdStoreNo = commandButton(QStringLiteral("店代號 / 專櫃編號"), page, "cmdStoreNo");
    txtStoreNo = box(page, "txtStoreNo");
    addCommand(cmdStoreNo, txtStoreNo, grid, row++);
    cmdItemNo = commandButton(QStringLiteral("單品編號"), page, "cmdItemNo");
    txtItemNo = box(page, "txtItemNo");
    addCommand(cmdItemNo, txtItemNo, grid, row++);
    chkPOSMENUsync = check(QStringLiteral("自動同步主機Menu資料(POS模式)"), page, "chkPOSMENUsync");
    grid->addWidget(chkPOSMENUsync, row++, 1);

    elaFTP = new QGroupBox(QStringLiteral("FTP設定"), page);
    elaFTP->setObjectName(QStringLiteral("elaFTP"));
    auto* ftp = new QFormLayout(elaFTP);
    txtFTPHost = box(elaFTP, "txtFTPHost", false);
    txtFTPUser = box(elaFTP, "txtFTPUser", false);
    txtFTPPwd = box(elaFTP, "txtFTPPwd", false);
    // The stored password is never shown; a typed one replaces it.
    txtFTPPwd->setEchoMode(QLineEdit::Password);
    txtFTPSendDir = box(elaFTP, "txtFTPSendDir", false);
    chkPassiveMode = check(QStringLiteral("Passive模式"), elaFTP, "chkPassiveMode");
    cmdFTPSetting = commandButton(QStringLiteral("FTP設定"), elaFTP, "cmdFTPSetting");
    ftp->addRow(QStringLiteral("FTP主機IP"), txtFTPHost);
    ftp->addRow(QStringLiteral("登入帳號"), txtFTPUser);
    ftp->addRow(QStringLiteral("登入密碼"), txtFTPPwd);
    ftp->addRow(QStringLiteral("上傳目錄"), txtFTPSendDir);
    // The passive check box sits in the label column, with the store button beside it.
    ftp->addRow(chkPassiveMode, cmdFTPSetting);

    auto* l = new QHBoxLayout(page);
    l->addLayout(grid, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(elaFTP);
    right->addStretch(1);
    l->addLayout(right, 1);
    return page;
}

QWidget* SettingsTab::buildOtherPage()
{
    auto* page = new QWidget;
    chkNotSendFile = check(QStringLiteral("不要自動上傳FTP(OD)"), page, "chkNotSendFile");
    chkUseStoreVIP = check(QStringLiteral("台茂卡/自店會員卡併存(TMALL)"), page, "chkUseStoreVIP");
    chkAddPOSID_TMALL = check(QStringLiteral("台茂格式加入工作站代號(TMALL)"), page, "chkAddPOSID_TMALL");
    cmdCashPayType = commandButton(QStringLiteral("現金付款別"), page, "cmdCashPayType");
    txtCashPayType = box(page, "txtCashPayType");
    cmdPOSID = commandButton(QStringLiteral("機號 / 收銀機代號"), page, "cmdPOSID");
    txtPOSID = box(page, "txtPOSID");
    cmdFloorID = commandButton(QStringLiteral("樓層代號"), page, "cmdFloorID");
    txtFloorID = box(page, "txtFloorID");
    cmdCompNo = commandButton(QStringLiteral("公司別/店別"), page, "cmdCompNo");
    txtCompNo = box(page, "txtCompNo");
    // It is built with no headers, and nothing here fills it.
    fgPay = checkGrid({}, page, "fgPay");

    auto* grid = new QGridLayout;
    grid->addWidget(chkNotSendFile, 0, 0, 1, 2);
    grid->addWidget(chkUseStoreVIP, 1, 0, 1, 2);
    grid->addWidget(chkAddPOSID_TMALL, 2, 0, 1, 2);
    int row = 3;
    // These are rows 3 to 6, under the three check boxes, in the order listed.
    for (auto [b, e] : {std::pair{cmdCashPayType, txtCashPayType}, std::pair{cmdPOSID, txtPOSID},
                        std::pair{cmdFloorID, txtFloorID}, std::pair{cmdCompNo, txtCompNo}}) {
        grid->addWidget(b, row, 0);
        grid->addWidget(e, row++, 1);
    }
    auto* l = new QHBoxLayout(page);
    l->addLayout(grid);
    l->addWidget(fgPay, 1);
    // This needs buildSettingsPage to have run first, because connectCommands also uses that
    // page's controls.
    connectCommands(); // both pages exist now
    return page;
}

void SettingsTab::connectCommands()
{
    connect(cmdCheckMinutes, &QPushButton::clicked, this, &SettingsTab::cmdCheckMinutes_Click);
    connect(cmdBackupDir, &QPushButton::clicked, this, &SettingsTab::cmdBackupDir_Click);
    connect(cmdWorkMode, &QPushButton::clicked, this, &SettingsTab::cmdWorkMode_Click);
    connect(cmdDataSource, &QPushButton::clicked, this, &SettingsTab::cmdDataSource_Click);
    connect(cmdOPDate, &QPushButton::clicked, this, &SettingsTab::cmdOPDate_Click);
    connect(cmdStoreNo, &QPushButton::clicked, this, &SettingsTab::cmdStoreNo_Click);
    connect(cmdItemNo, &QPushButton::clicked, this, &SettingsTab::cmdItemNo_Click);
    connect(cmdPOSID, &QPushButton::clicked, this, &SettingsTab::cmdPOSID_Click);
    connect(cmdCompNo, &QPushButton::clicked, this, &SettingsTab::cmdCompNo_Click);
    connect(cmdFloorID, &QPushButton::clicked, this, &SettingsTab::cmdFloorID_Click);
    connect(cmdCashPayType, &QPushButton::clicked, this, &SettingsTab::cmdCashPayType_Click);
    connect(cmdFTPSetting, &QPushButton::clicked, this, &SettingsTab::cmdFTPSetting_Click);

    // A click stores the new state at once; loading the boxes does not click.
    for (QCheckBox* c :
         {chkHideForm, chkPOSMENUsync, chkPassiveMode, chkNotSendFile, chkUseStoreVIP, chkAddPOSID_TMALL})
        connect(c, &QCheckBox::clicked, this, [this, c]() { storeCheck(c); });
}

// Floor, company and cash pay type are shown upper-cased and the item number is shown trimmed. The
// work mode box and the store captions both follow the stored mode, not runMode.
void SettingsTab::load(const QString& runMode)
{
    m_mode = runMode;
    const Settings& s = settings();
    txtOPDate->setText(s.opDate);
    txtFloorID->setText(s.floorId.toUpper());
    txtCompNo->setText(s.compNo.toUpper());
    txtCashPayType->setText(s.cashPayType.toUpper());
    txtWorkMode->setText(s.workMode);
    setStoreCaptions(s.workMode);
    txtFTPHost->setText(s.ftpHost);
    txtFTPUser->setText(s.ftpUser);
    txtFTPPwd->clear(); // the stored password stays in its store
    txtFTPSendDir->setText(s.ftpSendDir);
    txtStoreNo->setText(s.storeNo);
    txtItemNo->setText(s.itemNo.trimmed());
    txtPOSID->setText(s.posId);
    chkAddPOSID_TMALL->setChecked(s.addPosIdTmall);
    chkHideForm->setChecked(s.hideForm);
    // A stored interval of 0 or less shows the default: minCheckTime 0 shows "300", while 120
    // shows "120".
    txtCheckMinutes->setText(QString::number(s.minCheckTime > 0 ? s.minCheckTime : 300));
    txtBackupDir->setText(s.backupDir);
    // An empty data source shows "Server".
    txtDataSource->setText(s.dataSource.isEmpty() ? QStringLiteral("Server") : s.dataSource);
    chkPassiveMode->setChecked(s.passiveMode);
    chkUseStoreVIP->setChecked(s.useStoreVip);
    chkNotSendFile->setChecked(s.notSendFile);
    chkPOSMENUsync->setChecked(s.posMenuSync);
}

// These are the interval, data source, backup directory and work mode buttons; the other commands
// and the check boxes stay as they are.
void SettingsTab::setServiceCommandsEnabled(bool enabled)
{
    for (QPushButton* b : {cmdCheckMinutes, cmdDataSource, cmdBackupDir, cmdWorkMode})
        b->setEnabled(enabled);
}

void SettingsTab::setStoreCaptions(const QString& mode)
{
    const WorkMode& wm = workMode(mode);
    cmdStoreNo->setText(wm.storeNoCaption);
    cmdItemNo->setText(wm.itemNoCaption);
}

// One row per entry of workModes(), code then description, in the same order that
// cmdWorkMode_Click indexes them.
QList<QStringList> SettingsTab::workModeRows()
{
    QList<QStringList> out;
    for (const WorkMode& m : workModes())
        out.append({m.code, m.description});
    return out;
}

void SettingsTab::cmdCheckMinutes_Click()
{
    // A cancel gives no value and leaves everything unchanged.
    const std::optional<QString> in = op().input(QStringLiteral("請輸入間隔秒數"), QString(), true);
    if (!in)
        return;
    // settingsEditor decides whether the answer is valid. An answer it refuses stores nothing and
    // leaves the box as it was.
    const std::optional<int> seconds = settingsEditor::setCheckInterval(*in);
    if (!seconds)
        return;
    // The box shows the typed text, while the service gets the number the editor returned.
    txtCheckMinutes->setText(*in);
    // The tick reads the box: the new interval counts at once.
    m_service.setCheckInterval(*seconds);
}

void SettingsTab::cmdBackupDir_Click()
{
    // In a mode whose backup directory is a host, the command asks for a host name, offering
    // SERVER, instead of a folder.
    if (workMode(m_mode).backupDirIsHost) {
        const std::optional<QString> host = op().input(QStringLiteral("請輸入要傳送的主機"), QStringLiteral("SERVER"), false);
        if (!host || !settingsEditor::setMallHost(*host))
            return;
        txtBackupDir->setText(*host);
        return;
    }
    // A cancelled picker gives an empty string and keeps the old box text. That text is still
    // passed to setBackupDir below, so a cancel stores and checks the current directory again.
    const QString chosen = pickFolder(m_window, QStringLiteral("選擇轉入檔案目錄"), txtBackupDir->text());
    if (!chosen.isEmpty())
        txtBackupDir->setText(QDir::toNativeSeparators(chosen));
    switch (settingsEditor::setBackupDir(txtBackupDir->text())) {
    case settingsEditor::DirResult::Stored:
        m_service.CheckBackupFile();
        break;
    case settingsEditor::DirResult::Missing:
        op().confirm(QStringLiteral("找不到您所設定的備份目錄"), QString(), {QStringLiteral("確定")});
        break;
    case settingsEditor::DirResult::Empty:
        break;
    }
}

void SettingsTab::cmdWorkMode_Click()
{
    const QList<QStringList> rows = workModeRows();
    const std::optional<int> picked =
        op().pickList(QStringLiteral("工作模式"), {QStringLiteral("類型"), QStringLiteral("說明")}, rows);
    // A cancel, or an index outside the rows, stores nothing.
    if (!picked || *picked < 0 || *picked >= rows.size())
        return;
    const QString code = rows[*picked].value(0).trimmed();
    if (code.isEmpty())
        return;
    txtWorkMode->setText(code);
    // The store and item captions follow the picked mode at once.
    setStoreCaptions(code);
    // The running service keeps its mode; the file gets the new one for the next start.
    if (workMode(code).backupDirIsHost) {
        const std::optional<QString> host = op().input(QStringLiteral("請輸入要傳送的主機"), QStringLiteral("SERVER"), false);
        if (!host)
            return;
        settingsEditor::setWorkMode(code, *host);
        txtBackupDir->setText(*host);
        // After the host mode is stored, the data source box is reloaded from settings().
        txtDataSource->setText(settings().dataSource);
        return;
    }
    checkModeSettings(code, true); // reports what is missing; the mode is stored either way
    settingsEditor::setWorkMode(code);
}

void SettingsTab::askAndStore(const QString& prompt, QLineEdit* target, Text which)
{
    const std::optional<QString> in = op().input(prompt, QString(), false);
    // settingsEditor::setText decides which answers count, and the box changes only when it
    // reports success.
    if (!in || !settingsEditor::setText(which, *in))
        return; // an empty answer never clears a stored value
    target->setText(*in);
}

void SettingsTab::cmdDataSource_Click()
{
    askAndStore(QStringLiteral("請輸入POS主機名稱"), txtDataSource, Text::DataSource);
}

void SettingsTab::cmdOPDate_Click()
{
    // The date is offered with no preselected day. The box then shows settings().opDate, the
    // stored form of the day, rather than the QDate itself.
    const std::optional<QDate> day = op().pickDate(QStringLiteral("目前營業日"), std::nullopt);
    if (!day || !settingsEditor::setOpDate(*day))
        return;
    txtOPDate->setText(settings().opDate);
}

void SettingsTab::cmdStoreNo_Click()
{
    askAndStore(QStringLiteral("請輸入店代號 / 專櫃編號"), txtStoreNo, Text::StoreNo);
}

void SettingsTab::cmdItemNo_Click()
{
    askAndStore(QStringLiteral("請輸入單品編號"), txtItemNo, Text::ItemNo);
}

void SettingsTab::cmdPOSID_Click()
{
    askAndStore(QStringLiteral("請輸入機號/收銀機代號"), txtPOSID, Text::PosId);
}

void SettingsTab::cmdCompNo_Click()
{
    askAndStore(QStringLiteral("請輸入公司別"), txtCompNo, Text::CompNo);
}

void SettingsTab::cmdFloorID_Click()
{
    askAndStore(QStringLiteral("請輸入樓層代號"), txtFloorID, Text::FloorId);
}

void SettingsTab::cmdCashPayType_Click()
{
    askAndStore(QStringLiteral("請輸入現金的付款別代號"), txtCashPayType, Text::CashPayType);
}

void SettingsTab::cmdFTPSetting_Click()
{
    // Stores all four boxes as they are, with no check of the result. The boxes are then shown
    // trimmed, and the password box is emptied as load leaves it.
    settingsEditor::setFtp(txtFTPHost->text(), txtFTPUser->text(), txtFTPPwd->text(), txtFTPSendDir->text());
    txtFTPHost->setText(txtFTPHost->text().trimmed());
    txtFTPUser->setText(txtFTPUser->text().trimmed());
    txtFTPSendDir->setText(txtFTPSendDir->text().trimmed());
    txtFTPPwd->clear();
}

void SettingsTab::storeCheck(QCheckBox* c)
{
    using settingsEditor::Option;
    // Maps each check box to its option. Only the box that matches c stores its isChecked state; a
    // box missing from this table stores nothing.
    const std::pair<QCheckBox*, Option> boxes[] = {
        {chkHideForm, Option::HideForm},         {chkAddPOSID_TMALL, Option::AddPosIdTmall},
        {chkPassiveMode, Option::PassiveMode},   {chkUseStoreVIP, Option::UseStoreVip},
        {chkNotSendFile, Option::NotSendFile},   {chkPOSMENUsync, Option::PosMenuSync},
    };
    for (const auto& [box, option] : boxes) {
        if (box == c)
            settingsEditor::setOption(option, c->isChecked());
    }
}

} // namespace orl::gui
