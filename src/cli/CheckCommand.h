#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl::cli {

/// "check barcodes", "check items" or "check orders FIRST LAST".
struct CheckArgs {
    QString what;
    QDate first;
    QDate last;
};

/// Reads the words after "check"; nullopt, after a message on stderr, when they are no valid check command.
std::optional<CheckArgs> parseCheckArgs(const QStringList& words);

/// Runs the check on the POS database of the loaded settings and prints its rows to stdout, tab-separated under
/// a header line. 0 also when nothing was found; 1 when the database cannot be reached or a query fails.
int runCheckCommand(const CheckArgs& args);

} // namespace orl::cli
