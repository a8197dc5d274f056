#include "exporters/RecordWriter.h"

#include "io/Text.h"

namespace orl {

FixedRecord& FixedRecord::left(const QVariant& value, int width)
{
    m_bytes += padRightBig5(value, width);
    return *this;
}

FixedRecord& FixedRecord::right(const QVariant& value, int width)
{
    m_bytes += padLeftBig5(value, width);
    return *this;
}

FixedRecord& FixedRecord::zeros(const QVariant& value, int width)
{
    m_bytes += zeroPadBig5(value, width);
    return *this;
}

FixedRecord& FixedRecord::raw(const QByteArray& bytes)
{
    m_bytes += bytes;
    return *this;
}

DelimitedLine::DelimitedLine(QChar separator)
    : m_separator(separator)
{
}

DelimitedLine& DelimitedLine::add(const QString& field)
{
    m_fields.append(field);
    return *this;
}

DelimitedLine& DelimitedLine::add(double number)
{
    // A negative zero (from -1 * 0) is written as plain "0".
    m_fields.append(number == 0.0 ? QStringLiteral("0") : plainText(QVariant(number)));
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
