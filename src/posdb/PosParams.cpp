/*
 * Fills the process-wide PosParams at start and does the terminal's start-up chores. runLoader
 * goes in a fixed order: customer-display settings from the RQ3 store, the business day from
 * xxPARAM OPDATE, StoreID, the POSID setting and CustApp. Then come the EasyCard pay-type check,
 * the UseNatecCard notice and the MATLIST column change; a failed pay-type query stops it before
 * the last two. fdRQ3_InitRQ3 wraps the loader so that any exception becomes an error-log record.
 * The port helpers reach the platform only through portDevice, canOpenPort and portResetCommand.
 */
#include "posdb/PosParams.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/UserStore.h"
#include "io/Process.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

#include <exception>

namespace orl {
namespace {

// A type of SCREEN forces the port to SCREEN, and an empty port or type clears both. Only a port
// starting with COM is then checked and reset, at 2400 baud for LED8N and 9600 otherwise: CDtype
// "led8n" with CDport "COM2" resets COM2 at 2400.
void initCustomerDisplay(PosParams& p)
{
    QString type = GetSetting(appRq3(), QStringLiteral("CD"), QStringLiteral("CDtype")).trimmed();
    QString port = GetSetting(appRq3(), QStringLiteral("CD"), QStringLiteral("CDport")).trimmed();
    if (type.compare(QStringLiteral("SCREEN"), Qt::CaseInsensitive) == 0)
        port = QStringLiteral("SCREEN");
    if (port.isEmpty())
        type.clear();
    if (type.isEmpty())
        port.clear();
    p.cdType = type;
    p.cdPort = port;
    if (!port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return;
    if (!portCheck(port)) {
        WriteLog(QStringLiteral("CD連接埠:") + port + QStringLiteral("無法開啟"));
        return;
    }
    resetComPort(port, type.compare(QStringLiteral("LED8N"), Qt::CaseInsensitive) == 0 ? QStringLiteral("2400")
                                                                                         : QStringLiteral("9600"));
}

// A missing, empty or unparsable OPDATE is replaced by today from clock(), written back with
// SetParamValue and shown in an alert. A stored "2024-1-5" is only read as "2024/01/05" and is not
// rewritten.
void loadBusinessDay(Connection& c, PosParams& p)
{
    QString value;
    bool isDate = false;
    QDateTime day;
    if (getParamValue(c, QStringLiteral("OPDATE"), value))
        day = parseDateValue(value, &isDate);
    if (isDate) {
        p.opDate = day.date().toString(QStringLiteral("yyyy/MM/dd"));
        return;
    }
    p.opDate = clock().now().date().toString(QStringLiteral("yyyy/MM/dd"));
    SetParamValue(c, QStringLiteral("OPDATE"), p.opDate);
    op().alert(programTitle(), QStringLiteral("營業日期設定錯誤\r\n重設為: ") + p.opDate);
}

/// False when the query itself failed (an unexpected failure that ends the loader).
bool checkEasyCardPayType(Connection& c)
{
    const QString where = c.dialect().kind == QStringLiteral("PG_SQL")
                              ? QStringLiteral(" WHERE upper(CodeType) = 'PAYTYPE' ")
                              : QStringLiteral(" WHERE CodeType = 'PayType' ");
    auto rs = c.query(QStringLiteral("Select * From xxCode ") + where + QStringLiteral(" And Dscp = '悠遊卡' "));
    if (!rs)
        return false;
    // No matching row gives "", which the list allows. Only the first row is checked, and any
    // other code only shows the notice; the function still returns true.
    const QString code = rs->next() ? rs->text(QStringLiteral("Code")).trimmed() : QString();
    static const QStringList allowed = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                        QStringLiteral("4"), QString()};
    if (!allowed.contains(code))
        op().confirm(QStringLiteral("悠遊卡付款別設定錯誤!\r\n需設為1/2/3/4(主要付款別)"), QString(),
                     {QStringLiteral("確定")});
    return true;
}

void runLoader(Connection& c, PosParams& p)
{
    initCustomerDisplay(p);
    loadBusinessDay(c, p);

    QString value;
    // A missing or empty StoreID falls back to the customer name.
    p.storeId = getParamValue(c, QStringLiteral("StoreID"), value) ? value : globals().custName;

    QString posId = GetSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID")).trimmed();
    // An empty POSID is replaced by WS01 and saved, so later starts read it from the store.
    if (posId.isEmpty()) {
        posId = QStringLiteral("WS01");
        SaveSetting(appRq3(), QStringLiteral("SYS"), QStringLiteral("POSID"), posId);
    }
    p.terminalId = posId;

    value.clear();
    p.custApp = getParamValue(c, QStringLiteral("CustApp"), value) ? value.toUpper() : QString();

    if (!checkEasyCardPayType(c)) {
        WriteErrLog(QStringLiteral("fdRQ3_InitRQ3"), c.lastError(), c.lastErrorCode());
        return;
    }

    value.clear();
    if (getParamValue(c, QStringLiteral("UseNatecCard"), value) && value.trimmed().toUpper() == QStringLiteral("FLM"))
        op().confirm(QStringLiteral("UseNatecCard參數已不再支援!"), QString(), {QStringLiteral("確定")});

    // Widens the material type for the POS programs; a column already that wide, or no such table, is fine.
    const QString alter = c.dialect().kind == QStringLiteral("PG_SQL")
                              ? QStringLiteral("Alter Table MATLIST Alter Column MatType TYPE Varchar(20) ")
                              : QStringLiteral("Alter Table MATLIST Alter Column MatType NVarchar(20) NULL ");
    c.execute(alter);
}

} // namespace

PosParams& posParams()
{
    static PosParams p;
    return p;
}

void fdRQ3_InitRQ3(Connection& c)
{
    // Catching here keeps a loader exception from reaching the caller; fields set before the
    // exception stay in posParams.
    try {
        runLoader(c, posParams());
    } catch (const std::exception& e) {
        WriteErrLog(QStringLiteral("fdRQ3_InitRQ3"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrLog(QStringLiteral("fdRQ3_InitRQ3"), QStringLiteral("未預期的錯誤"));
    }
}

void fdRQ3_InitRQ3()
{
    Connection* c = posConnection();
    if (!c) {
        WriteErrLog(QStringLiteral("fdRQ3_InitRQ3"), QStringLiteral("POS資料庫沒有連線"));
        return;
    }
    fdRQ3_InitRQ3(*c);
}

bool portCheck(const QString& device)
{
    const QString name = device.trimmed();
    // Names such as SCREEN pass without any device check.
    if (!name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) &&
        !name.startsWith(QStringLiteral("LPT"), Qt::CaseInsensitive))
        return true;
    const QString dev = portDevice(name);
    return !dev.isEmpty() && canOpenPort(dev);
}

bool resetComPort(const QString& port, const QString& baud)
{
    const QString name = port.trimmed();
    if (!name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        op().alert(programTitle(), QStringLiteral("(ResetComPort)只能重設COM通訊埠"));
        return false;
    }
    bool numeric = false;
    baud.trimmed().toInt(&numeric);
    // "2400" stays as it is, while "" or "fast" becomes 9600.
    const QString rate = numeric ? baud.trimmed() : QStringLiteral("9600");
    QString program;
    QStringList arguments;
    portResetCommand(name, rate, &program, &arguments);
    // Success needs both a named program and exit code 0 from ShellWait.
    if (!program.isEmpty() && ShellWait(program, arguments) == 0)
        return true;
    WriteLog(QStringLiteral("(ResetComPort)重設通訊埠失敗:") + name);
    return false;
}

} // namespace orl
