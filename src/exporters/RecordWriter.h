#pragma once
#include "core/Money.h"
#include "io/Text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orl {

/// One fixed-width record built field by field. Widths are Big5 layout bytes, so records line up however many
/// Chinese characters they hold. The record is kept as bytes of the file's encoding (Big5 unless told); write it
/// with the output file's writeBytes.
class FixedRecord {
public:
    explicit FixedRecord(FieldEncoding encoding = FieldEncoding::Big5)
        : m_encoding(encoding)
    {
        // Room for a whole record of the usual layouts, so the fields do not grow it one by one.
        m_bytes.reserve(256);
    }

    /// Value left-aligned in `width` bytes, blanks after it (Ln).
    FixedRecord& left(const QVariant& value, int width);
    /// Value right-aligned in `width` bytes, blanks before it (Rn).
    FixedRecord& right(const QVariant& value, int width);
    /// Value right-aligned in `width` bytes after leading zeros (Zn).
    FixedRecord& zeros(const QVariant& value, int width);
    /// Text as it is (a string needs no plain form first).
    FixedRecord& left(const QString& value, int width) { return text(value, width, FieldAlign::Left); }
    FixedRecord& right(const QString& value, int width) { return text(value, width, FieldAlign::Right); }
    FixedRecord& zeros(const QString& value, int width) { return text(value, width, FieldAlign::Zeros); }
    /// An amount in its plain decimal form (350, 12.5, -20).
    FixedRecord& left(Money value, int width) { return left(QVariant::fromValue(value), width); }
    FixedRecord& right(Money value, int width) { return right(QVariant::fromValue(value), width); }
    FixedRecord& zeros(Money value, int width) { return zeros(QVariant::fromValue(value), width); }
    /// Text already in its plain form, aligned as `align` asks.
    FixedRecord& text(const QString& text, int width, FieldAlign align);
    /// An amount in its plain form, aligned as `align` asks, written straight from its digits.
    FixedRecord& plain(Money value, int width, FieldAlign align);
    /// Bytes taken as they are (separators, literal markers).
    FixedRecord& raw(const QByteArray& bytes);
    /// The same from a view (not of the record itself): copied into the record's own room, never shared.
    FixedRecord& put(QByteArrayView bytes);

    const QByteArray& bytes() const { return m_bytes; }
    int size() const { return static_cast<int>(m_bytes.size()); }
    void clear() { m_bytes.clear(); }

private:
    FieldEncoding m_encoding;
    QByteArray m_bytes;
};

/// An amount field that the format follows with ".00", `width` + 3 bytes in all (Big5): a whole amount
/// right-aligned in `width`, then ".00" (350 → "       350.00"); an amount with a fraction is written with its
/// own two decimals right-aligned in the whole field ("202.50", never "202.5.00"), so the field always reads as
/// the amount.
QByteArray amountDotZero(Money amount, int width);

/// One separated line (CSV, TSV) without quoting: the mall formats forbid the separator inside fields.
class DelimitedLine {
public:
    explicit DelimitedLine(QChar separator = QLatin1Char(','));

    /// CR, LF, tab and the separator inside the text become blanks, so a record is always one line.
    DelimitedLine& add(const QString& field);
    /// Plain decimal: no padding, no thousands separator, no trailing zeros, "-" when negative (350, 12.5, -20).
    DelimitedLine& add(Money amount);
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
