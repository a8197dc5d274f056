#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orl {

/// One fixed-width record built field by field. Widths are Big5 bytes, so records line up however many Chinese
/// characters they hold. The record is kept as Big5 bytes; write it with a Big5 output file's writeBytes.
class FixedRecord {
public:
    /// Value left-aligned in `width` bytes, blanks after it (Ln).
    FixedRecord& left(const QVariant& value, int width);
    /// Value right-aligned in `width` bytes, blanks before it (Rn).
    FixedRecord& right(const QVariant& value, int width);
    /// Value right-aligned in `width` bytes after leading zeros (Zn).
    FixedRecord& zeros(const QVariant& value, int width);
    /// Bytes taken as they are (separators, literal markers).
    FixedRecord& raw(const QByteArray& bytes);

    const QByteArray& bytes() const { return m_bytes; }
    int size() const { return static_cast<int>(m_bytes.size()); }
    void clear() { m_bytes.clear(); }

private:
    QByteArray m_bytes;
};

/// One separated line (CSV, TSV) without quoting: the mall formats forbid the separator inside fields.
class DelimitedLine {
public:
    explicit DelimitedLine(QChar separator = QLatin1Char(','));

    DelimitedLine& add(const QString& field);
    /// Plain decimal: no padding, no thousands separator, no trailing zeros, "-" when negative (350, 12.5, -20).
    DelimitedLine& add(double number);
    DelimitedLine& add(qint64 number);
    DelimitedLine& add(int number) { return add(static_cast<qint64>(number)); }
    DelimitedLine& add(const char*) = delete; // literals go through QStringLiteral

    /// The fields joined by the separator.
    QString text() const;
    void clear() { m_fields.clear(); }

private:
    QChar m_separator;
    QStringList m_fields;
};

} // namespace orl
