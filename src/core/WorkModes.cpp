/*
 * Holds the fixed table of work modes. workModes() builds it on the first call and never changes
 * it afterwards. workMode() searches it by code, and currentWorkMode() uses the code held in
 * settings(). An unknown code gets one shared default-constructed entry, so callers always receive
 * a usable reference. Entries use designated initialisers: a field not named keeps its WorkMode
 * default, and named fields must appear in declaration order or the table does not compile.
 */
#include "core/WorkModes.h"

#include "core/Settings.h"

namespace orl {

namespace {

// Turns literal prefixes into a QStringList for the dayFiles and dataFileTables fields.
QStringList files(std::initializer_list<const char*> prefixes)
{
    QStringList out;
    for (const char* p : prefixes)
        out << QLatin1String(p);
    return out;
}

// Used only by KORA's dataFileTables; the entries keep their trailing blank exactly as written.
const QStringList kUploadTables = files({"ocheck ", "OrderH ", "OrderI ", "Invoice "});

QList<WorkMode> makeTable()
{
    QList<WorkMode> t;
    // POS is the only entry with backupDirIsHost, which makes setWorkMode store the mall host as
    // BackupDir and "(LOCAL)" as DataSource. Cycle, day close and re-send all name the same
    // exporter.
    t << WorkMode{
        .code = QStringLiteral("POS"),
        .description = QStringLiteral("POS資料上傳"),
        .start = StartKind::MallHost,
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByPOS"),
        .dayClose = DayCloseKind::ExportToHost,
        .dayCloseExporter = QStringLiteral("SendDataByPOS"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByPOS"),
        .today = TodayKind::NotAvailable,
        .needsBackupDir = false,
        .backupDirIsHost = true,
        .layout = {.checkTabs = false, .ftp = false, .posMenu = Show::Disabled, .today = Show::Hidden,
                   .chosenDay = Show::Disabled},
    };
    // KORA is the code defaultWorkModeCode returns. It closes the day by emptying RQ3.MDB, which
    // is made from RQ3Proto.MDB. It is the only entry with a defaultBackupDir, and it sets no
    // re-send, so its re-send kind is the WorkMode default.
    t << WorkMode{
        .code = QStringLiteral("KORA"),
        .description = QStringLiteral("POS主機備份"),
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByKORA"),
        .dayClose = DayCloseKind::EmptyDataFile,
        .today = TodayKind::EmptyDataFile,
        .dataFile = QStringLiteral("RQ3.MDB"),
        .dataFileTemplate = QStringLiteral("RQ3Proto.MDB"),
        .dataFileTables = kUploadTables,
        .defaultBackupDir = QStringLiteral("D:\\VI35_SD"),
        .layout = {.ftp = false, .today = Show::Hidden, .chosenDay = Show::Hidden},
    };
    // RUR names the same file as data file and template. It closes and re-sends through dated data
    // files, and it is the only entry that shows rurMenu.
    t << WorkMode{
        .code = QStringLiteral("RUR"),
        .description = QStringLiteral("鼎盛轉檔/備份"),
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByCheck"),
        .dayClose = DayCloseKind::DatedDataFile,
        .dayCloseExporter = QStringLiteral("SendDataByCheck"),
        .resend = ResendKind::DatedDataFile,
        .resendExporter = QStringLiteral("SendDataByCheck"),
        .today = TodayKind::FreshDataFile,
        .dataFile = QStringLiteral("Entry.MDB"),
        .dataFileTemplate = QStringLiteral("Entry.MDB"),
        .layout = {.checkTabs = true, .rurMenu = Show::Disabled},
    };
    // TMALL follows the POS business day at start. It keeps its PAY, ORD and TAX day files in the
    // program folder for day close and re-send, and re-sending stops at the current day.
    t << WorkMode{
        .code = QStringLiteral("TMALL"),
        .description = QStringLiteral("台茂轉檔"),
        .start = StartKind::FollowPosDay,
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByTMALL"),
        .dayClose = DayCloseKind::ProgramFolder,
        .dayCloseExporter = QStringLiteral("SendDataByTMALL"),
        .resend = ResendKind::ProgramFolder,
        .resendExporter = QStringLiteral("SendDataByTMALL"),
        .resendStopsOnCurrentDay = true,
        .today = TodayKind::SetAside,
        .dayFiles = files({"PAY", "ORD", "TAX"}),
    };
    // EVA rotates its four day files at day close and re-sends by setting files aside, stopping at
    // the current day.
    t << WorkMode{
        .code = QStringLiteral("EVA"),
        .description = QStringLiteral("長榮空廚轉檔"),
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByEVA"),
        .dayClose = DayCloseKind::RotateFiles,
        .dayCloseExporter = QStringLiteral("SendDataByEVA"),
        .resend = ResendKind::SetAside,
        .resendExporter = QStringLiteral("SendDataByEVA"),
        .resendStopsOnCurrentDay = true,
        .today = TodayKind::SetAside,
        .dayFiles = files({"PAY", "ORD", "INV", "CHK"}),
    };
    // OD names no cycle fields, so they keep their defaults. It is the only entry that names a
    // settingsCheck, and its re-send asks for a second day.
    t << WorkMode{
        .code = QStringLiteral("OD"),
        .description = QStringLiteral("蘇州歐得利轉檔"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByOD"),
        .resend = ResendKind::AskSecondDay,
        .resendExporter = QStringLiteral("SendDataByOD"),
        .resendStopsOnCurrentDay = true,
        .needsBackupDir = false,
        .settingsCheck = QStringLiteral("CheckODParam"),
    };
    // SHHYI closes the day with CompleteOnly and names no day-close exporter; only its re-send has
    // an exporter.
    t << WorkMode{
        .code = QStringLiteral("SHHYI"),
        .description = QStringLiteral("蘇杭-榮總店"),
        .dayClose = DayCloseKind::CompleteOnly,
        .resend = ResendKind::SetAside,
        .resendExporter = QStringLiteral("SendDataBySHHYI"),
        .resendStopsOnCurrentDay = true,
        .needsBackupDir = false,
        .layout = {.today = Show::Hidden},
    };
    // HUASHAN, like UNV below, has no cycle entry: it exports only at day close and on re-send,
    // through one exporter.
    t << WorkMode{
        .code = QStringLiteral("HUASHAN"),
        .description = QStringLiteral("華山-AOBA_青葉"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByHuaShan"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByHuaShan"),
        .needsBackupDir = false,
    };
    t << WorkMode{
        .code = QStringLiteral("UNV"),
        .description = QStringLiteral("ziru"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByUNV"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByUNV"),
        .needsBackupDir = false,
    };
    // ZEZ is the only entry whose start exports, through its own startExporter, separate from the
    // exporter used at day close.
    t << WorkMode{
        .code = QStringLiteral("ZEZ"),
        .description = QStringLiteral("國興轉檔"),
        .start = StartKind::Export,
        .startExporter = QStringLiteral("GetDataByZEZ"),
        .dayClose = DayCloseKind::RotateFiles,
        .dayCloseExporter = QStringLiteral("SendDataByZEZ"),
        .resend = ResendKind::SetAside,
        .resendExporter = QStringLiteral("SendDataByZEZ"),
        .resendStopsOnCurrentDay = true,
        .dayFiles = files({"POS", "PAY", "ORD", "INV", "CHK"}),
        .needsBackupDir = false,
    };
    // CS uses its Daily exporter for the cycle and day close, but a different exporter for
    // re-send.
    t << WorkMode{
        .code = QStringLiteral("CS"),
        .description = QStringLiteral("RiroDazov"),
        .start = StartKind::FollowPosDay,
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByRiroDazovDaily"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByRiroDazovDaily"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByRiroDazov"),
        .layout = {.today = Show::Hidden},
    };
    t << WorkMode{
        .code = QStringLiteral("DFE"),
        .description = QStringLiteral("大遠百外櫃"),
        .cycle = CycleKind::Export,
        .cycleExporter = QStringLiteral("SendDataByDFE"),
        // The closed day is rebuilt and sent once, as its re-send does, so the business day moves on.
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByDFE"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByDFE"),
    };
    // GOLD_SD's cycle is AdvanceOnly and names no cycleExporter; exporting happens only at day
    // close and on re-send.
    t << WorkMode{
        .code = QStringLiteral("GOLD_SD"),
        .description = QStringLiteral("金蝶SD"),
        .cycle = CycleKind::AdvanceOnly,
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByGold_SD"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByGold_SD"),
    };
    t << WorkMode{
        .code = QStringLiteral("WNPOS"),
        .description = QStringLiteral("長沙便所"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByMNPOS"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByMNPOS"),
        .needsBackupDir = false,
        .layout = {.today = Show::Hidden},
    };
    t << WorkMode{
        .code = QStringLiteral("HUABO"),
        .description = QStringLiteral("台北花博"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDatabyHUABO"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDatabyHUABO"),
        .needsBackupDir = false,
    };
    // YST rotates six day files and re-sends by setting them aside, stopping at the current day.
    t << WorkMode{
        .code = QStringLiteral("YST"),
        .description = QStringLiteral("deve"),
        .dayClose = DayCloseKind::RotateFiles,
        .dayCloseExporter = QStringLiteral("SendDataByYST"),
        .resend = ResendKind::SetAside,
        .resendExporter = QStringLiteral("SendDataByYST"),
        .resendStopsOnCurrentDay = true,
        .dayFiles = files({"TIM", "PAY", "ORD", "INV", "CHK", "DNC"}),
        .needsBackupDir = false,
    };
    // THY rotates single-letter day files like the other RotateFiles modes, but its re-send
    // exports again instead of setting files aside.
    t << WorkMode{
        .code = QStringLiteral("THY"),
        .description = QStringLiteral("zud-id"),
        .dayClose = DayCloseKind::RotateFiles,
        .dayCloseExporter = QStringLiteral("SendDataByTHY"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByTHY"),
        .dayFiles = files({"T", "P", "D", "V"}),
    };
    // DANING is the only entry that overrides the store-number and item-number captions.
    t << WorkMode{
        .code = QStringLiteral("DANING"),
        .description = QStringLiteral("大寧"),
        .dayClose = DayCloseKind::Export,
        .dayCloseExporter = QStringLiteral("SendDataByDaNing"),
        .resend = ResendKind::Export,
        .resendExporter = QStringLiteral("SendDataByDaNing"),
        .storeNoCaption = QStringLiteral("收銀店鋪號"),
        .itemNoCaption = QStringLiteral("銷售貨號"),
    };
    return t;
}

} // namespace

const QList<WorkMode>& workModes()
{
    // A function-local static is built once, on the first call, and C++ makes that first
    // initialisation safe across threads.
    static const QList<WorkMode> table = makeTable();
    return table;
}

const WorkMode& workMode(const QString& code)
{
    for (const WorkMode& m : workModes()) {
        // Trimmed and case-insensitive: " kora " finds KORA.
        if (m.code.compare(code.trimmed(), Qt::CaseInsensitive) == 0)
            return m;
    }
    // Codes not in the table share this default-constructed entry instead of failing.
    static const WorkMode unknown;
    return unknown;
}

const WorkMode& currentWorkMode()
{
    // A linear search over the 18 entries on every call, with the work-mode code that settings()
    // holds.
    return workMode(settings().workMode);
}

QString defaultWorkModeCode()
{
    // The returned code is an entry of the table, so workMode() on it finds a real mode.
    return QStringLiteral("KORA");
}

} // namespace orl
