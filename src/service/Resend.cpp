#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Operator.h"
#include "service/Service.h"
#include "service/ServiceSupport.h"
#include "core/Settings.h"
#include "exporters/ExporterRegistry.h"
#include "service/RunContextFactory.h"
#include "posdb/Connection.h"

#include <QFile>

namespace orl {

namespace {

const QString kTransfer = QStringLiteral("資料傳送");

struct ResendRow {
    const char* mode;
    const char* exporter;
    enum Kind { R1, SetAside, Tmall, Rur, Od } kind;
    QStringList setAside; ///< prefixes moved to "-2.txt" before the export
};

const QList<ResendRow>& resendTable()
{
    static const QList<ResendRow> rows = {
        {"WNPOS", "SendDataByMNPOS", ResendRow::R1, {}},
        {"GOLD_SD", "SendDataByGold_SD", ResendRow::R1, {}},
        {"DFE", "SendDataByDFE", ResendRow::R1, {}},
        {"CS", "SendDataByRiroDazov", ResendRow::R1, {}},
        {"UNV", "SendDataByUNV", ResendRow::R1, {}},
        {"HUASHAN", "SendDataByHuaShan", ResendRow::R1, {}},
        {"HUABO", "SendDatabyHUABO", ResendRow::R1, {}},
        {"THY", "SendDataByTHY", ResendRow::R1, {}},
        {"POS", "SendDataByPOS", ResendRow::R1, {}},
        {"DANING", "SendDataByDaNing", ResendRow::R1, {}},
        {"YST", "SendDataByYST", ResendRow::SetAside,
         {QStringLiteral("DNC"), QStringLiteral("TIM"), QStringLiteral("CHK"), QStringLiteral("PAY"),
          QStringLiteral("INV"), QStringLiteral("ORD")}},
        {"ZEZ", "SendDataByZEZ", ResendRow::SetAside,
         {QStringLiteral("CHK"), QStringLiteral("PAY"), QStringLiteral("INV"), QStringLiteral("ORD"),
          QStringLiteral("POS")}},
        {"EVA", "SendDataByEVA", ResendRow::SetAside,
         {QStringLiteral("CHK"), QStringLiteral("PAY"), QStringLiteral("INV"), QStringLiteral("ORD")}},
        {"TMALL", "SendDataByTMALL", ResendRow::Tmall, {}},
        {"RUR", "SendDataByCheck", ResendRow::Rur, {}},
        {"SHHYI", "SendDataBySHHYI", ResendRow::SetAside, {}},
        {"OD", "SendDataByOD", ResendRow::Od, {}},
    };
    return rows;
}

/// Moves X D8 ".txt" to X D8 "-2.txt" in `dir`, replacing an older set-aside copy.
void setAside(const QString& dir, const QStringList& prefixes, const QString& d8)
{
    for (const QString& prefix : prefixes) {
        const QString file = dir + prefix + d8 + QStringLiteral(".txt");
        const QString aside = dir + prefix + d8 + QStringLiteral("-2.txt");
        if (FileExists(aside))
            QFile::remove(aside);
        if (FileExists(file)) {
            if (copyReplacing(file, aside))
                QFile::remove(file);
        }
    }
}

void dialog(const QString& text, const QString& title = QString())
{
    op().confirm(text, title, {QStringLiteral("確定")});
}

/// Keeps the window disabled for the whole command, whatever way it ends.
class WindowLock {
public:
    explicit WindowLock(Service& s)
        : m_s(s)
    {
        emit m_s.windowEnabled(false);
    }
    ~WindowLock() { emit m_s.windowEnabled(true); }

private:
    Service& m_s;
};

} // namespace

bool Service::cmdSendAgain(std::optional<QDate> chosen)
{
    WindowLock lock(*this);
    m_lastJobOk = false;
    if (!chosen)
        chosen = op().pickDate(QStringLiteral("指定日期重轉"), std::nullopt);
    if (!chosen || !chosen->isValid())
        return false; // cancelled: nothing to send
    if (m_online) {
        dialog(QStringLiteral("請先暫停服務"));
        return false;
    }
    QDate day = *chosen;
    const QString backup = EnsureTrailing(settings().backupDir);
    const QString progDir = EnsureTrailing(globals().programDir);
    const QString mode = settings().workMode;

    const ResendRow* row = nullptr;
    for (const ResendRow& r : resendTable()) {
        if (mode == QLatin1String(r.mode))
            row = &r;
    }
    if (!row) {
        m_lastJobOk = true; // nothing to do in this mode
        return true;
    }
    const ExportFn exporter = findExporter(QLatin1String(row->exporter));
    std::function<bool(std::optional<QDate>)> fn;
    if (exporter)
        fn = [&](std::optional<QDate> d) { return runExport(exporter, d) == ExportResult::Delivered; };
    auto isCurrentDay = [&](const QDate& d) { return DBDateDisp(d) == settings().opDate.trimmed(); };
    auto r2 = [&](bool ok) {
        dialog(ok ? QStringLiteral("資料重轉OK,營業日:") + DBDateDisp(day)
                  : QStringLiteral("資料重轉到上傳資料檔失敗,營業日:") + DBDateDisp(day));
        m_lastJobOk = ok;
        return ok;
    };
    auto missing = [&] {
        reportMissingExporter(kTransfer, QLatin1String(row->exporter));
        return false;
    };

    switch (row->kind) {
    case ResendRow::R1: {
        const QString dayText = DBDateDisp(day);
        if (!fn)
            return missing();
        const bool ok = fn(day);
        if (ok) {
            WriteFGLog(kTransfer, QStringLiteral("重轉資料上傳成功, 營業日:") + dayText);
        } else {
            const QString t = QStringLiteral("重轉資料上傳失敗, 營業日:") + dayText;
            WriteFGLog(kTransfer, t);
            WriteLog(t);
        }
        m_lastJobOk = ok;
        return ok;
    }
    case ResendRow::SetAside:
        setAside(backup, row->setAside, day.toString(QStringLiteral("yyyyMMdd")));
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        if (!fn)
            return missing();
        return r2(fn(day));
    case ResendRow::Od: {
        const auto second = op().pickDate(QStringLiteral("指定日期重轉"), day);
        if (!second || !second->isValid())
            return false;
        day = *second;
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        if (!fn)
            return missing();
        return r2(fn(day));
    }
    case ResendRow::Tmall: {
        const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
        const QStringList prefixes = {QStringLiteral("ORD"), QStringLiteral("PAY"), QStringLiteral("TAX")};
        for (const QString& prefix : prefixes) {
            const QString file = backup + prefix + d8 + QStringLiteral(".txt");
            const QString aside = backup + prefix + d8 + QStringLiteral("-2.txt");
            if (FileExists(aside))
                QFile::remove(aside);
            if (FileExists(file))
                QFile::rename(file, aside);
        }
        for (const QString& prefix : prefixes) {
            const QString f = progDir + prefix + d8 + QStringLiteral(".txt");
            if (FileExists(f))
                QFile::remove(f);
        }
        clock().processEvents();
        if (isCurrentDay(day)) {
            m_lastJobOk = true;
            return true;
        }
        if (!fn)
            return missing();
        const bool ok = fn(day);
        const QString msg = ok ? QStringLiteral("資料重轉OK,營業日:") + DBDateDisp(day)
                               : QStringLiteral("資料重轉到上傳資料檔失敗,營業日:") + DBDateDisp(day);
        WriteLog(QStringLiteral("指定日期-") + msg);
        dialog(msg);
        if (ok) {
            for (const QString& prefix : prefixes) {
                const QString name = prefix + d8 + QStringLiteral(".txt");
                if (!FileExists(progDir + name))
                    continue;
                // The mall collects from BackupDir: keep the program-folder copy when it could not get there.
                if (copyReplacing(progDir + name, backup + name))
                    QFile::remove(progDir + name);
                else
                    WriteLog(QStringLiteral("無法搬移檔案:") + progDir + name + QStringLiteral("->") + backup + name);
                clock().processEvents();
            }
        }
        m_lastJobOk = ok;
        return ok;
    }
    case ResendRow::Rur: {
        const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
        const QString target = backup + d8 + QStringLiteral(".MDB");
        if (!copyReplacing(progDir + QStringLiteral("Entry.MDB"), target)) {
            const QString t = QStringLiteral("無法重新產生即時資料檔,") + target;
            WriteFGLog(kTransfer, t);
            WriteLog(t);
            return false;
        }
        if (!ConnectDB(d8 + QStringLiteral(".MDB"))) {
            const QString t = QStringLiteral("無法連到上傳資料檔,檔名:") + d8 + QStringLiteral(".MDB");
            WriteFGLog(kTransfer, t);
            WriteLog(t);
            return false;
        }
        const QString block = QStringLiteral("開始產生上傳資料檔\r\n  檔名:") + d8 + QStringLiteral(".MDB\r\n  時間:") +
                              clock().now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("\r\n");
        WriteFGLog(kTransfer, block);
        WriteTEXT(block, backup + QStringLiteral("Log.txt"));
        if (!fn)
            return missing();
        const bool ok = fn(day);
        if (ok) {
            WriteFGLog(kTransfer, QStringLiteral("成功轉出交易資料,營業日:") + day.toString(QStringLiteral("yyyy/MM/dd")));
        } else {
            const QString t = QStringLiteral("Copy資料到上傳資料檔失敗,檔名:") + d8 + QStringLiteral(".MDB");
            WriteFGLog(kTransfer, t);
            WriteLog(t);
        }
        m_lastJobOk = ok;
        return ok;
    }
    }
    return false;
}

bool Service::cmdSendAgainToday()
{
    WindowLock lock(*this);
    m_lastJobOk = false;
    QString dayText = settings().opDate.trimmed();
    if (dayText.isEmpty())
        dayText = sharedBusinessDay();
    if (m_online) {
        dialog(QStringLiteral("請先暫停服務"));
        return false;
    }
    const QString backup = EnsureTrailing(settings().backupDir);
    const QDate day = QDate::fromString(normalizeDay(dayText), QStringLiteral("yyyy/MM/dd"));
    const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
    const QString mode = settings().workMode;

    if (mode == QLatin1String("POS")) {
        dialog(QStringLiteral("尚未實施本功能"), QStringLiteral("訊息視窗"));
        m_lastJobOk = true;
        return true;
    }
    if (mode == QLatin1String("TMALL") || mode == QLatin1String("EVA")) {
        if (!day.isValid()) {
            WriteFGLog(kTransfer, QStringLiteral("營業日設定錯誤:") + dayText);
            return false;
        }
        setAside(backup,
                 mode == QLatin1String("TMALL")
                     ? QStringList{QStringLiteral("ORD"), QStringLiteral("PAY"), QStringLiteral("TAX")}
                     : QStringList{QStringLiteral("CHK"), QStringLiteral("PAY"), QStringLiteral("INV"),
                                   QStringLiteral("ORD")},
                 d8);
    } else if (mode == QLatin1String("RUR")) {
        CopyBackFile(true);
    } else if (mode == QLatin1String("KORA")) {
        if (!ConnectDB())
            return false;
        for (const char* t : {"ocheck ", "OrderH ", "OrderI ", "Invoice "}) {
            const QString sql = QStringLiteral("Delete from ") + QLatin1String(t);
            if (!m_upload->execute(sql)) {
                WriteErrLog(QStringLiteral("cmdSendAgainToday"), sql + QStringLiteral(": ") + m_upload->lastError(),
                            m_upload->lastErrorCode());
                DisConnectHost();
                return false;
            }
            clock().processEvents();
        }
        DisConnectHost();
    }
    emit panelMessage(QStringLiteral("重新啟動服務後,即會重轉當日資料"), 2);
    saveLastCheckTime(QString());
    m_lastJobOk = true;
    return true;
}

} // namespace orl
