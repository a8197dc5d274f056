#pragma once
#include <QString>

namespace orl::cli {

/// `orlune [--home DIR] status [--days N]`: one line per day and mode from the delivery ledger. Runs beside a
/// running service (it only reads). Exit 0 when every listed closed day was delivered, 1 otherwise, 2 when the
/// folder or the settings cannot be read.
int runStatusCommand(const QString& home, int days);

} // namespace orl::cli
