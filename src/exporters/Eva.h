#pragma once
#include "core/WorkModes.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// Mode EVA: the day's payment ("PAY"), item-summary ("ORD"), invoice ("INV") and check ("CHK") files in
/// BackupDir, fixed-width Big5 records ended by CR LF, each ending with the check's station. Without a day,
/// appends the checks created (FileDate) between the last check time and this cycle's check time to the files
/// of the POS's current business day; with a day, appends every check of that day (the day close and the
/// re-send set the earlier files aside first). True when the selected checks were written to the end.
ExportResult SendDataByEVA(const RunContext& ctx, std::optional<QDate> day = std::nullopt);

/// The file prefixes in the order the day close rotates them.
inline QStringList evaFilePrefixes()
{
    return workMode(QStringLiteral("EVA")).dayFiles;
}

} // namespace orl
