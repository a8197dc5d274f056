#pragma once
#include <QString>

namespace orl {

/// Reads `key` of section "Param" of the settings file (cut at 255 characters; "" when missing).
/// Password keys (FTPPwd, POSPwd, HostPwd, SAPwd, SharePwd) missing from the file come from the secret store.
QString ReadIni(const QString& key, const QString& section = QStringLiteral("Param"));
/// Writes `key` into the settings file; false when the file cannot be written.
/// Password keys go to the secret store instead, and a clear copy in the file is removed.
bool WriteIni(const QString& key, const QString& value, const QString& section = QStringLiteral("Param"));
/// Why the settings file cannot be used (unreadable, neither Big5 nor UTF-8); empty when it is fine or absent.
/// The problem is reported once to the program log and the log grid ("參數設定").
QString settingsFileError();
/// The VB Val() of a text: the number its beginning spells, 0 when none (a keypad entry, an interval).
double numericValue(const QString& text);

/// Every setting the program reads, loaded once by InitParam. The window shows these values;
/// the service and the exporters read them here.
struct Settings {
    // Settings file, section "Param"
    QString workMode;      ///< upper case; fixed for the run
    QString opDate;        ///< program business day "YYYY/MM/DD" (box txtOPDate)
    QString backupDir;     ///< data-file directory (mode POS: the mall host's server)
    int minCheckTime = 300;
    QString dataSource;    ///< upper case; "Server" shown when empty
    QString dbName;        ///< PostgreSQL database of the POS; empty = SQL Server
    QString hostDbms;      ///< mode POS: the mall host's database kind, "" = SQL Server, "POSTGRESQL" (upper case)
    QString hostDbName;    ///< mode POS: the host's catalogue or PostgreSQL database ("RQSQL" when not set)
    QString storeNo;
    QString itemNo;
    QString posId;
    QString compNo;
    QString floorId;
    QString cashPayType;
    QString cashPayTypeStored; ///< CashPayType as the settings file holds it, letter case kept (mode WNPOS)
    QString ftpHost;       ///< may carry ":port"
    QString ftpUser;
    QString ftpPwd;        ///< held in the credentials store, never in the settings file
    QString ftpSendDir;
    bool ftpTls = false;   ///< FTPTLS = "Y": explicit TLS required
    bool catchUp = false;  ///< CatchUp = "Y": days missed while stopped are re-sent at the start
    QString ftpCaFile;     ///< FTPCAFile: CA bundle for a mall's own CA; empty = the system's store
    bool addPosIdTmall = false;
    bool hideForm = false;
    QString secondDir;

    // Logins that used to be built in; settings with the old values as defaults.
    QString posUser = QStringLiteral("JXSA");
    QString posPassword = QStringLiteral("7305");
    QString hostUser = QStringLiteral("jxsa");
    QString hostPassword = QStringLiteral("7305");
    QString saUser = QStringLiteral("SA");
    QString saPassword;
    QString shareUser = QStringLiteral("update");   ///< HUASHAN network share
    QString sharePassword = QStringLiteral("7305");
    QString mdbDriver;     ///< empty/"ENGINE": own Access engine; "ODBC": an Access ODBC driver (Windows)
    /// Where mode RUR keeps the product files it applied (ProductLogDir).
    QString productLogDir = QStringLiteral("C:\\VI35\\LOG");
    /// SQLTimeout: seconds a POS statement may take (45 when unset); a frozen network path fails the cycle
    /// instead of holding it for ever. Raise it where a day's queries take longer.
    int sqlTimeout = 45;

    // Per-user store, application TAVRINE
    bool passiveMode = false;    ///< section "Orlune", chkPassiveMode
    bool useStoreVip = false;    ///< chkUseStoreVIP
    bool notSendFile = false;    ///< chkNotSendFile
    bool posMenuSync = false;    ///< chkPOSMENUsync
    QString lastCheckTime;       ///< "YYYY/MM/DD HH:mm:SS"
    QString checkTime;           ///< this cycle's start time (box txtCheckTime, not stored)

    /// The work mode's caption of the store number ("店代號 / 專櫃編號" in most modes).
    QString storeNoCaption() const;
    /// The work mode's caption of the item number ("單品編號" in most modes).
    QString itemNoCaption() const;
};

Settings& settings();

/// Loads every setting (defaults and write-backs included) into settings().
bool InitParam();

/// Reads the settings file once and takes the values that may change while the service runs (FTP, store and
/// item numbers, SecondDir, SQLTimeout …) into settings(); the work mode, business day, folders and interval
/// stay as started. False (values unchanged) when the file cannot be read. Every cycle starts with it.
bool reloadSettings();
/// How often the settings file was read so far (each read parses the whole file).
int settingsFileReads();

/// Stores LastCheckTime in the per-user store and in settings().
void saveLastCheckTime(const QString& value);
/// Stores OPDate in the settings file and in settings().
void saveOpDate(const QString& value);

/// "FTP設定": stores the four values, each trimmed (the password in the secret store), and in settings().
/// False when any of them could not be stored.
bool saveFtpSettings(const QString& host, const QString& user, const QString& password, const QString& sendDir);

/// The logins that are settings: user key in the settings file, password in the secret store.
enum class Login { Pos, Host, Sa, Share };
/// Stores a login (user → POSUser/HostUser/SAUser/ShareUser; password → secret store) and in settings().
bool saveLogin(Login which, const QString& user, const QString& password);

} // namespace orl
