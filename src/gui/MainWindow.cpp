#include "gui/MainWindow.h"

#include "gui/CheckTabs.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Platform.h"
#include "service/Service.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "exporters/Od.h"
#include "gui/DialogHooks.h"
#include "io/Dates.h"
#include "io/Files.h"
#include "core/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orl::gui {
namespace {

QString yn(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

QPushButton* commandButton(const QString& caption, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(40);
    b->setMinimumWidth(150);
    return b;
}

QLineEdit* box(QWidget* parent, const char* name, bool readOnly = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    e->setMinimumHeight(32);
    return e;
}

QCheckBox* check(const QString& caption, QWidget* parent, const char* name)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* lamp(const QString& colour, QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedSize(20, 20);
    l->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px;").arg(colour));
    return l;
}

// Check grids: one header row, centred headers, "單價" right-aligned.
QTableWidget* checkGrid(const QStringList& headers, QWidget* parent, const char* name)
{
    auto* g = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->resizeColumnsToContents();
    return g;
}

/// Val() of the numeric keypad's text: the leading number, 0 when there is none.
double leadingNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([-+]?\\d*\\.?\\d+|[-+]?\\d+\\.?)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

std::function<bool()>& trayAvailability()
{
    static std::function<bool()> f;
    return f;
}

} // namespace

// ---------------------------------------------------------------- ElaPanel

ElaPanel::ElaPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("elaMsg"));
    m_caption = new QLabel(this);
    m_caption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_caption->setMinimumWidth(300);
    m_flood = new QProgressBar(this);
    m_flood->setRange(0, 100);
    m_flood->setValue(0);
    m_flood->setTextVisible(false);
    m_flood->setMaximumHeight(6);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_caption);
    l->addWidget(m_flood);
}

QString ElaPanel::caption() const
{
    return m_caption->text();
}

void ElaPanel::setCaption(const QString& text)
{
    m_caption->setText(text);
}

int ElaPanel::flood() const
{
    return m_flood->value();
}

void ElaPanel::setFlood(int percent)
{
    m_flood->setValue(percent);
}

void ElaPanel::mousePressEvent(QMouseEvent*)
{
    m_caption->clear();
}

// ---------------------------------------------------------------- fmOrlune

fmOrlune::fmOrlune(orl::Service& service, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
{
    setObjectName(QStringLiteral("fmOrlune"));
    setWindowTitle(QStringLiteral("SC自動上傳"));
    m_exitHandler = []() { QCoreApplication::exit(0); };
    m_floodTimer = new QTimer(this);
    m_floodTimer->setSingleShot(true);
    m_floodTimer->setInterval(200);
    connect(m_floodTimer, &QTimer::timeout, this, [this]() { elaMsg->setFlood(0); });
    buildUi();
    connectCommands();
    connect(&m_service, &Service::stateChanged, this, &fmOrlune::onServiceStateChanged);
    connect(&m_service, &Service::panelMessage, this,
            [this](const QString& text, int beeps) { DispElaMsg(text, beeps); });
    connect(&m_service, &Service::cycleFinished, this, &fmOrlune::refreshFromSettings);
    connect(&m_service, &Service::windowEnabled, this, &QWidget::setEnabled);
}

fmOrlune::~fmOrlune()
{
    if (m_tray)
        m_tray->hide();
}

void fmOrlune::buildUi()
{
    // Header bar.
    lblProgram = new QLabel(QStringLiteral("Orlune"), this);
    lblProgram->setObjectName(QStringLiteral("lblProgram"));
    lblTitle = new QLabel(programTitle(), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignCenter);
    lblToday = new QLabel(this);
    lblToday->setObjectName(QStringLiteral("lblToday"));
    lblToday->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {lblProgram, lblTitle, lblToday}) {
        QFont f = l->font();
        f.setPointSize(l == lblTitle ? 18 : 12);
        f.setBold(true);
        l->setFont(f);
    }
    auto* header = new QHBoxLayout;
    header->addWidget(lblProgram);
    header->addWidget(lblTitle, 1);
    header->addWidget(lblToday);

    // Tabs.
    tabPage = new QTabWidget(this);
    tabPage->setObjectName(QStringLiteral("tabPage"));
    tabPage->addTab(buildStatusTab(), QStringLiteral("系統狀態"));
    tabPage->addTab(buildSettingsTab(), QStringLiteral("設定"));
    tabPage->addTab(buildOtherTab(), QStringLiteral("其它"));
    tabPage->addTab(buildBarCodeTab(), QStringLiteral("檢查條碼"));
    tabPage->addTab(buildOrderTab(), QStringLiteral("檢查點單"));
    tabPage->addTab(buildLogTab(), QStringLiteral("檢查LOG"));

    // Status bar.
    lblWorkMode = new QLabel(QStringLiteral("作業模式"), this);
    lblWorkMode->setObjectName(QStringLiteral("lblWorkMode"));
    lblWorkMode->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblWorkMode->setMinimumWidth(100);
    elaMsg = new ElaPanel(this);
    lblConnect = new QLabel(QStringLiteral("連線狀態"), this);
    lblConnect->setObjectName(QStringLiteral("lblConnect"));
    lblConnect->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblConnect->setMinimumWidth(120);
    cmdExit = commandButton(QStringLiteral("&Z結束"), this, "cmdExit");
    cmdExit->setMinimumWidth(100);
    auto* status = new QHBoxLayout;
    status->addWidget(lblWorkMode);
    status->addWidget(elaMsg, 1);
    status->addWidget(lblConnect);
    status->addWidget(cmdExit);

    auto* main = new QVBoxLayout(this);
    main->addLayout(header);
    main->addWidget(tabPage, 1);
    main->addLayout(status);
    resize(900, 640);
}

