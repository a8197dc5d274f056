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

namespace orl {

// Each mall mode adds its registration function here.
void registerAllExporters()
{
    registerExporter(QStringLiteral("SendDataByDFE"), [](std::optional<QDate> day) { return SendDataByDFE(day); });
    registerExporter(QStringLiteral("SendDataBySHHYI"),
                     [](std::optional<QDate> day) { return day && SendDataBySHHYI(*day); });
    registerExporter(QStringLiteral("SendDataByOD"), [](std::optional<QDate> day) { return day && SendDataByOD(*day); });
    registerExporter(QStringLiteral("SendDataByDaNing"),
                     [](std::optional<QDate> day) { return day && SendDataByDaNing(*day); });
    registerExporter(QStringLiteral("SendDataByRiroDazov"),
                     [](std::optional<QDate> day) { return day && SendDataByRiroDazov(*day); });
    registerExporter(QStringLiteral("SendDataByRiroDazovDaily"),
                     [](std::optional<QDate> day) { return SendDataByRiroDazovDaily(day); });
    registerExporter(QStringLiteral("SendDataByEVA"), [](std::optional<QDate> day) { return SendDataByEVA(day); });
    registerExporter(QStringLiteral("SendDataByYST"), [](std::optional<QDate> day) { return SendDataByYST(day); });
    registerExporter(QStringLiteral("SendDataByHuaShan"), [](std::optional<QDate> day) { return SendDataByHuaShan(day); });
    registerExporter(QStringLiteral("SendDataByUNV"), [](std::optional<QDate> day) { return SendDataByUNV(day); });
    registerExporter(QStringLiteral("SendDataByTMALL"), [](std::optional<QDate> day) { return SendDataByTMALL(day); });
    registerExporter(QStringLiteral("SendDataByMNPOS"),
                     [](std::optional<QDate> day) { return day && SendDataByMNPOS(*day); });
    registerExporter(QStringLiteral("SendDatabyHUABO"),
                     [](std::optional<QDate> day) { return day && SendDatabyHUABO(*day); });
    registerExporter(QStringLiteral("SendDataByTHY"),
                     [](std::optional<QDate> day) { return day && SendDataByTHY(*day); });
    registerExporter(QStringLiteral("SendDataByGold_SD"),
                     [](std::optional<QDate> day) { return day && SendDataByGold_SD(*day); });
    registerSettingsCheck(QStringLiteral("CheckODParam"), [](bool ask) { return CheckODParam(ask); });
}

} // namespace orl
