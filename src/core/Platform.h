#pragma once
#include <QString>

namespace orl {

/// Name of the user the program runs as (the login name; empty when the system does not say).
QString loginUserName();
/// This computer's name (NetBIOS name on Windows, host name elsewhere).
QString computerName();
/// Folder of per-user configuration files: ${XDG_CONFIG_HOME:-~/.config} (%APPDATA% on Windows).
QString userConfigDir();
/// Makes the C library keep the system's time zone once read. Without it every local time (log rows, the POS's
/// time columns) makes it look at the zone file again: one file-system call each, thousands in a day's export.
/// A change of the system's zone then takes effect at the next start. Call before any thread starts.
void pinLocalTimeZone();

} // namespace orl
