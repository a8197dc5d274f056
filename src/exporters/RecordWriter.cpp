#include "exporters/RecordWriter.h"

#include "io/Text.h"

#include <algorithm>
#include <cstring>

namespace orl {

FixedRecord& FixedRecord::left(const QVariant& value, int width)
{
    appendFixedField(m_bytes, value, width, FieldAlign::Left, m_encoding);
    return *this;
}

FixedRecord& FixedRecord::right(const QVariant& value, int width)
{
    appendFixedField(m_bytes, value, width, FieldAlign::Right, m_encoding);
    return *this;
}

FixedRecord& FixedRecord::zeros(const QVariant& value, int width)
{
    appendFixedField(m_bytes, value, width, FieldAlign::Zeros, m_encoding);
    return *this;
}

FixedRecord& FixedRecord::text(const QString& text, int width, FieldAlign align)
{
    appendFixedText(m_bytes, text, width, align, m_encoding);
    return *this;
}

FixedRecord& FixedRecord::plain(Money value, int width, FieldAlign align)
{
    // Digits, sign and point are the same bytes and widths in every encoding.
    char digits[32];
    appendFixedAscii(m_bytes, digits, value.plainChars(digits), width, align);
    return *this;
}

FixedRecord& FixedRecord::raw(const QByteArray& bytes)
{
    return put(bytes);
}

FixedRecord& FixedRecord::put(QByteArrayView bytes)
{
    // A record takes a dozen pieces: each is copied into the room reserved for it.
    const qsizetype at = m_bytes.size();
    m_bytes.resize(at + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(m_bytes.data() + at, bytes.data(), static_cast<size_t>(bytes.size()));
    return *this;
}

QByteArray amountDotZero(Money amount, int width)
{
    if (amount.roundHalfUp(2).isWhole())
        return padLeftBig5(amount.roundHalfUp(2).plain(), width) + QByteArrayLiteral(".00");
    return padLeftBig5(amount.fixed(2), width + 3);
}

DelimitedLine::DelimitedLine(QChar separator)
    : m_separator(separator)
{
}

DelimitedLine& DelimitedLine::add(const QString& field)
{
    // A line break, tab or separator inside POS text would split the record: the mall reads one record a line.
    const auto splits = [this](QChar c) { return c == u'\r' || c == u'\n' || c == u'\t' || c == m_separator; };
    if (std::none_of(field.cbegin(), field.cend(), splits)) {
        m_fields.append(field); // shared, not copied
        return *this;
    }
    QString clean = field;
    for (QChar& c : clean) {
        if (splits(c))
            c = u' ';
    }
    m_fields.append(clean);
    return *this;
}

DelimitedLine& DelimitedLine::add(Money amount)
{
    m_fields.append(amount.plain());
    return *this;
}

DelimitedLine& DelimitedLine::add(qint64 number)
{
    m_fields.append(QString::number(number));
    return *this;
}

QString DelimitedLine::text() const
{
    return m_fields.join(m_separator);
}

} // namespace orl
