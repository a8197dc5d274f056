#pragma once
#include "core/Log.h"

#include <QString>

#include <exception>
#include <utility>

namespace orl {

/// How a caught failure is reported: `Alert` also shows it to the operator (WriteErrLog), `Silent` only records
/// it (WriteErrLogSilent, for runs nobody is watching).
enum class FailureReport { Silent, Alert };

/// Reports `description` under `label` the way `report` asks.
inline void reportFailure(const QString& label, FailureReport report, const QString& description, int code = -1)
{
    if (report == FailureReport::Alert)
        WriteErrLog(label, description, code);
    else
        WriteErrLogSilent(label, description, code);
}

/// Runs `body` (returning bool) and returns its result. Exceptions must not leave an exporter: one that escapes
/// `body` is reported under `label` and the run counts as failed (false).
template <class F>
bool guardExport(const QString& label, FailureReport report, F&& body)
{
    // The run's log lines go into files kept open until it ends.
    const KeepLogOpen keep;
    try {
        return std::forward<F>(body)();
    } catch (const std::exception& e) {
        reportFailure(label, report, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportFailure(label, report, QStringLiteral("unexpected failure"));
    }
    return false;
}

} // namespace orl
