#pragma once
#include <QString>

namespace orl {

// Per-user application settings of VB-era programs: on Windows the registry under
// HKCU\Software\VB and VBA Program Settings\<app>\<section>; elsewhere
// ${XDG_CONFIG_HOME:-~/.config}/<APP>.ini with the same sections and value names.
// Application and section names are not case-sensitive.

/// Reads a value; `def` when it is missing or the store cannot be read.
QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def = QString());
/// Stores a value; false when the store cannot be written.
bool SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value);

/// This program's application name in the per-user store.
inline QString appTavrine() { return QStringLiteral("TAVRINE"); }
/// The POS programs' application name (terminal id, customer display).
inline QString appRq3() { return QStringLiteral("RQ3"); }

} // namespace orl
