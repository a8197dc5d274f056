#pragma once
// The base of an export run: what every mall exporter repeats around its own layouts and statements.
#include "core/Clock.h"
#include "exporters/ExportGuard.h"
#include "exporters/RunContext.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace orl {

class DiscardingOutputs;
class OutputFile;
class Recordset;
struct Dialect;

/// What a failed step answers: false to the run's steps, ExportResult::Failed to its entry point.
struct RunFailed {
    constexpr operator bool() const { return false; }
    constexpr operator ExportResult() const { return ExportResult::Failed; }
};

/// One run of an exporter on its context (which must carry a clock). Failures are reported under the procedure's
/// label (the error log, with an alert or silently) and turn the run's steps false; the entry point turns the
/// outcome into an ExportResult.
class ExportRun {
public:
    virtual ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

protected:
    ExportRun(const RunContext& ctx, QString label, FailureReport report = FailureReport::Alert);

    /// Reports `message` under the label, lets the run tidy up (cleanUp) and answers false (Failed).
    RunFailed fail(const QString& message);
    /// Called once a failure was reported: close the run's files.
    virtual void cleanUp() {}

    /// False, after "資料庫未連線" was reported, when the run's POS connection is missing or closed.
    bool connected();
    /// Runs `sql` on the POS connection. False, after the database's refusal was reported, when it failed.
    bool query(const QString& sql, std::unique_ptr<Recordset>& rs);
    /// Streams the rows of `sql` into `row`, one at a time, so that a large result never sits in memory whole;
    /// nothing else may run on the connection meanwhile. False, after the failure was reported, when the query
    /// or the fetch of a row failed.
    bool streamRows(const QString& sql, const std::function<void(const Recordset&)>& row);
    /// `written` (the result of a write to `file`), or false after "無法寫入檔案: " + path and the file's error.
    bool checkWrite(bool written, const OutputFile& file);
    /// Settings the run cannot do without, each with the message that reports it missing: the first one that
    /// holds only blanks fails the run with its message.
    bool requireSettings(std::initializer_list<std::pair<QString, QString>> valueAndMessage);

    // The run's own settings, POS values and clock. They carry the names of the process-wide ones on purpose:
    // inside a run these are the ones that count, and the exporters' code reads the same as before.
    const Settings& settings() const { return m_ctx.settings; }
    const PosParams& posParams() const { return m_ctx.posParams; }
    Clock& clock() const { return *m_ctx.clock; }

    /// A date literal in the dialect of the run's connection.
    QString QuotDate(const QVariant& value) const;
    /// A date literal in the given dialect.
    static QString QuotDate(const QVariant& value, const Dialect& dialect);
    const RunContext& m_ctx;
    Connection* m_conn;
    const QString m_label;
    const FailureReport m_report;

private:
    /// Set by fail(); lives until the run's own files are gone (members of the derived run die first).
    std::unique_ptr<DiscardingOutputs> m_discarding;
};

/// `body` (returning ExportResult) with its exceptions caught: one that escapes is reported under `label` and
/// the run counts as failed.
template <class F>
ExportResult guardRun(const QString& label, FailureReport report, F&& body)
{
    ExportResult result = ExportResult::Failed;
    const bool ok = guardExport(label, report, [&] {
        result = std::forward<F>(body)();
        return true;
    });
    return ok ? result : ExportResult::Failed;
}

/// guardRun for an exporter that needs to be given the business day: without a valid one, "營業日不是日期" is
/// reported under `label` and the run fails. `body` takes the day.
template <class F>
ExportResult guardDayRun(const QString& label, FailureReport report, const std::optional<QDate>& day, F&& body)
{
    return guardRun(label, report, [&] {
        if (!day || !day->isValid()) {
            reportFailure(label, report, QStringLiteral("營業日不是日期"));
            return ExportResult::Failed;
        }
        return std::forward<F>(body)(*day);
    });
}

/// The result of a run whose steps answer true or false.
inline ExportResult deliveredIf(bool ok)
{
    return ok ? ExportResult::Delivered : ExportResult::Failed;
}

} // namespace orl