QWidget* fmOrlune::buildStatusTab()
{
    auto* page = new QWidget;
    cmdStart = commandButton(QStringLiteral("啟動服務"), page, "cmdStart");
    cmdStop = commandButton(QStringLiteral("暫停服務"), page, "cmdStop");
    cmdClear = commandButton(QStringLiteral("清除"), page, "cmdClear");
    txtLastCheckTime = box(page, "txtLastCheckTime");
    cmdUpdateRURMenu = commandButton(QStringLiteral("更新Menu  (RUR)"), page, "cmdUpdateRURMenu");
    cmdUpdatePOSmenu = commandButton(QStringLiteral("更新Menu"), page, "cmdUpdatePOSmenu");
    cmdSendAgainToday = commandButton(QStringLiteral("當日資料重轉"), page, "cmdSendAgainToday");
    cmdSendAgain = commandButton(QStringLiteral("指定日期重轉"), page, "cmdSendAgain");

    auto* top = new QHBoxLayout;
    top->addWidget(cmdStart);
    top->addWidget(cmdStop);
    top->addWidget(cmdClear);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("上次資料傳送時間"), page));
    top->addWidget(txtLastCheckTime);
    auto* second = new QHBoxLayout;
    second->addWidget(cmdUpdateRURMenu);
    second->addWidget(cmdUpdatePOSmenu);
    second->addWidget(cmdSendAgainToday);
    second->addWidget(cmdSendAgain);
    second->addStretch(1);

    auto* logFrame = new QGroupBox(QStringLiteral("系統訊息"), page);
    fgSysLog = new QTableView(logFrame);
    fgSysLog->setObjectName(QStringLiteral("fgSysLog"));
    fgSysLog->setModel(&logModel());
    fgSysLog->verticalHeader()->hide();
    fgSysLog->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    fgSysLog->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    fgSysLog->horizontalHeader()->setStretchLastSection(true);
    fgSysLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgSysLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgSysLog->setWordWrap(false); // one line per entry
    {
        // Time and type have a known widest text; sizing them up front keeps them readable when rows
        // arrive at the top, which header-only content sizing does not follow.
        const QFontMetrics fm(fgSysLog->font());
        const int pad = 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
        auto* header = fgSysLog->horizontalHeader();
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        header->setSectionResizeMode(1, QHeaderView::Interactive);
        header->resizeSection(0, fm.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + pad);
        header->resizeSection(1, fm.horizontalAdvance(QStringLiteral("參數設定ShutDown")) / 2 + pad + 24);
    }
    auto* logLayout = new QVBoxLayout(logFrame);
    logLayout->addWidget(fgSysLog);

    // Not shown: this cycle's start time and the transfer-state lamps.
    auto* hidden = new QWidget(page);
    hidden->setObjectName(QStringLiteral("fraHidden"));
    txtCheckTime = box(hidden, "txtCheckTime");
    fraState = new QGroupBox(QStringLiteral("傳送狀態"), hidden);
    fraState->setObjectName(QStringLiteral("fraState"));
    shpGo = lamp(QStringLiteral("#00C000"), fraState, "shpGo");
    shpWait = lamp(QStringLiteral("#E0C000"), fraState, "shpWait");
    shpError = lamp(QStringLiteral("#E00000"), fraState, "shpError");
    auto* lamps = new QHBoxLayout(fraState);
    lamps->addWidget(shpGo);
    lamps->addWidget(shpWait);
    lamps->addWidget(shpError);
    auto* hiddenLayout = new QHBoxLayout(hidden);
    hiddenLayout->addWidget(new QLabel(QStringLiteral("本次資料傳送時間"), hidden));
    hiddenLayout->addWidget(txtCheckTime);
    hiddenLayout->addWidget(fraState);
    hidden->hide();

    auto* l = new QVBoxLayout(page);
    l->addLayout(top);
    l->addLayout(second);
    l->addWidget(logFrame, 1);
    l->addWidget(hidden);
    return page;
}

