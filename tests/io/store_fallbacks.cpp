// Temporary: lets test_io link while the settings and per-user store are still being written elsewhere.
// Weak, so the real definitions win as soon as they are linked. Remove once they are in the core.
#include "app/Settings.h"
#include "app/UserStore.h"

namespace orl {

__attribute__((weak)) Settings& settings()
{
    static Settings s;
    return s;
}

__attribute__((weak)) QString GetSetting(const QString&, const QString&, const QString&, const QString& def)
{
    return def;
}

} // namespace orl
