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

#include <QDir>
#include <QFile>

namespace orl {

namespace {

const QString kDayClose = QStringLiteral("日結");
const QString kTransfer = QStringLiteral("資料傳送");
const QString kConnect = QStringLiteral("連線");

/// How a mode's day close runs.
struct DayCloseRow {
    const char* mode;
    const char* exporter;      ///< nullptr: no export (SHHYI, KORA)
    enum Kind { Plain, Rotate, Tmall, Rur, Kora, Pos, Shhyi } kind;
    QStringList rotate;        ///< prefixes set aside as "-1.txt" before the export
};

const QList<DayCloseRow>& dayCloseTable()
{
    static const QList<DayCloseRow> rows = {
        {"WNPOS", "SendDataByMNPOS", DayCloseRow::Plain, {}},
        {"GOLD_SD", "SendDataByGold_SD", DayCloseRow::Plain, {}},
        {"CS", "SendDataByRiroDazovDaily", DayCloseRow::Plain, {}},
        {"UNV", "SendDataByUNV", DayCloseRow::Plain, {}},
        {"HUASHAN", "SendDataByHuaShan", DayCloseRow::Plain, {}},
        {"HUABO", "SendDatabyHUABO", DayCloseRow::Plain, {}},
        {"SHHYI", nullptr, DayCloseRow::Shhyi, {}},
        {"OD", "SendDataByOD", DayCloseRow::Plain, {}},
        {"DANING", "SendDataByDaNing", DayCloseRow::Plain, {}},
        {"POS", "SendDataByPOS", DayCloseRow::Pos, {}},
        {"KORA", nullptr, DayCloseRow::Kora, {}},
        {"RUR", "SendDataByCheck", DayCloseRow::Rur, {}},
        {"EVA", "SendDataByEVA", DayCloseRow::Rotate,
         {QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("INV"), QStringLiteral("CHK")}},
        {"THY", "SendDataByTHY", DayCloseRow::Rotate,
         {QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("D"), QStringLiteral("V")}},
        {"YST", "SendDataByYST", DayCloseRow::Rotate,
         {QStringLiteral("TIM"), QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("INV"),
          QStringLiteral("CHK"), QStringLiteral("DNC")}},
        {"ZEZ", "SendDataByZEZ", DayCloseRow::Rotate,
         {QStringLiteral("POS"), QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("INV"),
          QStringLiteral("CHK")}},
        {"TMALL", "SendDataByTMALL", DayCloseRow::Tmall, {}},
    };
    return rows;
}

const DayCloseRow* findRow(const QString& mode)
{
    for (const DayCloseRow& r : dayCloseTable()) {
        if (mode == QLatin1String(r.mode))
            return &r;
    }
    return nullptr;
}

QString apLogQuery(const QString& action, const QString& msg)
{
    return QStringLiteral("select * from xxaplog ") + QStringLiteral(" where actionid = '") + action +
           QStringLiteral("' ") + QStringLiteral(" and progid = 'RQ0209' ") + QStringLiteral(" and LogMsg = ") +
           SqlStr(msg) + QStringLiteral(" order by filedate desc ");
}

/// True when the query returned at least one row; nullopt when it failed.
std::optional<bool> hasRow(Connection& c, const QString& sql)
{
    auto rs = c.query(sql);
    if (!rs) {
        WriteErrLogSilent(QStringLiteral("BillClose"), c.lastError(), c.lastErrorCode());
        return std::nullopt;
    }
    return rs->next();
}

QString generationBlock(const QString& first, const QString& d8)
{
    return first + QStringLiteral("\r\n  檔名:") + d8 + QStringLiteral(".MDB\r\n  時間:") +
           clock().now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("\r\n");
}

} // namespace

QStringList dayCloseModes()
{
    QStringList out;
    for (const DayCloseRow& r : dayCloseTable())
        out << QLatin1String(r.mode);
    return out;
}

bool Service::BillClose()
{
    Connection* pos = posConnection();
    if (!pos)
        return false;
    Settings& s = settings();

    QString posDayText;
    getParamValue(*pos, QStringLiteral("OPDATE"), posDayText);
    const QString posDay = normalizeDay(posDayText);
    if (posDay.isEmpty()) {
        sharedBusinessDay().clear();
        return false;
    }
    sharedBusinessDay() = posDay;

    const QString closing = normalizeDay(s.opDate);
    if (s.opDate.trimmed().isEmpty()) {
        saveOpDate(posDay); // first run: remember the POS day, export nothing
        return false;
    }
    if (closing.isEmpty()) {
        WriteFGLog(kDayClose, QStringLiteral("營業日設定錯誤:") + s.opDate);
        return false;
    }

    const QString startAction = QStringLiteral("日結作業開始");
    const QString endAction = QStringLiteral("日結作業完成");
    const auto started = hasRow(*pos, apLogQuery(startAction, closing + QStringLiteral("日結作業")));
    if (!started)
        return false;
    const QString endQuery = apLogQuery(endAction, QStringLiteral("營業日:") + closing);
    if (*started) {
        const auto ended = hasRow(*pos, endQuery);
        if (!ended)
            return false;
        if (!*ended)
            clock().sleepMs(180 * 1000); // the POS is closing the day right now
    }
    const auto ended = hasRow(*pos, endQuery);
    if (!ended || !*ended)
        return false;

    const QString startText = QStringLiteral("開始日結轉檔作業") + closing + QStringLiteral("->") + posDay;
    WriteFGLog(kDayClose, startText);
    WriteLog(startText);

    double open = 0;
    for (int i = 0; i < 10; ++i) {
        auto rs = pos->query(QStringLiteral("Select count(*) as CountCheck From OCHECK") +
                             QStringLiteral(" Where OPDate is NULL "));
        if (!rs) {
            WriteErrLogSilent(QStringLiteral("BillClose"), pos->lastError(), pos->lastErrorCode());
            return false;
        }
        open = rs->next() ? rs->number(QStringLiteral("CountCheck")) : 0;
        if (open <= 0)
            break;
        clock().processEvents();
        clock().sleepMs(1000);
    }
    WriteLog(closing + QStringLiteral("未結帳帳單筆數:") + QString::number(open, 'f', 0));

    return dayCloseDispatch(closing, posDay);
}

bool Service::dayCloseDispatch(const QString& closing, const QString& posDay)
{
    const QString m = settings().workMode;
    const DayCloseRow* row = findRow(m);
    if (!row) {
        // A mode without a day-close branch: the close is looked for again next cycle.
        return false;
    }
    const QDate day = QDate::fromString(closing, QStringLiteral("yyyy/MM/dd"));
    const QString d8 = day.toString(QStringLiteral("yyyyMMdd"));
    const QString backup = EnsureTrailing(settings().backupDir);
    const QString progDir = EnsureTrailing(globals().programDir);

    using DayExport = std::function<bool(std::optional<QDate>)>;
    auto exporter = [&](const char* name) -> DayExport {
        ExportFn fn = findExporter(QLatin1String(name));
        if (!fn) {
            reportMissingExporter(kDayClose, QLatin1String(name));
            return {};
        }
        // A closed day without any sale is done, not failed; it must not hold the business day back.
        return [fn, closing](std::optional<QDate> d) {
            const ExportResult result = runExport(fn, d);
            if (result != ExportResult::EmptyDay)
                return result == ExportResult::Delivered;
            const QString t = QStringLiteral("營業日無交易資料:") + closing;
            WriteFGLog(kDayClose, t);
            WriteLog(t);
            return true;
        };
    };
    auto s1 = [&] { WriteFGLog(kTransfer, QStringLiteral("重轉資料上傳成功, 營業日:") + closing); };
    auto f1 = [&] {
        const QString t = QStringLiteral("重轉資料上傳失敗, 營業日:") + closing;
        WriteFGLog(kTransfer, t);
        WriteLog(t);
        return false;
    };
    auto f2 = [&] {
        WriteLog(QStringLiteral("Copy資料到上傳資料檔失敗,營業日:") + closing);
        return false;
    };

    switch (row->kind) {
    case DayCloseRow::Plain:
    case DayCloseRow::Pos: {
        DayExport fn = exporter(row->exporter);
        if (!fn || !fn(day))
            return f1();
        s1();
        if (row->kind == DayCloseRow::Pos) {
            if (settings().posMenuSync) {
                if (ExportFn menu = findExporter(QStringLiteral("cmdUpdatePOSmenu")))
                    static_cast<void>(runExport(menu, std::nullopt));
                else
                    reportMissingExporter(kDayClose, QStringLiteral("cmdUpdatePOSmenu"));
            }
            op().confirm(QStringLiteral("資料上傳SC主機成功\r\n 營業日:") + closing + QStringLiteral("\r\n 可進行關機作業"),
                         QStringLiteral("訊息視窗"), {QStringLiteral("確定")});
        }
        return completion(posDay, false);
    }
    case DayCloseRow::Shhyi:
        return completion(posDay, false);
    case DayCloseRow::Kora: {
        if (!m_upload)
            return false;
        for (const char* t : {"ocheck ", "OrderH ", "OrderI ", "Invoice "}) {
            const QString sql = QStringLiteral("Delete from ") + QLatin1String(t);
            if (!m_upload->execute(sql)) {
                WriteErrLogSilent(QStringLiteral("BillClose"), sql + QStringLiteral(": ") + m_upload->lastError(),
                                  m_upload->lastErrorCode());
                return false;
            }
            clock().processEvents();
        }
        return completion(posDay, false);
    }
    case DayCloseRow::Rotate: {
        for (const QString& prefix : row->rotate) {
            const QString file = backup + prefix + d8 + QStringLiteral(".txt");
            if (!FileExists(file))
                continue;
            const QString copy = backup + prefix + d8 + QStringLiteral("-1.txt");
            if (!copyReplacing(file, copy) || !QFile::remove(file)) {
                WriteErrLogSilent(QStringLiteral("BillClose"), QStringLiteral("無法搬移檔案:") + file);
                return false;
            }
            clock().processEvents();
        }
        DayExport fn = exporter(row->exporter);
        if (!fn || !fn(day))
            return f2();
        return completion(posDay, false);
    }
    case DayCloseRow::Tmall: {
        const QStringList prefixes = {QStringLiteral("PAY"), QStringLiteral("ORD"), QStringLiteral("TAX")};
        for (const QString& prefix : prefixes) {
            const QString f = progDir + prefix + d8 + QStringLiteral(".txt");
            if (FileExists(f))
                QFile::remove(f);
            clock().processEvents();
        }
        DayExport fn = exporter(row->exporter);
        if (!fn || !fn(day))
            return f2();
        for (const QString& prefix : prefixes) {
            const QString name = prefix + d8 + QStringLiteral(".txt");
            const QString target = backup + name;
            if (!FileExists(target))
                continue; // nothing was delivered during the day: the file stays in the program folder
            const QString aside = backup + prefix + d8 + QStringLiteral("-1.txt");
            QFile::remove(aside); // a rename never replaces; the newest day-time file is the one to keep
            QFile::rename(target, aside);
            if (!copyReplacing(progDir + name, target))
                WriteLog(QStringLiteral("無法搬移檔案:") + progDir + name + QStringLiteral("->") + target);
        }
        return completion(posDay, false);
    }
    case DayCloseRow::Rur: {
        m_upload.reset();
        CopyBackFile(true);
        const QString target = backup + d8 + QStringLiteral(".MDB");
        if (!copyReplacing(progDir + QStringLiteral("Entry.MDB"), target)) {
            const QString t = QStringLiteral("無法重新產生即時資料檔,") + target;
            WriteLog(t);
            WriteFGLog(kDayClose, t);
            return false;
        }
        if (!ConnectDB(d8 + QStringLiteral(".MDB"))) {
            WriteLog(QStringLiteral("無法連到上傳資料檔,檔名:") + d8 + QStringLiteral(".MDB"));
            return false;
        }
        WriteTEXT(generationBlock(QStringLiteral("開始產生上傳資料檔"), d8), backup + QStringLiteral("Log.txt"));
        DayExport fn = exporter(row->exporter);
        if (!fn || !fn(day)) {
            WriteLog(QStringLiteral("Copy資料到上傳資料檔失敗,檔名:") + d8 + QStringLiteral(".MDB"));
            return false;
        }
        WriteTEXT(generationBlock(QStringLiteral("產生上傳資料檔完成"), d8), backup + QStringLiteral("Log.txt"));
        return completion(posDay, true);
    }
    }
    return false;
}

bool Service::completion(const QString& posDay, bool afterRur)
{
    const QString done = QStringLiteral("日結重新轉出交易資料完成.");
    WriteFGLog(kConnect, done);
    WriteLog(done);
    if (!WriteIni(QStringLiteral("OPDate"), posDay) && !afterRur) {
        WriteErrLogSilent(QStringLiteral("BillClose"), QStringLiteral("無法寫入設定檔: OPDate"));
        return false;
    }
    settings().opDate = posDay;
    return true;
}

} // namespace orl