QWidget* fmOrlune::buildSettingsTab()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    int row = 0;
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
    ftp->addRow(chkPassiveMode, cmdFTPSetting);

    auto* l = new QHBoxLayout(page);
    l->addLayout(grid, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(elaFTP);
    right->addStretch(1);
    l->addLayout(right, 1);
    return page;
}

QWidget* fmOrlune::buildOtherTab()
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
    fgPay = checkGrid({}, page, "fgPay");

    auto* grid = new QGridLayout;
    grid->addWidget(chkNotSendFile, 0, 0, 1, 2);
    grid->addWidget(chkUseStoreVIP, 1, 0, 1, 2);
    grid->addWidget(chkAddPOSID_TMALL, 2, 0, 1, 2);
    int row = 3;
    for (auto [b, e] : {std::pair{cmdCashPayType, txtCashPayType}, std::pair{cmdPOSID, txtPOSID},
                        std::pair{cmdFloorID, txtFloorID}, std::pair{cmdCompNo, txtCompNo}}) {
        grid->addWidget(b, row, 0);
        grid->addWidget(e, row++, 1);
    }
    auto* l = new QHBoxLayout(page);
    l->addLayout(grid);
    l->addWidget(fgPay, 1);
    return page;
}

QWidget* fmOrlune::buildBarCodeTab()
{
    m_checkTabs = new CheckTabs([this]() { return m_service.isOnline() || m_service.tickRunning(); },
                                [this](const QString& text) { DispElaMsg(text); }, this);
    connect(m_checkTabs, &CheckTabs::windowEnabled, this, &QWidget::setEnabled);
    fgBarCode = m_checkTabs->fgBarCode;
    fgMenuItem = m_checkTabs->fgMenuItem;
    fgOrder = m_checkTabs->fgOrder;
    return m_checkTabs->barCodePage();
}

QWidget* fmOrlune::buildOrderTab()
{
    return m_checkTabs->orderPage();
}

QWidget* fmOrlune::buildLogTab()
{
    auto* page = new QWidget;
    cmdLogDate = commandButton(QStringLiteral("營業日"), page, "cmdLogDate");
    txtLogDate = box(page, "txtLogDate");
    txtLog = new QPlainTextEdit(page);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    auto* top = new QHBoxLayout;
    top->addWidget(cmdLogDate);
    top->addWidget(txtLogDate);
    top->addStretch(1);
    auto* l = new QVBoxLayout(page);
    l->addLayout(top);
    l->addWidget(txtLog, 1);
    return page;
}

