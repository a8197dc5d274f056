// CSV export and import of Jet tables (UTF-8, header line of column names).
#pragma once
#include "jet/JetDatabase.h"

#include <istream>
#include <ostream>

namespace orl::jet {

/// Writes the table with a header line; text quoted when it holds a comma, quote or line break.
bool exportCsv(Database& db, const Table& t, std::ostream& out, std::string* error);
/// Inserts the rows of a CSV text whose header names columns of the table. An empty unquoted field is NULL.
bool importCsv(Database& db, const std::string& table, const std::string& csv, int64_t* rows, std::string* error);
/// The same, read from a stream record by record (a large file is never held whole).
bool importCsv(Database& db, const std::string& table, std::istream& csv, int64_t* rows, std::string* error);
/// Converts a text to a value of the column's type; false when it does not fit.
bool parseValue(const Column& c, const std::string& text, Value& out, std::string* error);

} // namespace orl::jet
