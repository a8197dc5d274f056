#pragma once
// What the service cycle, the day close and the re-send share.
#include "io/Dates.h"
#include "io/Files.h"
#include "posdb/ConnectionStrings.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"

#include <QDate>
#include <QString>
#include <optional>

namespace orl {

class DeliveryLedger;

/// A business day as "YYYY/MM/DD"; "" when the text is no valid date (2024/02/30 is none).
QString normalizeDay(const QString& text);
/// Log-grid row for a mode whose exporter is not part of this build.
void reportMissingExporter(const QString& type, const QString& exporterName);
/// Opens the POS connection with `connectionString` and sets its dialect.
bool connectPos(const QString& connectionString);
/// The shared current business day (the POS's OPDATE).
inline QString& sharedBusinessDay() { return posParams().opDate; }

/// What one run of an exporter came to.
enum class ExportOutcome {
    Delivered,
    EmptyDay, ///< failed because the day holds no data at all (the day close takes that as done)
    Failed,
    Missing,  ///< no exporter of that name in this build (reported in the log grid)
    NotSent,  ///< the files are complete and wait in their folder, but an upload failed (reported in the log grid)
};
/// Runs the exporter registered as `name` for `day` (none: what changed since the last check time). A name this
/// build lacks is reported under the log-grid type `logType`; so is a run that wrote its files but could not
/// send every one of them (NotSent), which an exporter itself counts as done. Every export of the service goes
/// through here; `upload` is the service's open upload data file, when there is one.
ExportOutcome runExporter(const QString& name, std::optional<QDate> day, const QString& logType,
                          Connection* upload = nullptr);
/// The delivery ledger of the program folder ("Orlune.ledger.sqlite" beside the settings), opened at first use
/// and again when the program folder changes. Its failures go to the error log only.
DeliveryLedger& deliveryLedger();
/// Before a day is made again: the files of that day still waiting for delivery from earlier runs are moved
/// into "SUPERSEDED" beside them and never sent, so the mall does not receive two versions of one day.
void supersedeWaitingFiles(DeliveryLedger& ledger, const QString& mode, const QDate& day, qint64 currentRun);

/// Runs the work mode's check of its own settings, when it has one (dialogs when `ask`). True when complete.
bool checkModeSettings(const QString& mode, bool ask);

} // namespace orl
