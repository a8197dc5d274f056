#pragma once
#include <QDate>
#include <QString>
#include <optional>

namespace orl {

/// The settings the operator changes one at a time (the window's settings commands, tests, the command line).
/// Each function checks its value, stores it (settings file, secret store or per-user store) and updates
/// settings(). An empty value stores nothing: a stored setting is never cleared by an empty answer.
namespace settingsEditor {

/// Settings that are one text each.
enum class Text { DataSource, StoreNo, ItemNo, PosId, CompNo, FloorId, CashPayType };
/// Stores one text setting (DataSource, CompNo, FloorID and CashPayType are kept upper case in settings()).
/// False when `value` is empty (nothing stored).
bool setText(Text which, const QString& value);

/// "資料檢查間隔(秒)": the leading number of `text` (0 when there is none) as MinCheckTime. Returns the seconds
/// the service now waits between cycles; nullopt when `text` is empty (nothing stored).
std::optional<int> setCheckInterval(const QString& text);

enum class DirResult { Stored, Empty, Missing };
/// BackupDir as a folder; a folder that does not exist is not stored.
DirResult setBackupDir(const QString& dir);
/// BackupDir as the mall host's server name (modes whose BackupDir names a host). False when empty.
bool setMallHost(const QString& host);

/// WorkMode for the next start (the running program keeps its mode). A mode whose BackupDir names the mall host
/// also stores `host` as BackupDir and "(LOCAL)" as DataSource. False when nothing was stored.
bool setWorkMode(const QString& code, const QString& host = QString());

/// OPDate.
bool setOpDate(const QDate& day);

/// "FTP設定": host, user, password and folder, each trimmed. An empty password keeps the stored one (it is never
/// shown, so it cannot be typed again). False when a value could not be stored.
bool setFtp(const QString& host, const QString& user, const QString& typedPassword, const QString& sendDir);

/// Check boxes of the settings tabs.
enum class Option { HideForm, AddPosIdTmall, PassiveMode, UseStoreVip, NotSendFile, PosMenuSync };
/// Stores an option at once. Failures to store are ignored: the box keeps what the operator sees.
void setOption(Option which, bool on);

} // namespace settingsEditor
} // namespace orl
