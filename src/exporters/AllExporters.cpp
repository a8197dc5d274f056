#include "exporters/ExporterRegistry.h"
#include "exporters/Tmall.h"

namespace orl {

// Each mall mode adds its registration function here.
void registerAllExporters()
{
    registerExporter(QStringLiteral("SendDataByTMALL"), [](std::optional<QDate> day) { return SendDataByTMALL(day); });
}

} // namespace orl