void fmOrlune::connectCommands()
{
    connect(cmdStart, &QPushButton::clicked, this, [this]() { m_service.cmdStart(); });
    connect(cmdStop, &QPushButton::clicked, this, [this]() { m_service.cmdStop(); });
    connect(cmdClear, &QPushButton::clicked, this, []() { logModel().clear(); });
    connect(cmdSendAgain, &QPushButton::clicked, this, [this]() {
        m_service.cmdSendAgain();
        refreshFromSettings();
    });
    connect(cmdSendAgainToday, &QPushButton::clicked, this, [this]() {
        m_service.cmdSendAgainToday();
        refreshFromSettings();
    });
    connect(cmdExit, &QPushButton::clicked, this, [this]() { exitCommand(); });

    connect(cmdCheckMinutes, &QPushButton::clicked, this, &fmOrlune::cmdCheckMinutes_Click);
    connect(cmdBackupDir, &QPushButton::clicked, this, &fmOrlune::cmdBackupDir_Click);
    connect(cmdWorkMode, &QPushButton::clicked, this, &fmOrlune::cmdWorkMode_Click);
    connect(cmdDataSource, &QPushButton::clicked, this, &fmOrlune::cmdDataSource_Click);
    connect(cmdOPDate, &QPushButton::clicked, this, &fmOrlune::cmdOPDate_Click);
    connect(cmdStoreNo, &QPushButton::clicked, this, &fmOrlune::cmdStoreNo_Click);
    connect(cmdItemNo, &QPushButton::clicked, this, &fmOrlune::cmdItemNo_Click);
    connect(cmdPOSID, &QPushButton::clicked, this, &fmOrlune::cmdPOSID_Click);
    connect(cmdCompNo, &QPushButton::clicked, this, &fmOrlune::cmdCompNo_Click);
    connect(cmdFloorID, &QPushButton::clicked, this, &fmOrlune::cmdFloorID_Click);
    connect(cmdCashPayType, &QPushButton::clicked, this, &fmOrlune::cmdCashPayType_Click);
    connect(cmdFTPSetting, &QPushButton::clicked, this, &fmOrlune::cmdFTPSetting_Click);
    connect(cmdLogDate, &QPushButton::clicked, this, &fmOrlune::cmdLogDate_Click);

    // A click stores the new state at once; loading the boxes does not click.
    for (QCheckBox* c :
         {chkHideForm, chkPOSMENUsync, chkPassiveMode, chkNotSendFile, chkUseStoreVIP, chkAddPOSID_TMALL})
        connect(c, &QCheckBox::clicked, this, [this, c]() { storeCheck(c); });
}

// ---------------------------------------------------------------- load

