/*
 * Reads and writes the program's settings file and keeps the process-wide Settings. Every read or
 * write loads the whole file under iniMutex, and a failed load is reported once per file state.
 * Password keys are kept out of the file: WriteIni sends them to the secret store and strips any
 * clear copy, and ReadIni falls back to the store when the file has none. InitParam builds a
 * complete Settings at start. reloadSettings later refreshes only the values applyCycleValues
 * covers, and keeps the running value for each key the file lacks.
 */
#include "core/Settings.h"
#include "core/WorkModes.h"

#include "core/Globals.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/SecretStore.h"
#include "core/UserStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <climits>

namespace orl {
namespace {

const QString kParam = QStringLiteral("Param");
constexpr int kProfileReadLimit = 255; // the profile functions' 256-character buffer, NUL included

QMutex& iniMutex()
{
    static QMutex m;
    return m;
}

// The last problem reported for the settings file, so that a broken file is reported once rather than at
// every read; a change of the file (size, time) or of the problem reports again.
struct ReportedProblem {
    QString path;
    QString error;
    qint64 size = -1;
    QDateTime modified;
};

ReportedProblem& reported()
{
    static ReportedProblem r;
    return r;
}

void reportProblem(const QString& path, const QString& error)
{
    const QFileInfo fi(path);
    ReportedProblem now{path, error, fi.size(), fi.lastModified()};
    ReportedProblem& last = reported();
    // The same path, message, size and modification time as last time means the same broken file,
    // so nothing is logged again.
    if (last.path == now.path && last.error == now.error && last.size == now.size && last.modified == now.modified)
        return;
    last = now;
    WriteLog(error);
    WriteFGLog(QStringLiteral("參數設定"), error);
}

/// Loads the settings file; a problem is reported and leaves `ini` empty.
int g_fileReads = 0;

bool loadSettingsFile(IniFile& ini)
{
    const QString path = globals().iniPath;
    // With no settings path configured the read succeeds and leaves ini as the caller made it.
    if (path.isEmpty())
        return true;
    // The counter goes up before the load, so failed reads count too. All shown callers hold
    // iniMutex here.
    ++g_fileReads;
    if (ini.load(path)) {
        // A good read of the file whose problem was last reported clears the record, so the same
        // fault coming back later is reported again.
        if (reported().path == path)
            reported() = ReportedProblem{};
        return true;
    }
    reportProblem(path, ini.errorString() + QStringLiteral(", 設定檔保持原樣未做修改"));
    return false;
}

bool saveSettingsFile(IniFile& ini)
{
    if (ini.save(globals().iniPath))
        return true;
    WriteLog(ini.errorString());
    WriteFGLog(QStringLiteral("參數設定"), ini.errorString());
    return false;
}

QString cutProfileValue(const QString& v)
{
    if (v.size() <= kProfileReadLimit)
        return v;
    // Keeps at most 255 UTF-16 units. If the last kept unit is a high surrogate it is dropped as
    // well: a 300-unit value whose 255th unit starts a pair comes back as 254 units, never half a
    // character.
    QString cut = v.left(kProfileReadLimit);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

bool isPasswordKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("FTPPwd"), QStringLiteral("POSPwd"), QStringLiteral("HostPwd"),
                                  QStringLiteral("SAPwd"), QStringLiteral("SharePwd")};
    // Matched without letter case, so "ftppwd" is treated as a password key too.
    return keys.contains(key, Qt::CaseInsensitive);
}

/// Removes a clear password from the settings file once the secret store holds it.
bool removeIniKey(const QString& key, const QString& section)
{
    QMutexLocker lock(&iniMutex());
    IniFile ini;
    if (!loadSettingsFile(ini))
        return false;
    // When remove reports false the file is not rewritten, and the call still succeeds.
    if (!ini.remove(section, key))
        return true;
    return saveSettingsFile(ini);
}

bool storePassword(const QString& key, const QString& value)
{
    if (!saveSecret(key, value)) {
        const QString msg = QStringLiteral("無法儲存密碼 ") + key + QStringLiteral(" 到 ") + secretStorePath();
        WriteLog(msg);
        WriteFGLog(QStringLiteral("參數設定"), msg);
        return false;
    }
    // The clear copy leaves the file only after the store has accepted the value, so a failed save
    // keeps the file's copy.
    return removeIniKey(key, kParam);
}

int checkInterval(const QString& text)
{
    const double v = numericValue(text);
    // 0 (and "abc") means the default; a negative interval would never be reached by the tick either.
    if (v < 1.0)
        return 300;
    // Values at or above INT_MAX, such as "99999999999", are clamped to INT_MAX before the
    // conversion to int.
    return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

struct LoginKeys {
    QString userKey;
    QString pwdKey;
};

LoginKeys loginKeys(Login which)
{
    switch (which) {
    case Login::Pos:
        return {QStringLiteral("POSUser"), QStringLiteral("POSPwd")};
    case Login::Host:
        return {QStringLiteral("HostUser"), QStringLiteral("HostPwd")};
    case Login::Sa:
        return {QStringLiteral("SAUser"), QStringLiteral("SAPwd")};
    case Login::Share:
        return {QStringLiteral("ShareUser"), QStringLiteral("SharePwd")};
    }
    return {};
}

std::pair<QString*, QString*> loginFields(Settings& s, Login which)
{
    switch (which) {
    case Login::Pos:
        return {&s.posUser, &s.posPassword};
    case Login::Host:
        return {&s.hostUser, &s.hostPassword};
    case Login::Sa:
        return {&s.saUser, &s.saPassword};
    case Login::Share:
        return {&s.shareUser, &s.sharePassword};
    }
    return {nullptr, nullptr};
}

/// The values an operator or installer may change in the file while the service runs; read at start and again
/// at every cycle.
template <typename Get>
void applyCycleValues(const Get& get, Settings& s)
{
    // get supplies each raw value. InitParam passes the file's value, and reloadSettings passes
    // the file's value or else the running one. The IDs and CashPayType are upper-cased, and the
    // flags are on only for "Y" in any letter case.
    s.floorId = get(QStringLiteral("FloorID")).toUpper();
    s.compNo = get(QStringLiteral("CompNo")).toUpper();
    s.cashPayTypeStored = get(QStringLiteral("CashPayType"));
    s.cashPayType = s.cashPayTypeStored.toUpper();
    s.ftpHost = get(QStringLiteral("FTPHost"));
    s.ftpUser = get(QStringLiteral("FTPUser"));
    s.ftpSendDir = get(QStringLiteral("FTPSendDir"));
    s.storeNo = get(QStringLiteral("StoreNo"));
    s.itemNo = get(QStringLiteral("ItemNo")).trimmed();
    s.posId = get(QStringLiteral("POSID"));
    s.addPosIdTmall = get(QStringLiteral("chkAddPOSID_TMALL")).trimmed().toUpper() == QStringLiteral("Y");
    s.secondDir = get(QStringLiteral("SecondDir"));
    s.ftpTls = get(QStringLiteral("FTPTLS")).toUpper() == QStringLiteral("Y");
    s.ftpCaFile = get(QStringLiteral("FTPCAFile")).trimmed();
    // Reset to 45 first, so a missing, zero, negative or non-numeric SQLTimeout gives the default.
    // Larger values are capped at one day: "100000" gives 86400.
    s.sqlTimeout = 45;
    if (const int t = static_cast<int>(numericValue(get(QStringLiteral("SQLTimeout")))); t > 0)
        s.sqlTimeout = std::min(t, 24 * 3600);
}

} // namespace

double numericValue(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // isDigit alone also accepts digits of other scripts; the < 0x80 test keeps the scan to 0–9.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80)
        ++i;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80)
            ++i;
    }
    bool ok = false;
    const double v = t.left(i).toDouble(&ok);
    return ok ? v : 0.0;
}

