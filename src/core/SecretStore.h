#pragma once
#include <QByteArray>
#include <QString>

namespace orl {

// Passwords (FTP, logins) kept outside the settings file, per program folder, so two installations
// on one computer do not share them. Windows: protected with DPAPI for the current user; elsewhere:
// a credentials file only its owner may read (mode 0600 in a 0700 folder).

/// Stores `value` under `name`; false when the store cannot be written (the old value stays).
bool saveSecret(const QString& name, const QString& value);
/// The stored value, empty when there is none or it cannot be read.
QString loadSecret(const QString& name);
/// True when a value (also an empty one) is stored under `name`.
bool hasSecret(const QString& name);
/// The credentials file: ${XDG_CONFIG_HOME:-~/.config}/Orlune/credentials.ini (%APPDATA%\Orlune on Windows).
QString secretStorePath();

/// Platform protection of a stored value (DPAPI on Windows; the file's mode elsewhere). Empty result = failure.
QByteArray protectSecret(const QByteArray& plain);
/// Reverse of protectSecret; `ok` is false when the value cannot be unprotected (another user's, damaged).
QByteArray unprotectSecret(const QByteArray& stored, bool* ok);

} // namespace orl
