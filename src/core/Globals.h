#pragma once
#include <QString>
#include <QStringList>

namespace orl {

/// Start-up globals, set once by InitGlobal and read for the whole run.
struct Globals {
    QString programDir;   ///< program folder (current directory)
    QString exeName = QStringLiteral("Orlune");
    QString iniPath;      ///< settings file
    QString logPath;      ///< program log
    QString errPath;      ///< error log
    QString custName;
    QString corpName;
    QString calendar = QStringLiteral("YYYY/MM/DD");
    QString dateSep = QStringLiteral("/");
    QString logoFile;
    QString printCheckLogo;
    QString amtFmt = QStringLiteral("#,##0");
    QString captionFile;
    QString userId;       ///< DefUserID or the login name, cut to 20
    QString workstation;  ///< computer name
};

Globals& globals();

/// Program title shown in message boxes and the tray tip.
inline QString programTitle() { return QStringLiteral("資料自動傳送服務"); }

/// Sets the globals from the settings file in `folder` (see start-up). `iniName` defaults to "JXPARAM.INI".
/// Also trims the program and error logs when they passed 1000 KiB.
bool InitGlobal(const QString& iniName = QString(), const QString& folder = QString());

/// Where the empty upload data file templates (Entry.MDB, RQ3Proto.MDB) are looked for, in order: the program
/// folder, the executable's folder, the installed data folder beside it (../share/orlune) and /usr/share/orlune.
QStringList templateFolders();
/// The first of `folders` that holds the template `name`; the program folder's path when none does.
QString templateFile(const QString& name, const QStringList& folders = templateFolders());

} // namespace orl