QString Settings::storeNoCaption() const
{
    return orl::workMode(workMode).storeNoCaption;
}

QString Settings::itemNoCaption() const
{
    return orl::workMode(workMode).itemNoCaption;
}

Settings& settings()
{
    static Settings s;
    return s;
}

QString settingsFileError()
{
    QMutexLocker lock(&iniMutex());
    IniFile ini;
    return loadSettingsFile(ini) ? QString() : ini.errorString();
}

QString ReadIni(const QString& key, const QString& section)
{
    QString value;
    {
        QMutexLocker lock(&iniMutex());
        IniFile ini;
        if (!loadSettingsFile(ini))
            return {};
        value = ini.value(section, key);
    }
    // The settings lock is already released here, before loadSecret takes the store's own mutex. A
    // value read from the store still goes through the 255-unit cut.
    if (value.isEmpty() && isPasswordKey(key))
        value = loadSecret(key);
    return cutProfileValue(value);
}

bool WriteIni(const QString& key, const QString& value, const QString& section)
{
    // Password keys never reach the settings file: storePassword saves them in the secret store
    // and removes any clear copy.
    if (isPasswordKey(key))
        return storePassword(key, value);
    QMutexLocker lock(&iniMutex());
    IniFile ini;
    if (!loadSettingsFile(ini))
        return false;
    ini.setValue(section, key, value);
    return saveSettingsFile(ini);
}