void fmOrlune::load()
{
    const QString exe = QCoreApplication::applicationFilePath();
    if (!exe.isEmpty() && QFileInfo::exists(exe)) {
        lblProgram->setToolTip(QStringLiteral("檔案日期:") +
                               QFileInfo(exe).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    }
    const QString version = QStringLiteral("V.%1.%2.%3")
                                .arg(ORLUNE_VERSION_MAJOR)
                                .arg(ORLUNE_VERSION_MINOR)
                                .arg(ORLUNE_VERSION_PATCH);
    lblTitle->setToolTip(version);
    lblToday->setText(DBDateDisp(QVariant(QDate::currentDate())));
    lblConnect->setText(loginUserName().left(20));
    elaMsg->setCaption(version);
    lblWorkMode->clear();
    QCoreApplication::processEvents();
    InitForm();
}

void fmOrlune::InitForm()
{
    move(0, 0);
    InitParam();
    m_mode = settings().workMode.toUpper();
    loadBoxes();
    m_service.setCheckInterval(settings().minCheckTime > 0 ? settings().minCheckTime : 300);
    m_stoppedOnce = false;
    showServiceState(m_service.isOnline(), m_service.lampGreen(), m_service.lampYellow(), m_service.lampRed());
    applyModeLayout();
    logModel().setLimit(1000);
    m_service.armAutoStart(50000);
    DispElaMsg(QStringLiteral("本作業50秒後自動啟動"), 2);
    setupTray();
    tabPage->setCurrentIndex(kTabStatus);
}

void fmOrlune::loadBoxes()
{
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
    txtCheckMinutes->setText(QString::number(s.minCheckTime > 0 ? s.minCheckTime : 300));
    txtBackupDir->setText(s.backupDir);
    txtDataSource->setText(s.dataSource.isEmpty() ? QStringLiteral("Server") : s.dataSource);
    chkPassiveMode->setChecked(s.passiveMode);
    chkUseStoreVIP->setChecked(s.useStoreVip);
    chkNotSendFile->setChecked(s.notSendFile);
    chkPOSMENUsync->setChecked(s.posMenuSync);
    refreshFromSettings();
}

void fmOrlune::refreshFromSettings()
{
    const Settings& s = settings();
    txtLastCheckTime->setText(s.lastCheckTime);
    txtCheckTime->setText(s.checkTime);
    txtOPDate->setText(s.opDate);
}

void fmOrlune::setStoreCaptions(const QString& mode)
{
    const bool daning = mode.compare(QStringLiteral("DANING"), Qt::CaseInsensitive) == 0;
    cmdStoreNo->setText(daning ? QStringLiteral("收銀店鋪號") : QStringLiteral("店代號 / 專櫃編號"));
    cmdItemNo->setText(daning ? QStringLiteral("銷售貨號") : QStringLiteral("單品編號"));
}

void fmOrlune::applyModeLayout()
{
    enum Show { Hidden, Shown, Disabled };
    struct Layout {
        bool checkTabs;
        bool ftp;
        Show rurMenu, posMenu, today, chosenDay;
    };
    Layout l{false, true, Hidden, Hidden, Shown, Shown}; // any other mode
    const QString& m = m_mode;
    if (m == QStringLiteral("WNPOS"))
        l = {false, true, Hidden, Hidden, Hidden, Shown};
    else if (m == QStringLiteral("KORA"))
        l = {false, false, Hidden, Hidden, Hidden, Hidden};
    else if (m == QStringLiteral("POS"))
        l = {false, false, Hidden, Disabled, Hidden, Disabled};
    else if (m == QStringLiteral("RUR"))
        l = {true, true, Disabled, Hidden, Shown, Shown};
    else if (m == QStringLiteral("SHHYI") || m == QStringLiteral("CS"))
        l = {false, true, Hidden, Hidden, Hidden, Shown};

    tabPage->setTabEnabled(kTabBarCode, l.checkTabs);
    tabPage->setTabEnabled(kTabOrder, l.checkTabs);
    elaFTP->setVisible(l.ftp);
    m_layoutDisabled.clear();
    const std::pair<QPushButton*, Show> buttons[] = {
        {cmdUpdateRURMenu, l.rurMenu},
        {cmdUpdatePOSmenu, l.posMenu},
        {cmdSendAgainToday, l.today},
        {cmdSendAgain, l.chosenDay}};
    for (const auto& [b, show] : buttons) {
        b->setVisible(show != Hidden);
        if (show == Disabled) {
            m_layoutDisabled << b;
            b->setEnabled(false);
        }
    }
    if (m == QStringLiteral("OD"))
        CheckODParam(false); // missing settings are reported in the program log and the log grid
}

void fmOrlune::setupTray()
{
    m_trayMode = false;
    if (!settings().hideForm)
        return;
    const bool available =
        trayAvailability() ? trayAvailability()() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        // Without a notification area a hidden window could never be brought back.
        WriteFGLog(QStringLiteral("系統錯誤"), QStringLiteral("桌面沒有系統列, 視窗以一般方式顯示"));
        return;
    }
    const QString ico = QDir(globals().programDir).filePath(globals().exeName + QStringLiteral(".ico"));
    if (QFileInfo::exists(ico)) {
        const QIcon icon(ico);
        if (!icon.isNull())
            setWindowIcon(icon);
    }
    QIcon trayIcon = windowIcon();
    if (trayIcon.isNull())
        trayIcon = QApplication::windowIcon();
    if (trayIcon.isNull())
        trayIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray = new QSystemTrayIcon(trayIcon, this);
    m_tray->setToolTip(programTitle());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            trayClicked();
    });
    m_tray->show();
    m_trayMode = true;
}

void fmOrlune::setTrayAvailability(std::function<bool()> available)
{
    trayAvailability() = std::move(available);
}

