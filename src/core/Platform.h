#pragma once
#include <QString>

namespace orl {

/// Name of the user the program runs as (the login name; empty when the system does not say).
QString loginUserName();
/// This computer's name (NetBIOS name on Windows, host name elsewhere).
QString computerName();
/// Folder of per-user configuration files: ${XDG_CONFIG_HOME:-~/.config} (%APPDATA% on Windows).
QString userConfigDir();

} // namespace orl