bool InitParam()
{
    logModel().setLimit(1000);
    // The values are built in a local Settings and assigned to settings() only at the end. On a
    // failed load the defaults replace the running values.
    Settings s;

    IniFile ini;
    {
        QMutexLocker lock(&iniMutex());
        if (!loadSettingsFile(ini)) {
            WriteErrLogSilent(QStringLiteral("InitParam"), ini.errorString());
            settings() = s;
            return false;
        }
    }
    // get reads the single copy loaded above, so every value comes from one file state. Later
    // WriteIni and removeIniKey calls change the file but not this copy.
    const auto get = [&](const QString& key) { return cutProfileValue(ini.value(kParam, key)); };

    s.opDate = get(QStringLiteral("OPDate"));
    applyCycleValues(get, s);

    s.workMode = get(QStringLiteral("WorkMode")).toUpper();
    // An empty WorkMode is filled with the default code and written back, so later starts read it
    // from the file.
    if (s.workMode.isEmpty()) {
        s.workMode = defaultWorkModeCode();
        WriteIni(QStringLiteral("WorkMode"), s.workMode);
    }

    // A password left in the clear (by an older installation or an installer) moves to the secret store; the
    // file keeps it until the store has it, so a failure loses nothing. Empty: no clear password in the file.
    const auto takeClearPassword = [&](const QString& key) {
        const QString clear = ini.value(kParam, key);
        if (clear.isEmpty())
            return clear;
        // removeIniKey reloads and rewrites the file itself. If that removal fails, the clear copy
        // stays and the next start moves it again.
        if (saveSecret(key, clear))
            removeIniKey(key, kParam);
        else
            WriteErrLogSilent(QStringLiteral("InitParam"),
                              QStringLiteral("無法將 ") + key + QStringLiteral(" 移到密碼檔 ") + secretStorePath());
        return clear;
    };
    s.ftpPwd = takeClearPassword(QStringLiteral("FTPPwd"));
    // With no clear password in the file, the store's value is used, or empty when the store has
    // none.
    if (s.ftpPwd.isEmpty())
        s.ftpPwd = loadSecret(QStringLiteral("FTPPwd"));
    s.hideForm = get(QStringLiteral("HideForm")).toUpper() == QStringLiteral("Y");
    s.minCheckTime = checkInterval(get(QStringLiteral("MinCheckTime")));

    s.backupDir = get(QStringLiteral("BackupDir"));
    // Only a work mode with a default backup folder fills in an empty BackupDir and writes it
    // back.
    if (s.backupDir.isEmpty() && !orl::workMode(s.workMode).defaultBackupDir.isEmpty()) {
        s.backupDir = orl::workMode(s.workMode).defaultBackupDir;
        WriteIni(QStringLiteral("BackupDir"), s.backupDir);
    }
    s.dataSource = get(QStringLiteral("DataSource")).toUpper();
    if (s.dataSource.isEmpty())
        s.dataSource = QStringLiteral("Server");

    s.dbName = get(QStringLiteral("DBName"));
    s.hostDbms = get(QStringLiteral("HostDBMS")).trimmed().toUpper();
    s.hostDbName = get(QStringLiteral("HostDBName")).trimmed();
    if (s.hostDbName.isEmpty())
        s.hostDbName = QStringLiteral("RQSQL");
    s.catchUp = get(QStringLiteral("CatchUp")).trimmed().toUpper() == QStringLiteral("Y");
    s.mdbDriver = get(QStringLiteral("MdbDriver")).toUpper();
    const QString productLogDir = get(QStringLiteral("ProductLogDir"));
    s.productLogDir = productLogDir.isEmpty() ? QStringLiteral("C:\\VI35\\LOG") : productLogDir;

    // Logins: the settings file (installers may write them there; moved to the store), else the secret store,
    // else the old value.
    for (Login which : {Login::Pos, Login::Host, Login::Sa, Login::Share}) {
        const LoginKeys keys = loginKeys(which);
        // loginFields points into the local s, so these writes fill the fresh Settings. A login
        // found neither in the file nor in the store keeps s's initial value.
        auto [user, password] = loginFields(s, which);
        if (const QString u = get(keys.userKey); !u.isEmpty())
            *user = u;
        if (const QString p = takeClearPassword(keys.pwdKey); !p.isEmpty())
            *password = p;
        else if (hasSecret(keys.pwdKey))
            *password = loadSecret(keys.pwdKey);
    }

    const QString app = appTavrine();
    const QString section = globals().exeName;
    // These flags are read through GetSetting under the application name and a section named after
    // the executable, not from the settings file. Only "Y", in any letter case, turns a flag on.
    const auto flag = [&](const QString& key) {
        return GetSetting(app, section, key).toUpper() == QStringLiteral("Y");
    };
    s.passiveMode = flag(QStringLiteral("chkPassiveMode"));
    s.useStoreVip = flag(QStringLiteral("chkUseStoreVIP"));
    s.notSendFile = flag(QStringLiteral("chkNotSendFile"));
    s.posMenuSync = flag(QStringLiteral("chkPOSMENUsync"));
    s.lastCheckTime = GetSetting(app, section, QStringLiteral("LastCheckTime"));

    settings() = s;
    return true;
}

