#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace orl {

/// What the start command does beyond connecting to the POS.
enum class StartKind {
    None,
    FollowPosDay, ///< the program's business day becomes the POS's
    Export,       ///< runs the start exporter once
    MallHost,     ///< terminal number into StoreID, then the connection to the mall host (BackupDir names it)
};

/// What each service cycle delivers when no day close is due.
enum class CycleKind {
    None,        ///< nothing: the mode delivers at the day close only
    Export,      ///< the cycle exporter with what changed since the last check time
    AdvanceOnly, ///< nothing to export, but the last check time moves on
};

/// How the day close runs once the POS has closed the business day.
enum class DayCloseKind {
    None,          ///< no day close: the close is looked for again every cycle
    Export,        ///< the closed day is exported
    ExportToHost,  ///< exported to the mall host, then the menu sync (when chosen) and the operator's confirmation
    CompleteOnly,  ///< nothing to export; the business day moves on
    EmptyDataFile, ///< the tables of the upload data file are emptied
    RotateFiles,   ///< the day files in BackupDir become "-1.txt", then the day is exported
    ProgramFolder, ///< exported into the program folder; the files then replace BackupDir's, whose become "-1.txt"
    DatedDataFile, ///< a fresh data file named after the day (YYYYMMDD.MDB) in BackupDir receives the export
};

/// How "指定日期重轉" re-sends a chosen day.
enum class ResendKind {
    None,          ///< nothing to re-send
    Export,        ///< the day is exported again
    SetAside,      ///< the day files in BackupDir become "-2.txt", then the day is exported
    ProgramFolder, ///< as SetAside; the export goes to the program folder and is then moved into BackupDir
    DatedDataFile, ///< as the day close's DatedDataFile
    AskSecondDay,  ///< a second calendar, preset to the first answer, chooses the day
};

/// How "當日資料重轉" prepares the current day; the next start then delivers it again from its beginning.
enum class TodayKind {
    Restart,       ///< only the last check time is cleared
    NotAvailable,  ///< the command is not offered ("尚未實施本功能")
    SetAside,      ///< the day files in BackupDir become "-2.txt"
    FreshDataFile, ///< the upload data file is replaced by a fresh copy of its template
    EmptyDataFile, ///< the tables of the upload data file are emptied
};

/// How a button of the status tab appears in a mode.
enum class Show { Hidden, Shown, Disabled };

/// The window's mode-dependent parts.
struct WindowLayout {
    bool checkTabs = false; ///< "檢查條碼" and "檢查點單" usable
    bool ftp = true;        ///< the FTP frame of the settings tab
    Show rurMenu = Show::Hidden;
    Show posMenu = Show::Hidden;
    Show today = Show::Shown;     ///< "當日資料重轉"
    Show chosenDay = Show::Shown; ///< "指定日期重轉"
};

/// One work mode: everything the service, the settings and the window know about it. Exporters are named by
/// their operation name and looked up in the exporter registry.
struct WorkMode {
    QString code{};        ///< WorkMode in the settings file
    QString description{}; ///< shown in the pick list

    StartKind start = StartKind::None;
    QString startExporter{};
    CycleKind cycle = CycleKind::None;
    QString cycleExporter{};
    DayCloseKind dayClose = DayCloseKind::None;
    QString dayCloseExporter{};
    ResendKind resend = ResendKind::None;
    QString resendExporter{};
    bool resendStopsOnCurrentDay = false; ///< the current business day is not exported by the re-send
    TodayKind today = TodayKind::Restart;
    /// Prefixes of the day files (prefix + YYYYMMDD + ".txt" in BackupDir) that the day close rotates and the
    /// re-sends set aside.
    QStringList dayFiles{};

    bool needsBackupDir = true; ///< the cycle stops while BackupDir is not set or missing
    bool backupDirIsHost = false; ///< BackupDir names the mall host's server, not a folder
    QString dataFile{};         ///< the upload data file in BackupDir the cycle connects to
    QString dataFileTemplate{}; ///< its template in the program folder
    QStringList dataFileTables{}; ///< the tables that emptying the data file clears
    QString defaultBackupDir{}; ///< written when BackupDir is empty at start
    QString settingsCheck{};    ///< the mode's check of its own settings (registry name), run when chosen and at load

    WindowLayout layout{};
    QString storeNoCaption = QStringLiteral("店代號 / 專櫃編號");
    QString itemNoCaption = QStringLiteral("單品編號");
};

/// Every mode of the pick list, in its order.
const QList<WorkMode>& workModes();
/// The mode with that code (case-insensitive); an unknown code gets a row that does nothing beyond the checks
/// every mode shares.
const WorkMode& workMode(const QString& code);
/// The mode of the settings (settings().workMode).
const WorkMode& currentWorkMode();
/// The mode a settings file without WorkMode gets.
QString defaultWorkModeCode();

} // namespace orl
