#pragma once
#include <QString>

class QFile;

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
/// The size of `file`, open for appending, right after a write to it, others' lines included: where the write
/// left it when the system says so cheaply, else asked of the file system.
qint64 sizeAfterAppend(QFile& file);

} // namespace orl
