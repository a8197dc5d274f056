/*
 * Keeps export functions and settings checks in two name-keyed tables, each a function-local
 * static built on first use; names are upper-cased on both insert and lookup, so "SendDataByTMALL"
 * and "SENDDATABYTMALL" reach the same entry.
 */
#include "exporters/ExporterRegistry.h"

#include <QHash>

namespace orl {
namespace {
QHash<QString, ExportFn>& table()
{
    static QHash<QString, ExportFn> t;
    return t;
}
} // namespace

void registerExporter(const QString& name, ExportFn fn)
{
    // A second registration under the same name, in any letter case, replaces the first.
    table().insert(name.toUpper(), std::move(fn));
}

ExportFn findExporter(const QString& name)
{
    // An unknown name yields a default-constructed, empty std::function, which callers must test
    // before calling.
    return table().value(name.toUpper());
}

namespace {
QHash<QString, SettingsCheckFn>& checks()
{
    static QHash<QString, SettingsCheckFn> t;
    return t;
}
} // namespace

void registerSettingsCheck(const QString& name, SettingsCheckFn fn)
{
    checks().insert(name.toUpper(), std::move(fn));
}

SettingsCheckFn findSettingsCheck(const QString& name)
{
    return checks().value(name.toUpper());
}

} // namespace orl
