/*
 * Runs the service's life cycle. cmdStart wraps startService, which goes online, recovers
 * interrupted ledger runs, connects to the POS, aligns the business day, runs the mode's start
 * step, catches up missed days and starts the one-second tick. tick runs a cycle every m_interval
 * ticks. ServiceWorking stops the tick for the length of a cycle, rereads the settings and checks
 * the backup file, the connections and the day close, or else runs the per-cycle export; it
 * restarts the tick only while online and no stop is pending. A stop asked for during a cycle is
 * kept in m_stopRequested and carried out when the cycle ends. setLamps and m_latch drive the
 * window's lamps and the one-time operator alert.
 */
#include "service/Service.h"

#include "core/Clock.h"
#include "core/DeliveryLedger.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "service/ServiceSupport.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "core/WorkModes.h"
#include "posdb/Connection.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <exception>

namespace orl {

namespace {

// Log categories used by the entries in this file.
const QString kConnect = QStringLiteral("連線");
const QString kParam = QStringLiteral("參數設定");
const QString kSysError = QStringLiteral("系統錯誤");
const QString kDayClose = QStringLiteral("日結");
const QString kTransfer = QStringLiteral("資料傳送");

// Read on every call, so the value reflects the last reload of the settings.
QString mode()
{
    return settings().workMode;
}

QString nowText()
{
    return clock().now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

} // namespace

// The start timer fires only once per arming. The tick timer gets its one-second interval here but
// starts only at the end of startService.
Service::Service(QObject* parent)
    : QObject(parent)
{
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, [this] { cmdStart(); });
    m_tickTimer.setInterval(1000);
    connect(&m_tickTimer, &QTimer::timeout, this, &Service::tick);
}

Service::~Service() = default;

void Service::armAutoStart(int ms)
{
    m_startTimer.start(ms);
}

// Every lamp change notifies the window through stateChanged.
void Service::setLamps(bool green, bool yellow, bool red)
{
    m_lampGreen = green;
    m_lampYellow = yellow;
    m_lampRed = red;
    emit stateChanged();
}

// Marks the service online with a red lamp before anything is connected. It also clears a stale
// stop request and the connection alert latch.
void Service::SetInitMode()
{
    m_online = true;
    m_stopRequested = false;
    m_latch = false;
    setLamps(false, false, true);
}

// Does not stop the tick timer; cmdStop does that.
void Service::SetOffLineMode()
{
    m_online = false;
    m_latch = false;
    setLamps(false, false, true);
}

// Any exception from the start is logged, the pending automatic start is cancelled and the service
// goes offline; the command then returns false.
bool Service::cmdStart()
{
    try {
        return startService();
    } catch (const std::exception& e) {
        WriteErrLog(QStringLiteral("cmdStart"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrLog(QStringLiteral("cmdStart"), QStringLiteral("unknown failure"));
    }
    m_startTimer.stop();
    SetOffLineMode();
    return false;
}

bool Service::startService()
{
    // Cancels a pending automatic start, so that a manual start is not followed by a second one.
    m_startTimer.stop();
    SetInitMode();
    Settings& s = settings();
    // A run killed last time (power cut, kill -9) is on record as interrupted, and its files where they are.
    if (deliveryLedger().recoverInterruptedRuns() > 0)
        WriteLog(QStringLiteral("上次執行中斷，未完成的傳送記為失敗"));

    const QString cs = posConnectionString(s);
    WriteLog(maskPassword(cs));
    if (!connectPos(cs)) {
        WriteFGLog(kConnect, QStringLiteral("連線POS資料庫失敗!"));
        SetOffLineMode();
        return false;
    }
    Connection& pos = *posConnection();
    fdRQ3_InitRQ3(pos);
    WriteFGLog(kConnect, QStringLiteral("連線POS資料庫ok:") + maskPassword(cs));

    // A failure to write this parameter is only logged; the start continues.
    if (!SetParamValue(pos, QStringLiteral("Orlune"), mode()))
        WriteLog(QStringLiteral("寫入Orlune參數失敗"));

    // Follow the POS's business day when the POS has already moved to today.
    QString posDay;
    getParamValue(pos, QStringLiteral("OPDATE"), posDay);
    const QString today = clock().now().date().toString(QStringLiteral("yyyy/MM/dd"));
    const QString posDayNorm = normalizeDay(posDay);
    // The POS day replaces opDate only when it is non-empty, differs from opDate and equals
    // today's date. A POS still on an earlier day leaves the setting unchanged.
    if (!posDayNorm.isEmpty() && posDayNorm != s.opDate && posDayNorm == today) {
        sharedBusinessDay() = posDayNorm;
        saveOpDate(posDayNorm);
    }

    const WorkMode& wm = currentWorkMode();
    if (wm.start == StartKind::FollowPosDay) {
        s.opDate = sharedBusinessDay();
    } else if (wm.start == StartKind::Export) {
        (void)runExporter(wm.startExporter, std::nullopt, kConnect);
    } else if (wm.start == StartKind::MallHost) {
        const QString terminal = GetSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID"));
        QString storeId;
        getParamValue(pos, QStringLiteral("StoreID"), storeId);
        // This POS's ID from the configuration becomes its StoreID parameter whenever the two
        // differ. The write's result is not checked.
        if (terminal != storeId) {
            SetParamValue(pos, QStringLiteral("StoreID"), terminal);
            WriteFGLog(kParam, QStringLiteral("本機店代號(StoreID)自動修改為:") + terminal);
        }
        m_hostConnectionString = hostConnectionString(s);
        WriteLog(maskPassword(m_hostConnectionString));
        // A failed host connection ends the start offline, but the POS connection opened above is
        // left as it is.
        if (!connectHost()) {
            WriteFGLog(kConnect, QStringLiteral("連線SC主機資料庫失敗!"));
            SetOffLineMode();
            return false;
        }
        WriteFGLog(kConnect, QStringLiteral("連線SC主機資料庫ok"));
        s.opDate = sharedBusinessDay();
    }

    (void)catchUpMissedDays();

    const QString started = QStringLiteral("服務已啟動...(") +
                            QLocale::system().toString(clock().now(), QLocale::ShortFormat) + QStringLiteral(")");
    emit panelMessage(started, 2);
    WriteFGLog(QStringLiteral("START"), started);
    WriteLog(started);
    // The only place the tick timer starts after going online, apart from its restart at the end
    // of a cycle.
    m_tickTimer.start();
    emit stateChanged();
    return true;
}

void Service::cmdStop()
{
    if (m_busy) {
        const int answer =
            op().confirm(QStringLiteral("正在進行資料讀寫中\r\n請稍候. 按[繼續]再試一次\r\n或按[取消]強制停止服務"),
                         QString(), {QStringLiteral("繼續"), QStringLiteral("取消")});
        // An answer of 1, or a cycle that ended while the question was open, falls through to an
        // immediate stop. Any other answer, with the cycle still busy, only records the request.
        if (answer != 1 && m_busy) {
            // The cycle cannot move on while this question is open (it runs on the same thread), so
            // asking again would never end: the stop instead takes effect when the cycle ends.
            m_stopRequested = true;
            WriteLog(QStringLiteral("服務將於本次資料傳送完成後停止"));
            return;
        }
    }
    // Also set on an immediate stop, so that a cycle finishing afterwards does not restart the
    // tick.
    m_stopRequested = true;
    SetOffLineMode();
    const QString text = QStringLiteral("*** Server ShutDown ***");
    emit panelMessage(text, 2);
    WriteFGLog(QStringLiteral("ShutDown"), text);
    WriteLog(text);
    m_tickTimer.stop();
}

void Service::tick()
{
    clock().processEvents();
    // The counter is tested before it is incremented. With m_interval 300 and m_counter 0, the
    // cycle runs on the 301st tick, and after each cycle the counter restarts at 1. The counter is
    // not reset by a stop and start.
    if (m_counter >= m_interval) {
        m_counter = 0;
        ServiceWorking();
    }
    ++m_counter;
}

bool Service::ensurePosConnection()
{
    Connection* pos = posConnection();
    // A connection that answers a ping is kept. Otherwise a new one is built from the current
    // settings.
    if (pos && pos->ping())
        return true;
    WriteFGLog(kConnect, QStringLiteral("POS資料庫連線中斷,重新連線"));
    WriteLog(QStringLiteral("POS資料庫連線中斷,重新連線"));
    if (!connectPos(posConnectionString(settings()))) {
        WriteFGLog(kConnect, QStringLiteral("連線POS資料庫失敗!"));
        return false;
    }
    WriteFGLog(kConnect, QStringLiteral("重新連線POS資料庫ok"));
    return true;
}

bool Service::connectHost()
{
    // The host connection goes into m_upload, replacing whatever upload connection was held there.
    if (!ConnectADO(m_hostConnectionString, m_upload, 10))
        return false;
    SetDBType(*m_upload);
    return true;
}

bool Service::ensureHostConnection()
{
    // Only mode MallHost has a host to keep. Other modes, and a live host connection, succeed at
    // once.
    if (currentWorkMode().start != StartKind::MallHost || (m_upload && m_upload->ping()))
        return true;
    WriteFGLog(kConnect, QStringLiteral("SC主機資料庫連線中斷,重新連線"));
    WriteLog(QStringLiteral("SC主機資料庫連線中斷,重新連線"));
    // Builds the connection string when startService has not already set it.
    if (m_hostConnectionString.isEmpty())
        m_hostConnectionString = hostConnectionString(settings());
    if (!connectHost()) {
        WriteFGLog(kConnect, QStringLiteral("連線SC主機資料庫失敗!"));
        return false;
    }
    WriteFGLog(kConnect, QStringLiteral("重新連線SC主機資料庫ok"));
    return true;
}

bool Service::cmdUpdatePOSmenu()
{
    m_lastJobOk = false;
    const QString type = QStringLiteral("更新Menu");
    // Applies only to MallHost mode; any other mode is logged and fails.
    if (currentWorkMode().start != StartKind::MallHost) {
        WriteFGLog(type, QStringLiteral("更新Menu只用於POS資料上傳模式"));
        return false;
    }
    if (!ensurePosConnection())
        return false;
    if (!ensureHostConnection()) {
        WriteFGLog(type, QStringLiteral("下載SC主機基本資料發生錯誤!!"));
        return false;
    }
    m_lastJobOk = runExporter(QStringLiteral("cmdUpdatePOSmenu"), std::nullopt, type) == ExportOutcome::Delivered;
    return m_lastJobOk;
}

void Service::ServiceWorking()
{
    // Sets busy and clears the previous result before anything else, so the window and cmdStop see
    // a cycle in progress.
    m_busy = true;
    m_lastJobOk = false;
    m_deliveryFailed = false;
    emit stateChanged();
    emit panelMessage(QString(), 0);
    // Stopping the tick keeps processEvents, called inside the cycle, from starting another cycle.
    m_tickTimer.stop();
    clock().processEvents();
    // One read of the settings file per cycle; every step and export of the cycle uses this snapshot.
    reloadSettings();

    // Modes that deliver into an Access data file hold it open for the cycle only.
    const bool headOffice = !currentWorkMode().dataFile.isEmpty();
    // Each step reports its own failure; a failed step ends the cycle and the next one tries again.
    auto steps = [&] {
        if (!CheckBackupFile())
            return false;
        clock().processEvents();
        if (!ensurePosConnection() || !ensureHostConnection())
            return false;
        if (headOffice && !ConnectDB())
            return false;
        // A completed day close ends the cycle; no per-cycle export runs after it.
        if (BillClose())
            return true;
        if (stopRequested())
            return false; // the process is ending: no new export is begun
        return runPerCycleExport();
    };
    bool ok = false;
    // Whatever escapes a step is logged and the next cycle tries again; it never ends the process.
    try {
        ok = steps();
    } catch (const std::exception& e) {
        WriteErrLogSilent(QStringLiteral("ServiceWorking"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrLogSilent(QStringLiteral("ServiceWorking"), QStringLiteral("unknown failure"));
    }

    // The data file opened by ConnectDB is closed after every cycle, successful or not.
    if (headOffice)
        DisConnectHost();
    if (m_online && !m_stopRequested)
        m_tickTimer.start();
    m_busy = false;
    // A cycle counts as done only if all its steps succeeded and nothing due in it failed to
    // deliver.
    m_lastJobOk = ok && !m_deliveryFailed;
    if (m_online && m_stopRequested)
        cmdStop(); // a stop asked for during the cycle takes effect now
    emit stateChanged();
    emit cycleFinished();
}

bool Service::runPerCycleExport()
{
    Settings& s = settings();
    // Stamps the window end before the export. Only advance saves it as the last check time.
    s.checkTime = nowText();
    const WorkMode& wm = currentWorkMode();

    auto advance = [&s] {
        if (!s.checkTime.isEmpty())
            saveLastCheckTime(s.checkTime);
        s.checkTime.clear();
    };

    if (wm.cycle == CycleKind::AdvanceOnly) {
        advance();
        return true;
    }
    if (wm.cycle == CycleKind::None)
        return true; // day-close-only modes: txtCheckTime stays as written

    const ExportOutcome outcome = runExporter(wm.cycleExporter, std::nullopt, kTransfer, m_upload.get());
    // Both Delivered and NotSent advance the window, because their files already hold the window's
    // checks. NotSent still marks the cycle as not delivered.
    if (outcome == ExportOutcome::Delivered || outcome == ExportOutcome::NotSent) {
        // Written files hold the window's checks: the window moves on (the next upload round sends them), else
        // the next cycle would write the same checks again.
        if (outcome == ExportOutcome::NotSent)
            m_deliveryFailed = true;
        advance();
        return true;
    }
    // On any other outcome the window is not saved, so the next cycle covers the same checks
    // again.
    s.checkTime.clear();
    if (outcome != ExportOutcome::Missing && wm.start == StartKind::MallHost) {
        WriteFGLog(QStringLiteral("ERROR"), QStringLiteral("POS資料上傳失敗!!(") + wm.cycleExporter + QStringLiteral(")"));
        // In MallHost mode the host connection is dropped and reopened. The reconnect's result is
        // ignored, and ensureHostConnection checks it in the next cycle.
        m_upload.reset();
        clock().processEvents();
        connectHost();
    }
    return false;
}

bool Service::CheckBackupFile()
{
    const WorkMode& wm = currentWorkMode();
    if (!wm.needsBackupDir)
        return true;
    const QString dir = settings().backupDir;
    if (dir.isEmpty()) {
        WriteFGLog(kParam, QStringLiteral("未設定備份目錄,系統無法作業"));
        return false;
    }
    if (!DirExists(dir)) {
        WriteFGLog(kParam, QStringLiteral("備份目錄不存在"));
        return false;
    }
    // A failed copy of the data file is only logged; the cycle still proceeds.
    if (!CopyBackFile(false))
        WriteFGLog(kSysError, QStringLiteral("無法複製備份檔至指定目錄中"));
    return true;
}

bool Service::CopyBackFile(bool force)
{
    const WorkMode& wm = currentWorkMode();
    if (wm.dataFile.isEmpty())
        return true;
    const QString source = templateFile(wm.dataFileTemplate);
    const QString target = EnsureTrailing(settings().backupDir) + wm.dataFile;
    // Without `force`, an existing data file is kept. With `force`, the template replaces it.
    if (!force && FileExists(target))
        return true;
    clock().processEvents();
    return copyReplacing(source, target);
}

bool Service::ConnectDB(const QString& fileName)
{
    const QString dir = settings().backupDir;
    // A missing upload folder stops the service, not just this step.
    if (dir.isEmpty()) {
        WriteFGLog(kParam, QStringLiteral("未設定上傳目錄"));
        cmdStop();
        return false;
    }
    if (!DirExists(dir)) {
        WriteFGLog(kParam, QStringLiteral("上傳目錄不存在"));
        cmdStop();
        return false;
    }
    const WorkMode& wm = currentWorkMode();
    if (wm.dataFile.isEmpty())
        return false;
    const QString file = EnsureTrailing(dir) + (fileName.isEmpty() ? wm.dataFile : fileName);
    clock().processEvents();
    if (!ConnectMDB(file, m_upload)) {
        const QString text = QStringLiteral("無法連線到備份資料檔");
        WriteFGLog(kConnect, text);
        // Only the first failure in a row reaches the operator. While the failure persists, the
        // yellow lamp stays on and the message is not repeated.
        if (!m_latch)
            op().topMessage(text, 7);
        m_latch = true;
        setLamps(false, true, false);
        return false;
    }
    SetDBType(*m_upload); // Access forms: now(), #date#
    WriteFGLog(kConnect, QStringLiteral("連線上傳資料.."));
    // A successful connection clears the alert latch and turns the lamp green.
    m_latch = false;
    setLamps(true, false, false);
    clock().processEvents();
    return true;
}

void Service::DisConnectHost()
{
    // While the alert latch is set, the lamps are left showing the failure and nothing is logged.
    // Otherwise the red lamp turns on and the yellow lamp keeps its state.
    if (!m_latch) {
        setLamps(false, m_lampYellow, true);
        WriteFGLog(kConnect, QStringLiteral("連線上傳作業完成"));
    }
    m_upload.reset();
    clock().processEvents();
}

Service& service()
{
    // The object is created on first use and never deleted.
    static Service* s = new Service; // lives until the process ends, like the window that owns it
    return *s;
}

} // namespace orl
