#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "hostsync/RurMenu.h"
#include "posdb/Connection.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/PosDb.h"
#include "service/Service.h"

#include <QDir>

namespace orl {

int Service::cmdUpdateRURMenu(bool startAfter)
{
    m_startTimer.stop();
    if (m_online || m_busy)
        return -1; // the POS connection is the running service's
    const QString backupDir = settings().backupDir;
    if (productFiles(backupDir).isEmpty()) {
        op().confirm(QStringLiteral("找不到可更新檔案"), QString(), {QStringLiteral("確定")});
        return 0;
    }
    // The menu belongs to the POS database; on SQL Server it is changed with the administrator login, a
    // PostgreSQL POS has none and is reached with its own.
    const QString connStr =
        settings().dbName.isEmpty() ? saConnectionString(settings()) : posConnectionString(settings());
    if (!ConnectADO(connStr, posConnectionSlot())) {
        const QString text = QStringLiteral("連線POS主機資料庫失敗!");
        WriteLog(text + QStringLiteral(":\r\n") + maskPassword(connStr));
        op().confirm(text, QString(), {QStringLiteral("確定")});
        return -1;
    }
    SetDBType(*posConnection());
    MenuUpdateReport report;
    report.panel = [this](const QString& text) { emit panelMessage(text, 0); };
    report.op = &op();
    report.fallbackDir = QDir(globals().programDir).filePath(QStringLiteral("LOG"));
    const int unreadable = applyProductFiles(backupDir, settings().productLogDir, *posConnection(), report);
    if (startAfter)
        cmdStart();
    return unreadable;
}

} // namespace orl
