#pragma once
// The insert statements of the host-sync record writers: columns and values side by side, so the two lists
// can never drift apart.
#include "core/Money.h"
#include "posdb/PosDb.h"

#include <QString>
#include <QStringList>

namespace orl {

/// "INSERT INTO table ( c1, c2 … ) VALUES ( v1, v2 …) ". Texts go in as SqlStr literals, numbers in plain decimal
/// form (0 for none), dates as the connection's date literal.
class UploadInsert {
public:
    explicit UploadInsert(QString table) : m_table(std::move(table)) {}

    UploadInsert& text(const char* column, const QString& value) { return add(column, SqlStr(value)); }
    UploadInsert& number(const char* column, Money value) { return add(column, value.plain()); }
    UploadInsert& number(const char* column, qint64 value) { return add(column, QString::number(value)); }
    /// A number column from a POS text value: its numeric value, 0 when it has none.
    UploadInsert& numberText(const char* column, const QString& value)
    {
        bool ok = false;
        const Money m = Money::parse(value.trimmed(), &ok);
        return number(column, ok ? m : Money());
    }
    /// A date column: NULL when `value` is no date.
    UploadInsert& date(const char* column, const QVariant& value, const Dialect& dialect)
    {
        return add(column, QuotDate(value, dialect));
    }
    UploadInsert& now(const char* column, const Dialect& dialect) { return add(column, dialect.now); }
    UploadInsert& null(const char* column) { return add(column, QStringLiteral("NULL")); }

    QString sql() const
    {
        return QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" ( ") + m_columns.join(QStringLiteral(", ")) +
               QStringLiteral(" ) VALUES ( ") + m_values.join(QStringLiteral(", ")) + QStringLiteral(") ");
    }

private:
    UploadInsert& add(const char* column, const QString& literal)
    {
        m_columns << QLatin1String(column);
        m_values << literal;
        return *this;
    }

    QString m_table;
    QStringList m_columns;
    QStringList m_values;
};

} // namespace orl
