/*
 * Builds and runs the main window around a service object. The constructor builds the header, tabs
 * and status bar, wires the buttons to service commands, and connects service signals to the
 * window. load() then fills in the version and user details and calls InitForm, which reads the
 * settings, applies the work mode's layout, sets the log limit and arms the service's automatic
 * start. Later service state changes go through showServiceState, which switches the start/stop
 * buttons and state lamps and keeps the mode's disabled buttons disabled until the first stop.
 * Exit always goes through a confirmation, and the log tab shows one day's log file.
 */
#include "gui/MainWindow.h"

#include "gui/CheckTabs.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Platform.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "core/UserStore.h"
#include "core/WorkModes.h"
#include "gui/Controls.h"
#include "gui/DeliveryCalendar.h"
#include "gui/ElaPanel.h"
#include "gui/SettingsTab.h"
#include "gui/TrayIcon.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"
#include "io/Dates.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orl::gui {

fmOrlune::fmOrlune(orl::Service& service, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
{
    setObjectName(QStringLiteral("fmOrlune"));
    setWindowTitle(QStringLiteral("SC自動上傳"));
    // This is the default action that exitCommand runs after the operator confirms; it ends the
    // event loop with code 0.
    m_exitHandler = []() { QCoreApplication::exit(0); };
    m_floodTimer = new QTimer(this);
    m_floodTimer->setSingleShot(true);
    m_floodTimer->setInterval(200);
    // A single-shot 200 ms timer resets the flood bar to 0. Each DispElaMsg restarts it, so
    // messages that arrive close together keep the bar full.
    connect(m_floodTimer, &QTimer::timeout, this, [this]() { elaMsg->setFlood(0); });
    // The settings tab must exist before buildUi, which asks it for two pages. applyModeLayout and
    // showServiceState also use it.
    settingsTab = new SettingsTab(m_service, this);
    m_tray = new TrayIcon(this);
    buildUi();
    connectCommands();
    // The signals are connected after buildUi so their slots find every widget already built.
    connect(&m_service, &Service::stateChanged, this, &fmOrlune::onServiceStateChanged);
    connect(&m_service, &Service::panelMessage, this,
            [this](const QString& text, int beeps) { DispElaMsg(text, beeps); });
    connect(&m_service, &Service::cycleFinished, this, &fmOrlune::refreshFromSettings);
    // The service can enable or disable the whole window directly.
    connect(&m_service, &Service::windowEnabled, this, &QWidget::setEnabled);
}

fmOrlune::~fmOrlune() = default;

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
        // The title uses 18 points and the other two labels use 12; all three are bold.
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
    // setTabEnabled and setCurrentIndex use the kTab* indexes, so changing the order of these
    // addTab calls changes which tab those constants reach.
    tabPage->addTab(buildStatusTab(), QStringLiteral("系統狀態"));
    tabPage->addTab(settingsTab->buildSettingsPage(), QStringLiteral("設定"));
    tabPage->addTab(settingsTab->buildOtherPage(), QStringLiteral("其它"));
    tabPage->addTab(buildBarCodeTab(), QStringLiteral("檢查條碼"));
    tabPage->addTab(buildOrderTab(), QStringLiteral("檢查點單"));
    tabPage->addTab(buildLogTab(), QStringLiteral("檢查LOG"));
    // The calendar receives accessors rather than values, so the ledger and work mode are read
    // each time it calls them.
    deliveryCalendar = new DeliveryCalendar([]() -> DeliveryLedger& { return deliveryLedger(); },
                                                 [] { return settings().workMode; }, this);
    tabPage->addTab(deliveryCalendar, QStringLiteral("傳送記錄"));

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

// ---------------------------------------------------------------- tabs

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
    // The grid shows the shared log model; the clear button empties it and InitForm limits it to
    // 1000 rows.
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
        // The padding is the width of two spaces plus 8 pixels; with a 4-pixel space that is 16.
        const int pad = 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
        auto* header = fgSysLog->horizontalHeader();
        // The first two columns are set to Interactive so these fixed widths hold. The other
        // columns size to their contents, and the last one stretches.
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        header->setSectionResizeMode(1, QHeaderView::Interactive);
        header->resizeSection(0, fm.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + pad);
        // The type column gets half the sample text's width, plus the padding and 24 pixels.
        header->resizeSection(1, fm.horizontalAdvance(QStringLiteral("參數設定ShutDown")) / 2 + pad + 24);
    }
    auto* logLayout = new QVBoxLayout(logFrame);
    logLayout->addWidget(fgSysLog);

    // Not shown: this cycle's start time and the transfer-state lamps.
    auto* hidden = new QWidget(page);
    hidden->setObjectName(QStringLiteral("fraHidden"));
    // These widgets are still built because refreshFromSettings and showServiceState write to
    // them, even though their container is hidden.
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

