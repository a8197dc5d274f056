#pragma once
#include "exporters/ExporterRegistry.h"

#include <QDate>
#include <optional>

namespace orl {

/// The context of an export run from the service's state as it stands now: the loaded settings and POS values,
/// the POS connection, the clock, the operator, the program folder and FTP delivery with the FTP settings, and
/// the upload connection (`upload`, else the service's own: the mall host or the upload data file).
/// With a ledger, every delivery attempt of the run is recorded under `ledgerRun`.
RunContext makeRunContext(Connection* upload = nullptr, DeliveryLedger* ledger = nullptr, qint64 ledgerRun = 0);

/// Runs `fn` on a context made now; `fn` must not be empty.
ExportResult runExport(const ExportFn& fn, std::optional<QDate> day, Connection* upload = nullptr,
                       DeliveryLedger* ledger = nullptr, qint64 ledgerRun = 0);

} // namespace orl
