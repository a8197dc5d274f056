#include "exporters/ExporterRegistry.h"

namespace orl {

// Each mall mode adds its registration function here.
void registerAllExporters()
{
}

} // namespace orl
