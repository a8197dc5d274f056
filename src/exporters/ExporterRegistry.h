#pragma once
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace orl {

/// An export operation of a work mode, run on the context its caller hands in: without a day it exports what
/// changed since the last check time (service cycle); with a day it regenerates the whole day (day close,
/// re-send). It reports its own failures and never passes one to its caller.
using ExportFn = std::function<ExportResult(const RunContext& ctx, std::optional<QDate> day)>;

/// Exporters register under their operation name ("SendDataByTMALL", "SendDataByRiroDazovDaily" …);
/// the cycle, the day close and the re-send look them up by that name.
void registerExporter(const QString& name, ExportFn fn);
/// nullptr-equivalent (empty function) when no exporter of that name exists in this build.
ExportFn findExporter(const QString& name);

/// A mode's check of its own settings: reports what is missing (with dialogs when `ask`); true when complete.
using SettingsCheckFn = std::function<bool(bool ask)>;
void registerSettingsCheck(const QString& name, SettingsCheckFn fn);
/// Empty function when no check of that name exists in this build.
SettingsCheckFn findSettingsCheck(const QString& name);

/// Registers every exporter of this build (called once at start-up; safe to call again).
void registerAllExporters();

} // namespace orl
