#pragma once
#include "exporters/ExporterRegistry.h"

#include <QDate>
#include <optional>

namespace orl {

/// The context of an export run from the service's state as it stands now: the loaded settings and POS values,
/// the POS connection, the clock, the operator, the program folder and FTP delivery with the FTP settings, and
/// the caller's upload data file connection when it has one open.
RunContext makeRunContext(Connection* upload = nullptr);

/// Runs `fn` on a context made now; `fn` must not be empty.
ExportResult runExport(const ExportFn& fn, std::optional<QDate> day, Connection* upload = nullptr);

} // namespace orl
