#pragma once
// Work mode POS: the POS's master data (menus, tables, codes, parameters) brought into line with the mall host's
// copy through the transfer file "DDMenu_SC.TXT", and the host's menu-rights tables kept as text files.
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// The section tables of the transfer file, in file order.
QStringList menuSectionTables();

/// Writes the transfer file `path` from the host connection: per table with rows, the section line
/// "TABLECSV_" + table, the column line and one line per row as SaveRST2CSV writes them (Big5, CR LF). A character
/// Big5 cannot hold is written as "&#" + its code point + ";" (and a "&#" of the text itself as "&#38;#"), so that
/// LoadMenu gets back every name while Big5 readers see the same bytes as before for all other text. The file
/// appears under its name only when complete. False (reported under "fdRQ3_GenDDMenu") on a failure.
bool GenDDMenu(const QString& path, Connection& host);

/// Loads a transfer file into `target`: each section empties its table and inserts the section's rows, inside one
/// transaction, with every value bound. Only the known section tables and plain column names are taken. A line
/// that cannot be read leaves its section as it was and ends the load: false, with the line number in `error`
/// (reported under "LoadMenu" when `error` is null). Sections before it stay loaded.
bool LoadMenu(const QString& path, Connection& target, QString* error = nullptr);

/// Saves the menu-rights tables of the host database reached by `connectionString` as folder + table + ".TXT".
/// The password columns (JX_USER.UserPwd, JX_APSYS.DBPWD) are written empty: nothing reads them back.
/// True when all tables were read.
bool DailyJXMenuBackup(const QString& folder, const QString& connectionString);

/// "更新Menu": the host's master data into the POS (keeping the POS's business day and store id), then the
/// menu-rights backup. Messages go to the log grid under "更新Menu". Delivered when the POS was loaded.
ExportResult cmdUpdatePOSmenu(const RunContext& ctx, std::optional<QDate> day);

} // namespace orl