QWidget* fmOrlune::buildBarCodeTab()
{
    // CheckTabs gets a busy test, true while the service is online or a tick is running, and a
    // callback that posts to the message panel.
    m_checkTabs = new CheckTabs([this]() { return m_service.isOnline() || m_service.tickRunning(); },
                                [this](const QString& text) { DispElaMsg(text); }, this);
    connect(m_checkTabs, &CheckTabs::windowEnabled, this, &QWidget::setEnabled);
    // These grid members point to widgets owned by CheckTabs.
    fgBarCode = m_checkTabs->fgBarCode;
    fgMenuItem = m_checkTabs->fgMenuItem;
    fgOrder = m_checkTabs->fgOrder;
    return m_checkTabs->barCodePage();
}

QWidget* fmOrlune::buildOrderTab()
{
    // This relies on buildBarCodeTab having already created m_checkTabs, which the order of the
    // calls in buildUi ensures.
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
    // Only the on-screen log model is emptied; log files are not affected.
    connect(cmdClear, &QPushButton::clicked, this, []() { logModel().clear(); });
    connect(cmdSendAgain, &QPushButton::clicked, this, [this]() {
        m_service.cmdSendAgain();
        // The time text boxes are read again from the settings after the resend command returns.
        refreshFromSettings();
    });
    connect(cmdSendAgainToday, &QPushButton::clicked, this, [this]() {
        m_service.cmdSendAgainToday();
        refreshFromSettings();
    });
    connect(cmdUpdatePOSmenu, &QPushButton::clicked, this, [this]() { m_service.cmdUpdatePOSmenu(); });
    connect(cmdUpdateRURMenu, &QPushButton::clicked, this, [this]() { m_service.cmdUpdateRURMenu(); });
    connect(cmdExit, &QPushButton::clicked, this, [this]() { exitCommand(); });
    connect(cmdLogDate, &QPushButton::clicked, this, &fmOrlune::cmdLogDate_Click);
}

// ---------------------------------------------------------------- load

void fmOrlune::load()
{
    const QString exe = QCoreApplication::applicationFilePath();
    // The tooltip showing the file date is set only when the running executable's path exists.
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
    // Lets the header and panel repaint before InitForm does its work.
    QCoreApplication::processEvents();
    InitForm();
}

void fmOrlune::InitForm()
{
    move(0, 0);
    InitParam();
    // The mode is upper-cased before it is used to load settings and look up the layout.
    m_mode = settings().workMode.toUpper();
    settingsTab->load(m_mode);
    refreshFromSettings();
    // A check time of zero or below falls back to 300.
    m_service.setCheckInterval(settings().minCheckTime > 0 ? settings().minCheckTime : 300);
    // The flag is reset before showServiceState, so the mode's disabled buttons stay disabled
    // until the service first stops.
    m_stoppedOnce = false;
    showServiceState(m_service.isOnline(), m_service.lampGreen(), m_service.lampYellow(), m_service.lampRed());
    applyModeLayout();
    logModel().setLimit(1000);
    // 50000 ms is the 50 seconds stated in the panel message.
    m_service.armAutoStart(50000);
    DispElaMsg(QStringLiteral("本作業50秒後自動啟動"), 2);
    // The tray setup result decides how showAtStart and changeEvent hide the window.
    m_trayMode = m_tray->setup();
    tabPage->setCurrentIndex(kTabStatus);
}

void fmOrlune::refreshFromSettings()
{
    const Settings& s = settings();
    txtLastCheckTime->setText(s.lastCheckTime);
    txtCheckTime->setText(s.checkTime);
    settingsTab->txtOPDate->setText(s.opDate);
}

void fmOrlune::applyModeLayout()
{
    const WindowLayout& l = workMode(m_mode).layout;

    // The bar-code and order tabs are enabled or disabled together by the same flag.
    tabPage->setTabEnabled(kTabBarCode, l.checkTabs);
    tabPage->setTabEnabled(kTabOrder, l.checkTabs);
    settingsTab->elaFTP->setVisible(l.ftp);
    m_layoutDisabled.clear();
    const std::pair<QPushButton*, Show> buttons[] = {
        {cmdUpdateRURMenu, l.rurMenu},
        {cmdUpdatePOSmenu, l.posMenu},
        {cmdSendAgainToday, l.today},
        {cmdSendAgain, l.chosenDay}};
    // A Hidden button is made invisible. A Disabled button stays visible but is disabled and
    // remembered, so showServiceState keeps it disabled while offline. Any other value leaves the
    // button's enabled state to showServiceState.
    for (const auto& [b, show] : buttons) {
        b->setVisible(show != Show::Hidden);
        if (show == Show::Disabled) {
            m_layoutDisabled << b;
            b->setEnabled(false);
        }
    }
    checkModeSettings(m_mode, false); // missing settings are reported in the program log and the log grid
}

