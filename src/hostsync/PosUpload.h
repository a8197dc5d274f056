#pragma once
// Work mode POS: the mall host runs a copy of the POS database, which every cycle, the day close and the re-send
// keep up to date check by check.
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <optional>

namespace orl {

/// Copies the selected checks of the POS (ctx.pos) into the host (ctx.upload), each check with its order headers,
/// order items and invoices, replacing the host's rows of that check in one transaction.
/// With `day`: every check of that business day. Without: the billed checks of the current POS business day and
/// the billed open ones, changed between the last check time and this cycle's check time (all of them when the
/// last check time is empty). Every row is written with the check's OPDate, or the current POS business day for an
/// open check. A check that cannot be copied is reported and the others still go; the result is then Failed, so
/// the cycle keeps its last check time and the next cycle copies the window again.
ExportResult SendDataByPOS(const RunContext& ctx, std::optional<QDate> day);

} // namespace orl
