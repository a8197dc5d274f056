#pragma once
#include <QString>

namespace orl {

/// Makes the network folder `path` reachable for an exporter that writes to a mall's share. On Windows the share
/// is mapped as drive S: with "net use" and the share's login (`user`, `password`; the password never
/// reaches a log); elsewhere the system must have mounted it. True when `path` is a reachable
/// folder afterwards.
bool connectNetShare(const QString& path, const QString& user, const QString& password);

} // namespace orl