void fmOrlune::setTrayAvailability(std::function<bool()> available)
{
    TrayIcon::setAvailability(std::move(available));
}

QSystemTrayIcon* fmOrlune::trayIcon() const
{
    return m_tray->icon();
}

void fmOrlune::trayClicked()
{
    m_tray->clicked();
}

void fmOrlune::showAtStart()
{
    // In tray mode the window is hidden completely; otherwise it starts minimised.
    if (m_trayMode)
        hide();
    else
        showMinimized();
}

void fmOrlune::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The hide is queued with a zero-delay timer instead of being done inside the state-change
    // event.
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
    // For example, going from online to offline sets the flag and empties the list for good, so
    // every later offline state enables all four command buttons.
    if (wasOnline && !online)
        m_stoppedOnce = true; // the mode layout's disabled buttons come back after the first stop
    if (m_stoppedOnce)
        m_layoutDisabled.clear();

    // Start shows only while offline, and Stop only while online.
    cmdStart->setVisible(!online);
    cmdStop->setVisible(online);
    for (QPushButton* b : {cmdUpdatePOSmenu, cmdUpdateRURMenu, cmdSendAgainToday, cmdSendAgain})
        b->setEnabled(!online && !m_layoutDisabled.contains(b));
    settingsTab->setServiceCommandsEnabled(!online);
    shpGo->setVisible(green);
    shpWait->setVisible(yellow);
    shpError->setVisible(red);
    // The switch to the status tab happens only on the change from offline to online, not on every
    // refresh.
    if (online && !wasOnline)
        tabPage->setCurrentIndex(kTabStatus);
}

// ---------------------------------------------------------------- panel and exit

void fmOrlune::DispElaMsg(const QString& message, int beeps)
{
    elaMsg->setCaption(message);
    elaMsg->setFlood(100);
    // Processing events paints the new caption and full bar before any beeps sound. A beep count
    // of 0 or less produces no beep.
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
    // Any answer other than the first button cancels the exit and leaves the program running.
    if (answer != 0)
        return false;
    WriteLog(QStringLiteral("程式強制關閉"));
    // The tray icon is removed before the exit handler ends the program.
    m_tray->remove();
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
    // exitCommand is called whatever the close request was; when the exit is confirmed, the
    // program ends through the exit handler rather than through this event.
    exitCommand();
}

// ---------------------------------------------------------------- log viewer

void fmOrlune::cmdLogDate_Click()
{
    const std::optional<QDate> day = op().pickDate(QStringLiteral("營業日"), std::nullopt);
    // A cancelled or invalid date leaves both the date box and the log view unchanged.
    if (!day || !day->isValid())
        return;
    txtLogDate->setText(day->toString(QStringLiteral("yyyy/MM/dd")));
    // The file name is the day as yyyyMMdd followed by ".TXT".
    const QString name = day->toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".TXT");
    const QDir home(globals().programDir);
    // The folder is made as "LOG"; older installations spell it "Log".
    QString path = home.filePath(QStringLiteral("LOG/") + name);
    if (!QFileInfo::exists(path) && QFileInfo::exists(home.filePath(QStringLiteral("Log/") + name)))
        path = home.filePath(QStringLiteral("Log/") + name);
    QFile f(path);
    // A missing file just clears the view. A file that fails to open also writes to the error log.
    if (!f.exists()) {
        txtLog->clear();
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        WriteErrLog(QStringLiteral("cmdLogDate_Click"), f.errorString());
        txtLog->clear();
        return;
    }
    // The file's bytes are decoded from Big5.
    const QString text = fromBig5(f.readAll());
    f.close();
    // Lines are split on CRLF, LF or CR, a trailing empty piece is dropped, and each line gets
    // "\n". For example, "a\r\nb\r\n" becomes "a", "b", "" and is shown as "a\nb\n".
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString shown;
    for (const QString& line : lines)
        shown += line + QStringLiteral("\n");
    txtLog->setPlainText(shown);
}

} // namespace orl::gui
