#pragma once
#include "posdb/Connection.h"

#include <QString>
#include <memory>

namespace orl {

/// Opens an Access (.MDB) file with the program's own Access engine. nullptr on failure, with the reason in
/// `error` when given. Defined by the Access engine's connection.
std::unique_ptr<Connection> openMdb(const QString& path, QString* error);

} // namespace orl