bool reloadSettings()
{
    // Unlike InitParam, this updates settings() in place and touches only the values
    // applyCycleValues covers.
    IniFile ini;
    {
        QMutexLocker lock(&iniMutex());
        if (!loadSettingsFile(ini))
            return false; // reported; the values of the last good read stay
    }
    // A key the file does not hold keeps the running value (set at start, by a dialog, or by a test).
    Settings& s = settings();
    const auto yes = [](bool b) { return b ? QStringLiteral("Y") : QString(); };
    // The running values turned back into file text, so that applyCycleValues reproduces them for
    // absent keys. Flags become "Y" or empty, and the timeout becomes its number. CashPayType uses
    // the stored text because applyCycleValues upper-cases it again.
    const QHash<QString, QString> running{
        {QStringLiteral("FloorID"), s.floorId},
        {QStringLiteral("CompNo"), s.compNo},
        {QStringLiteral("CashPayType"), s.cashPayTypeStored},
        {QStringLiteral("FTPHost"), s.ftpHost},
        {QStringLiteral("FTPUser"), s.ftpUser},
        {QStringLiteral("FTPSendDir"), s.ftpSendDir},
        {QStringLiteral("StoreNo"), s.storeNo},
        {QStringLiteral("ItemNo"), s.itemNo},
        {QStringLiteral("POSID"), s.posId},
        {QStringLiteral("chkAddPOSID_TMALL"), yes(s.addPosIdTmall)},
        {QStringLiteral("SecondDir"), s.secondDir},
        {QStringLiteral("FTPTLS"), yes(s.ftpTls)},
        {QStringLiteral("FTPCAFile"), s.ftpCaFile},
        {QStringLiteral("SQLTimeout"), QString::number(s.sqlTimeout)},
    };
    applyCycleValues(
        [&](const QString& key) {
            // For example, a file without SQLTimeout and a running 120 give "120", which reads
            // back as 120.
            return ini.contains(kParam, key) ? cutProfileValue(ini.value(kParam, key)) : running.value(key);
        },
        s);
    return true;
}

int settingsFileReads()
{
    return g_fileReads;
}

void saveLastCheckTime(const QString& value)
{
    settings().lastCheckTime = value;
    // The running value changes even when saving fails; the failure is only logged.
    if (!SaveSetting(appTavrine(), globals().exeName, QStringLiteral("LastCheckTime"), value))
        WriteErrLogSilent(QStringLiteral("saveLastCheckTime"), QStringLiteral("無法儲存 LastCheckTime"));
}

void saveOpDate(const QString& value)
{
    settings().opDate = value;
    // The running value is set whatever WriteIni returns.
    WriteIni(QStringLiteral("OPDate"), value);
}

bool saveFtpSettings(const QString& host, const QString& user, const QString& password, const QString& sendDir)
{
    Settings& s = settings();
    // Each value is trimmed before it is kept and written. FTPPwd goes to the secret store through
    // WriteIni.
    s.ftpHost = host.trimmed();
    s.ftpUser = user.trimmed();
    s.ftpPwd = password.trimmed();
    s.ftpSendDir = sendDir.trimmed();
    bool ok = WriteIni(QStringLiteral("FTPHost"), s.ftpHost);
    // The write comes before "&& ok", so each write is tried even after an earlier one failed. The
    // result is true only if all four succeed.
    ok = WriteIni(QStringLiteral("FTPUser"), s.ftpUser) && ok;
    ok = WriteIni(QStringLiteral("FTPPwd"), s.ftpPwd) && ok;
    ok = WriteIni(QStringLiteral("FTPSendDir"), s.ftpSendDir) && ok;
    return ok;
}

bool saveLogin(Login which, const QString& user, const QString& password)
{
    const LoginKeys keys = loginKeys(which);
    auto [u, p] = loginFields(settings(), which);
    *u = user;
    *p = password;
    // The user is written first and the password write is always tried; true only if both succeed.
    const bool userOk = WriteIni(keys.userKey, user);
    return WriteIni(keys.pwdKey, password) && userOk;
}

} // namespace orl
