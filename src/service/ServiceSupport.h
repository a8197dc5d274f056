#pragma once
// What the service cycle, the day close and the re-send share.
#include "io/Dates.h"
#include "io/Files.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QString>

namespace orl {

/// A business day as "YYYY/MM/DD"; "" when the text is no valid date (2024/02/30 is none).
QString normalizeDay(const QString& text);
/// Log-grid row for a mode whose exporter is not part of this build.
void reportMissingExporter(const QString& type, const QString& exporterName);
/// Opens the POS connection with `connectionString` and sets its dialect.
bool connectPos(const QString& connectionString);
/// The shared current business day (the POS's OPDATE).
inline QString& sharedBusinessDay() { return posParams().opDate; }
/// Work modes that have a day-close branch.
QStringList dayCloseModes();

} // namespace orl
