/*
 * Applies one operator change at a time to the stored settings. Each setter first rejects an empty
 * or invalid value without touching anything. It then writes the value to its store: the settings
 * file through WriteIni, the per-user store through SaveSetting, or the FTP and date savers of
 * Settings. Finally it copies the value into settings(), so the running service sees it without a
 * reload. The setters share no state apart from settings() and need no call order.
 * setCheckInterval and setFtp also write a silent error-log line when their store cannot be
 * written.
 */
#include "core/SettingsEditor.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/UserStore.h"
#include "core/WorkModes.h"

#include <QDir>
#include <QFileInfo>

namespace orl::settingsEditor {

namespace {

// Check-box form used in the settings file and in the per-user store: "Y" when on, "N" when off.
QString yn(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

} // namespace

bool setText(Text which, const QString& value)
{
    if (value.isEmpty())
        return false;
    Settings& s = settings();
    // Row maps each Text to its settings-file key, the settings() field that mirrors it, and
    // whether that mirror is upper-cased.
    struct Row {
        const char* key;
        QString* field;
        bool upper;
    };
    Row row{};
    switch (which) {
    case Text::DataSource:
        row = {"DataSource", &s.dataSource, true};
        break;
    case Text::StoreNo:
        row = {"StoreNo", &s.storeNo, false};
        break;
    case Text::ItemNo:
        row = {"ItemNo", &s.itemNo, false};
        break;
    case Text::PosId:
        row = {"POSID", &s.posId, false};
        break;
    case Text::CompNo:
        row = {"CompNo", &s.compNo, true};
        break;
    case Text::FloorId:
        row = {"FloorID", &s.floorId, true};
        break;
    case Text::CashPayType:
        row = {"CashPayType", &s.cashPayType, true};
        break;
    }
    // The file gets the value exactly as typed; only the copy in settings() is upper-cased. CompNo
    // "ab1" is stored as "ab1" and is seen as "AB1" by this run.
    WriteIni(QLatin1String(row.key), value);
    *row.field = row.upper ? value.toUpper() : value;
    return true;
}

std::optional<int> setCheckInterval(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // numericValue takes the leading number of the text, so "120秒" gives 120 and "abc" gives 0. A
    // 0 is still stored.
    const double value = numericValue(text);
    // A failed write is only logged: settings() still takes the new interval below, so the running
    // service uses it until the next start.
    if (!WriteIni(QStringLiteral("MinCheckTime"), QString::number(value)))
        WriteErrLogSilent(QStringLiteral("cmdCheckMinutes_Click"), QStringLiteral("無法寫入設定檔"));
    // The file keeps the full number but the service uses the truncated int. "90.7" is written as
    // "90.7", and the wait is 90 seconds.
    const int seconds = static_cast<int>(value);
    settings().minCheckTime = seconds;
    return seconds;
}

DirResult setBackupDir(const QString& dir)
{
    if (dir.isEmpty())
        return DirResult::Empty;
    // Only an existing folder is stored; an existing plain file also gives Missing.
    if (!QFileInfo(dir).isDir())
        return DirResult::Missing;
    WriteIni(QStringLiteral("BackupDir"), dir);
    settings().backupDir = dir;
    return DirResult::Stored;
}

bool setMallHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    // No folder check here, unlike setBackupDir: the value names the mall host's server, not a
    // local path.
    WriteIni(QStringLiteral("BackupDir"), host);
    settings().backupDir = host;
    return true;
}

bool setWorkMode(const QString& code, const QString& host)
{
    const QString mode = code.trimmed();
    if (mode.isEmpty())
        return false;
    WriteIni(QStringLiteral("WorkMode"), mode);
    // In the work-mode table only POS sets backupDirIsHost. Choosing it therefore also overwrites
    // BackupDir with `host` and forces DataSource.
    if (workMode(mode).backupDirIsHost) {
        // The mall host takes BackupDir's place; the POS database is then the local one.
        WriteIni(QStringLiteral("BackupDir"), host);
        settings().backupDir = host;
        WriteIni(QStringLiteral("DataSource"), QStringLiteral("(LOCAL)"));
        settings().dataSource = QStringLiteral("(LOCAL)");
    }
    return true;
}

bool setOpDate(const QDate& day)
{
    if (!day.isValid())
        return false;
    saveOpDate(day.toString(QStringLiteral("yyyy/MM/dd")));
    return true;
}

bool setFtp(const QString& host, const QString& user, const QString& typedPassword, const QString& sendDir)
{
    const QString typed = typedPassword.trimmed();
    // The stored password is never shown back, so an empty box keeps it. A box holding only blanks
    // also keeps it, because the text is trimmed first.
    const QString password = typed.isEmpty() ? settings().ftpPwd : typed;
    if (saveFtpSettings(host.trimmed(), user.trimmed(), password, sendDir.trimmed()))
        return true;
    WriteErrLogSilent(QStringLiteral("cmdFTPSetting_Click"), QStringLiteral("無法儲存FTP設定"));
    return false;
}

void setOption(Option which, bool on)
{
    Settings& s = settings();
    // The executable name is the per-user-store section for three of the options below.
    const QString exe = globals().exeName;
    switch (which) {
    case Option::HideForm:
        WriteIni(QStringLiteral("HideForm"), yn(on)); // tray mode changes at the next start
        s.hideForm = on;
        break;
    case Option::AddPosIdTmall:
        WriteIni(QStringLiteral("chkAddPOSID_TMALL"), yn(on));
        s.addPosIdTmall = on;
        break;
    case Option::PassiveMode:
        // PassiveMode lives in section "Orlune", not in the executable's section. Off is stored as
        // an empty value rather than "N"; PosMenuSync does the same.
        SaveSetting(appTavrine(), QStringLiteral("Orlune"), QStringLiteral("chkPassiveMode"),
                    on ? QStringLiteral("Y") : QString());
        s.passiveMode = on;
        break;
    case Option::UseStoreVip:
        SaveSetting(appTavrine(), exe, QStringLiteral("chkUseStoreVIP"), yn(on));
        s.useStoreVip = on;
        break;
    case Option::NotSendFile:
        SaveSetting(appTavrine(), exe, QStringLiteral("chkNotSendFile"), yn(on));
        s.notSendFile = on;
        break;
    case Option::PosMenuSync:
        SaveSetting(appTavrine(), exe, QStringLiteral("chkPOSMENUsync"), on ? QStringLiteral("Y") : QString());
        s.posMenuSync = on;
        break;
    }
}

} // namespace orl::settingsEditor
