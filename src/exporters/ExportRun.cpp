/*
 * Shared steps of an export run. Each step either answers true or goes through fail, which logs
 * under the run's label in its FailureReport mode. fail also marks the run's outputs as not
 * delivered and lets the derived run close its files through cleanUp. Queries use the context's
 * POS connection.
 */
#include "exporters/ExportRun.h"

#include "core/Clock.h"
#include "io/OutputFile.h"
#include "posdb/Connection.h"
#include "posdb/PosDb.h"

namespace orl {

ExportRun::ExportRun(const RunContext& ctx, QString label, FailureReport report)
    : m_ctx(ctx), m_conn(ctx.pos), m_label(std::move(label)), m_report(report)
{
}

ExportRun::~ExportRun() = default;

// A second failure keeps the first DiscardingOutputs rather than making a new one.
RunFailed ExportRun::fail(const QString& message)
{
    reportFailure(m_label, m_report, message);
    // From here on the run's files are not delivered, whether it closes them while it tidies up or leaves them
    // to their destructors: half a day must not reach the mall.
    if (!m_discarding)
        m_discarding = std::make_unique<DiscardingOutputs>();
    cleanUp();
    return {};
}

bool ExportRun::connected()
{
    return (m_conn && m_conn->isOpen()) || fail(QStringLiteral("資料庫未連線"));
}

// rs is replaced even on failure, so it is null whenever false is returned.
bool ExportRun::query(const QString& sql, std::unique_ptr<Recordset>& rs)
{
    rs = m_conn->query(sql);
    return rs || fail(m_conn->lastError());
}

bool ExportRun::streamRows(const QString& sql, const std::function<void(const Recordset&)>& row)
{
    auto rs = m_conn->queryStreamed(sql);
    if (!rs)
        return fail(m_conn->lastError());
    while (rs->next())
        row(*rs);
    // next() can stop early on a failed fetch, so the stream's error decides the result.
    return rs->error().isEmpty() || fail(rs->error());
}

bool ExportRun::checkWrite(bool written, const OutputFile& file)
{
    return written || fail(QStringLiteral("無法寫入檔案: ") + file.path() + QStringLiteral(" ") + file.errorString());
}

bool ExportRun::requireSettings(std::initializer_list<std::pair<QString, QString>> valueAndMessage)
{
    for (const auto& [value, message] : valueAndMessage) {
        if (value.trimmed().isEmpty())
            return fail(message);
    }
    return true;
}

QString ExportRun::QuotDate(const QVariant& value) const
{
    // Without a connection, the default Dialect is used.
    return orl::QuotDate(value, m_conn ? m_conn->dialect() : Dialect());
}

QString ExportRun::QuotDate(const QVariant& value, const Dialect& dialect)
{
    return orl::QuotDate(value, dialect);
}

} // namespace orl