void fmOrlune::trayClicked()
{
    QCoreApplication::processEvents();
    showNormal();
    raise();
    activateWindow();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void fmOrlune::showAtStart()
{
    if (m_trayMode)
        hide();
    else
        showMinimized();
}

void fmOrlune::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && m_trayMode && (windowState() & Qt::WindowMinimized)) {
        // In tray mode a minimised window leaves no taskbar button behind.
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

// ---------------------------------------------------------------- states

void fmOrlune::onServiceStateChanged()
{
    showServiceState(m_service.isOnline(), m_service.lampGreen(), m_service.lampYellow(), m_service.lampRed());
    refreshFromSettings();
}

void fmOrlune::showServiceState(bool online, bool green, bool yellow, bool red)
{
    const bool wasOnline = m_online;
    m_online = online;
    if (wasOnline && !online)
        m_stoppedOnce = true; // the mode layout's disabled buttons come back after the first stop
    if (m_stoppedOnce)
        m_layoutDisabled.clear();

    cmdStart->setVisible(!online);
    cmdStop->setVisible(online);
    for (QPushButton* b : {cmdUpdatePOSmenu, cmdUpdateRURMenu, cmdSendAgainToday, cmdSendAgain})
        b->setEnabled(!online && !m_layoutDisabled.contains(b));
    for (QPushButton* b : {cmdCheckMinutes, cmdDataSource, cmdBackupDir, cmdWorkMode})
        b->setEnabled(!online);
    shpGo->setVisible(green);
    shpWait->setVisible(yellow);
    shpError->setVisible(red);
    if (online && !wasOnline)
        tabPage->setCurrentIndex(kTabStatus);
}

// ---------------------------------------------------------------- panel and exit

void fmOrlune::DispElaMsg(const QString& message, int beeps)
{
    elaMsg->setCaption(message);
    elaMsg->setFlood(100);
    QCoreApplication::processEvents();
    for (int i = 0; i < beeps; ++i)
        op().beep();
    // The flood bar drops back after a fifth of a second; the message stays.
    m_floodTimer->start();
}

bool fmOrlune::exitCommand()
{
    elaMsg->setCaption(QString());
    const int answer = op().confirm(QStringLiteral("!!! 請注意 !!!\r\n本程式結束後, 資料不會傳送到後台系統!\r\n確定要離開嗎?"),
                                    QStringLiteral("訊息視窗"), {QStringLiteral("確定"), QStringLiteral("取消")});
    if (answer != 0)
        return false;
    WriteLog(QStringLiteral("程式強制關閉"));
    if (m_tray) {
        m_tray->hide();
        m_tray->deleteLater();
        m_tray = nullptr;
    }
    WriteLog(QStringLiteral("***Program End***"));
    if (m_exitHandler)
        m_exitHandler();
    return true;
}

void fmOrlune::closeEvent(QCloseEvent* e)
{
    // Only a confirmed exit ends the program; the close request itself is always refused.
    e->ignore();
    elaMsg->setCaption(QString());
    exitCommand();
}

// ---------------------------------------------------------------- settings commands

QList<QStringList> fmOrlune::workModeRows()
{
    static const char* const rows[][2] = {
        {"POS", "POS資料上傳"},   {"KORA", "POS主機備份"}, {"RUR", "鼎盛轉檔/備份"},    {"TMALL", "台茂轉檔"},
        {"EVA", "長榮空廚轉檔"},  {"OD", "蘇州歐得利轉檔"}, {"SHHYI", "蘇杭-榮總店"},      {"HUASHAN", "華山-AOBA_青葉"},
        {"UNV", "ziru"},          {"ZEZ", "國興轉檔"},     {"CS", "RiroDazov"},          {"DFE", "大遠百外櫃"},
        {"GOLD_SD", "金蝶SD"},    {"WNPOS", "長沙便所"},   {"HUABO", "台北花博"},        {"YST", "deve"},
        {"THY", "zud-id"},        {"DANING", "大寧"},
    };
    QList<QStringList> out;
    for (const auto& r : rows)
        out.append({QString::fromUtf8(r[0]), QString::fromUtf8(r[1])});
    return out;
}

void fmOrlune::cmdCheckMinutes_Click()
{
    const std::optional<QString> in = op().input(QStringLiteral("請輸入間隔秒數"), QString(), true);
    if (!in || in->isEmpty())
        return;
    const double value = leadingNumber(*in);
    if (!WriteIni(QStringLiteral("MinCheckTime"), QString::number(value)))
        WriteErrLogSilent(QStringLiteral("cmdCheckMinutes_Click"), QStringLiteral("無法寫入設定檔"));
    txtCheckMinutes->setText(*in);
    // The tick reads the box: the new interval counts at once.
    const int seconds = static_cast<int>(value);
    settings().minCheckTime = seconds;
    m_service.setCheckInterval(seconds);
}

void fmOrlune::cmdBackupDir_Click()
{
    if (m_mode == QStringLiteral("POS")) {
        const std::optional<QString> host = op().input(QStringLiteral("請輸入要傳送的主機"), QStringLiteral("SERVER"), false);
        if (!host || host->isEmpty())
            return;
        txtBackupDir->setText(*host);
        WriteIni(QStringLiteral("BackupDir"), *host);
        settings().backupDir = *host;
        return;
    }
    const QString chosen = pickFolder(this, QStringLiteral("選擇轉入檔案目錄"), txtBackupDir->text());
    if (!chosen.isEmpty())
        txtBackupDir->setText(QDir::toNativeSeparators(chosen));
    const QString dir = txtBackupDir->text();
    if (dir.isEmpty())
        return;
    if (DirExists(dir)) {
        WriteIni(QStringLiteral("BackupDir"), dir);
        settings().backupDir = dir;
        m_service.CheckBackupFile();
    } else {
        op().confirm(QStringLiteral("找不到您所設定的備份目錄"), QString(), {QStringLiteral("確定")});
    }
}

void fmOrlune::cmdWorkMode_Click()
{
    const QList<QStringList> rows = workModeRows();
    const std::optional<int> picked =
        op().pickList(QStringLiteral("工作模式"), {QStringLiteral("類型"), QStringLiteral("說明")}, rows);
    if (!picked || *picked < 0 || *picked >= rows.size())
        return;
    const QString code = rows[*picked].value(0).trimmed();
    if (code.isEmpty())
        return;
    txtWorkMode->setText(code);
    setStoreCaptions(code);
    // The running service keeps its mode; the file gets the new one for the next start.
    if (code == QStringLiteral("POS")) {
        const std::optional<QString> host = op().input(QStringLiteral("請輸入要傳送的主機"), QStringLiteral("SERVER"), false);
        if (!host)
            return;
        txtBackupDir->setText(*host);
        WriteIni(QStringLiteral("WorkMode"), code);
        WriteIni(QStringLiteral("BackupDir"), *host);
        settings().backupDir = *host;
        txtDataSource->setText(QStringLiteral("(LOCAL)"));
        WriteIni(QStringLiteral("DataSource"), QStringLiteral("(LOCAL)"));
        settings().dataSource = QStringLiteral("(LOCAL)");
        return;
    }
    if (code == QStringLiteral("OD"))
        CheckODParam(true); // reports what is missing; the mode is stored either way
    WriteIni(QStringLiteral("WorkMode"), code);
}

void fmOrlune::askAndStore(const QString& prompt, QLineEdit* target, const QString& key, QString& field, bool upper)
{
    const std::optional<QString> in = op().input(prompt, QString(), false);
    if (!in || in->isEmpty())
        return; // an empty answer never clears a stored value
    target->setText(*in);
    WriteIni(key, *in);
    field = upper ? in->toUpper() : *in;
}

void fmOrlune::cmdDataSource_Click()
{
    askAndStore(QStringLiteral("請輸入POS主機名稱"), txtDataSource, QStringLiteral("DataSource"), settings().dataSource, true);
}

void fmOrlune::cmdOPDate_Click()
{
    const std::optional<QDate> day = op().pickDate(QStringLiteral("目前營業日"), std::nullopt);
    if (!day || !day->isValid())
        return;
    const QString text = day->toString(QStringLiteral("yyyy/MM/dd"));
    txtOPDate->setText(text);
    saveOpDate(text);
}

void fmOrlune::cmdStoreNo_Click()
{
    askAndStore(QStringLiteral("請輸入店代號 / 專櫃編號"), txtStoreNo, QStringLiteral("StoreNo"), settings().storeNo);
}

void fmOrlune::cmdItemNo_Click()
{
    askAndStore(QStringLiteral("請輸入單品編號"), txtItemNo, QStringLiteral("ItemNo"), settings().itemNo);
}

void fmOrlune::cmdPOSID_Click()
{
    askAndStore(QStringLiteral("請輸入機號/收銀機代號"), txtPOSID, QStringLiteral("POSID"), settings().posId);
}

void fmOrlune::cmdCompNo_Click()
{
    askAndStore(QStringLiteral("請輸入公司別"), txtCompNo, QStringLiteral("CompNo"), settings().compNo, true);
}

void fmOrlune::cmdFloorID_Click()
{
    askAndStore(QStringLiteral("請輸入樓層代號"), txtFloorID, QStringLiteral("FloorID"), settings().floorId, true);
}

void fmOrlune::cmdCashPayType_Click()
{
    askAndStore(QStringLiteral("請輸入現金的付款別代號"), txtCashPayType, QStringLiteral("CashPayType"),
                settings().cashPayType, true);
    settings().cashPayTypeStored = ReadIni(QStringLiteral("CashPayType"));
}

void fmOrlune::cmdFTPSetting_Click()
{
    const QString host = txtFTPHost->text().trimmed();
    const QString user = txtFTPUser->text().trimmed();
    const QString typed = txtFTPPwd->text().trimmed();
    const QString dir = txtFTPSendDir->text().trimmed();
    // An empty password box means "unchanged": the stored secret is never shown, so it cannot be retyped.
    const QString password = typed.isEmpty() ? settings().ftpPwd : typed;
    if (!saveFtpSettings(host, user, password, dir))
        WriteErrLogSilent(QStringLiteral("cmdFTPSetting_Click"), QStringLiteral("無法儲存FTP設定"));
    txtFTPHost->setText(host);
    txtFTPUser->setText(user);
    txtFTPSendDir->setText(dir);
    txtFTPPwd->clear();
}

void fmOrlune::storeCheck(QCheckBox* c)
{
    const bool on = c->isChecked();
    Settings& s = settings();
    const QString exe = globals().exeName;
    // Registry failures are ignored here: the box keeps what the operator sees.
    if (c == chkHideForm) {
        WriteIni(QStringLiteral("HideForm"), yn(on)); // tray mode changes at the next start
        s.hideForm = on;
    } else if (c == chkAddPOSID_TMALL) {
        WriteIni(QStringLiteral("chkAddPOSID_TMALL"), yn(on));
        s.addPosIdTmall = on;
    } else if (c == chkPassiveMode) {
        SaveSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode"),
                    on ? QStringLiteral("Y") : QString());
        s.passiveMode = on;
    } else if (c == chkUseStoreVIP) {
        SaveSetting(appTavrine(), exe, QStringLiteral("chkUseStoreVIP"), yn(on));
        s.useStoreVip = on;
    } else if (c == chkNotSendFile) {
        SaveSetting(appTavrine(), exe, QStringLiteral("chkNotSendFile"), yn(on));
        s.notSendFile = on;
    } else if (c == chkPOSMENUsync) {
        SaveSetting(appTavrine(), exe, QStringLiteral("chkPOSMENUsync"), on ? QStringLiteral("Y") : QString());
        s.posMenuSync = on;
    }
}

// ---------------------------------------------------------------- log viewer

void fmOrlune::cmdLogDate_Click()
{
    const std::optional<QDate> day = op().pickDate(QStringLiteral("營業日"), std::nullopt);
    if (!day || !day->isValid())
        return;
    txtLogDate->setText(day->toString(QStringLiteral("yyyy/MM/dd")));
    const QString name = day->toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".TXT");
    const QDir home(globals().programDir);
    // The folder is made as "LOG"; older installations spell it "Log".
    QString path = home.filePath(QStringLiteral("LOG/") + name);
    if (!QFileInfo::exists(path) && QFileInfo::exists(home.filePath(QStringLiteral("Log/") + name)))
        path = home.filePath(QStringLiteral("Log/") + name);
    QFile f(path);
    if (!f.exists()) {
        txtLog->clear();
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        WriteErrLog(QStringLiteral("cmdLogDate_Click"), f.errorString());
        txtLog->clear();
        return;
    }
    const QString text = fromBig5(f.readAll());
    f.close();
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString shown;
    for (const QString& line : lines)
        shown += line + QStringLiteral("\n");
    txtLog->setPlainText(shown);
}

} // namespace orl::gui
