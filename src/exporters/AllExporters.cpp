/*
 * Registers every exporter and settings check under the operation name that work modes use to find
 * them. Exporters that already take an optional day are registered as they are and decide
 * themselves what a missing day means. Exporters that need a definite day are first wrapped by
 * wholeDay, which turns a missing day into Failed without calling them. GetDataByZEZ, which
 * reports only success or failure, is adapted so that it yields Delivered or Failed.
 */
#include "exporters/ExporterRegistry.h"
#include "exporters/Dfe.h"
#include "exporters/Shhyi.h"
#include "exporters/Od.h"
#include "exporters/DaNing.h"
#include "exporters/Eva.h"
#include "exporters/HuaShan.h"
#include "exporters/RiroDazov.h"
#include "exporters/Tmall.h"
#include "exporters/Unv.h"
#include "exporters/Yst.h"
#include "exporters/Wnpos.h"
#include "exporters/Huabo.h"
#include "exporters/Thy.h"
#include "exporters/GoldSd.h"
#include "exporters/Zez.h"
#include "exporters/ZezCust.h"
#include "hostsync/MenuSync.h"
#include "hostsync/PosUpload.h"
#include "hostsync/CheckTransfer.h"
#include "hostsync/HostBackup.h"

namespace orl {

namespace {

// Exporters that need the business day (day close, re-send): without one the run fails.
ExportFn wholeDay(ExportResult (*run)(const RunContext&, const QDate&))
{
    // The function pointer is captured by value, so the wrapper stays valid for as long as the
    // registry keeps it; with no day, run is never called.
    return [run](const RunContext& ctx, std::optional<QDate> day) {
        return day ? run(ctx, *day) : ExportResult::Failed;
    };
}

} // namespace

// Each mall mode adds its registration function here.
void registerAllExporters()
{
    // Registered directly, since its signature already takes std::optional<QDate>; a cycle can
    // call it without a business day.
    registerExporter(QStringLiteral("SendDataByDFE"), SendDataByDFE);
    registerExporter(QStringLiteral("SendDataBySHHYI"), wholeDay(SendDataBySHHYI));
    registerExporter(QStringLiteral("SendDataByOD"), wholeDay(SendDataByOD));
    registerExporter(QStringLiteral("SendDataByDaNing"), wholeDay(SendDataByDaNing));
    registerExporter(QStringLiteral("SendDataByRiroDazov"), wholeDay(SendDataByRiroDazov));
    registerExporter(QStringLiteral("SendDataByRiroDazovDaily"), SendDataByRiroDazovDaily);
    registerExporter(QStringLiteral("SendDataByEVA"), SendDataByEVA);
    registerExporter(QStringLiteral("SendDataByYST"), SendDataByYST);
    registerExporter(QStringLiteral("SendDataByHuaShan"), SendDataByHuaShan);
    registerExporter(QStringLiteral("SendDataByUNV"), SendDataByUNV);
    registerExporter(QStringLiteral("SendDataByTMALL"), SendDataByTMALL);
    registerExporter(QStringLiteral("SendDataByMNPOS"), wholeDay(SendDataByMNPOS));
    registerExporter(QStringLiteral("SendDatabyHUABO"), wholeDay(SendDatabyHUABO));
    registerExporter(QStringLiteral("SendDataByTHY"), wholeDay(SendDataByTHY));
    registerExporter(QStringLiteral("SendDataByGold_SD"), wholeDay(SendDataByGold_SD));
    registerExporter(QStringLiteral("SendDataByZEZ"), SendDataByZEZ);
    // The day is ignored; this adapter can yield only Delivered or Failed, never EmptyDay.
    registerExporter(QStringLiteral("GetDataByZEZ"), [](const RunContext& ctx, std::optional<QDate>) {
        return GetDataByZEZ(ctx) ? ExportResult::Delivered : ExportResult::Failed;
    });
    registerExporter(QStringLiteral("SendDataByPOS"), SendDataByPOS);
    registerExporter(QStringLiteral("cmdUpdatePOSmenu"), cmdUpdatePOSmenu);
    registerExporter(QStringLiteral("SendDataByCheck"), SendDataByCheck);
    registerExporter(QStringLiteral("SendDataByKORA"), SendDataByKORA);
    // The ask flag is passed through unchanged to CheckODParam.
    registerSettingsCheck(QStringLiteral("CheckODParam"), [](bool ask) { return CheckODParam(ask); });
}

} // namespace orl
