#pragma once
#include <QString>

namespace orl {

struct Dialect;

/// Rewrites a statement written in SQL Server syntax for the database of `dialect` (only "PG_SQL" is rewritten;
/// other kinds get the text back unchanged). Handled: getDate() → now(), @@IDENTITY → lastval(),
/// isnull( → coalesce(, len( → length(, datepart(hh, x) → extract(hour from x), Convert(type, x[, style]) →
/// cast / to_char, "select [distinct] top N …" → "… limit N", AS 'alias' → AS alias, [name] → name.
/// Text inside string literals, quoted identifiers and comments is never touched.
/// Not handled (the statement's author must write it portably): "+" as text concatenation, TOP inside a
/// sub-query, and functions not listed above.
QString translateSql(const QString& sql, const Dialect& dialect);

/// The same rewrite to PostgreSQL, without a dialect.
QString translateSqlServerToPostgres(const QString& sql);

} // namespace orl
