/*
 * Builds the context an exporter runs with from the service's state at the moment of the call, and
 * runs an exporter on it. runExport makes a new context for each call, so every run sees the
 * current settings and connections. When a ledger is given, the FTP uploader is wrapped so that
 * the run's delivery attempts are recorded under `ledgerRun`.
 */
#include "service/RunContextFactory.h"

#include "core/Clock.h"
#include "core/Globals.h"
#include "core/Operator.h"
#include "core/Settings.h"
#include "posdb/PosDb.h"
#include "posdb/PosParams.h"
#include "service/Service.h"

namespace orl {

RunContext makeRunContext(Connection* upload, DeliveryLedger* ledger, qint64 ledgerRun)
{
    RunContext ctx;
    ctx.settings = settings();
    ctx.posParams = posParams();
    ctx.pos = posConnection();
    // A null `upload` falls back to the service's own upload connection, which may itself be null.
    ctx.upload = upload ? upload : service().uploadConnection();
    ctx.clock = &clock();
    ctx.op = &op();
    const Settings& s = ctx.settings;
    ctx.uploader = std::make_shared<FtpUploader>(s.ftpHost, s.ftpUser, s.ftpPwd, s.ftpSendDir);
    ctx.folders.program = globals().programDir;
    ctx.folders.backup = s.backupDir;
    ctx.folders.second = s.secondDir;
    ctx.exeName = globals().exeName;
    ctx.ledger = ledger;
    ctx.ledgerRun = ledgerRun;
    // The ledger wrapper takes the plain FTP uploader as its inner uploader; without a ledger, the
    // plain uploader is used directly.
    if (ledger)
        ctx.uploader = std::make_shared<LedgerUploader>(ctx.uploader, ledger, ledgerRun);
    return ctx;
}

ExportResult runExport(const ExportFn& fn, std::optional<QDate> day, Connection* upload, DeliveryLedger* ledger,
                       qint64 ledgerRun)
{
    return fn(makeRunContext(upload, ledger, ledgerRun), day);
}

} // namespace orl
