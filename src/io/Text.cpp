#include "io/Text.h"

#include "core/Money.h"
#include "core/TextCodec.h"

#include <QDate>
#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orl {
namespace {

QString plainDouble(double d)
{
    if (!std::isfinite(d))
        return QString::number(d);
    // 15 significant digits, as the POS shows amounts; written out without an exponent.
    QString s = QString::number(d, 'g', 15);
    if (!s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('E')))
        return s;
    const int exp = static_cast<int>(std::floor(std::log10(std::fabs(d))));
    const int decimals = exp >= 14 ? 0 : 14 - exp;
    s = QString::number(d, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

bool isBig5Lead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

/// The first `width` bytes of `bytes`; a lead byte whose trail byte was cut off becomes a blank.
QByteArray cutBig5(const QByteArray& bytes, int width)
{
    QByteArray out = bytes.left(width);
    int i = 0;
    while (i < width) {
        if (isBig5Lead(static_cast<unsigned char>(out[i]))) {
            if (i + 1 >= width) {
                out[i] = ' ';
                break;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

/// The UTF-8 bytes of the first `width` layout bytes of `text` (ASCII 1, any other character 2) written to `out`
/// (room for 2 × `width` bytes: no character takes more than two bytes per layout byte); `used` gets the layout
/// width taken, and a double-width character that does not fit in the last byte becomes a blank. Returns the
/// number of bytes written.
int cutUtf8(QStringView text, int width, int& used, char* out)
{
    int at = 0;
    used = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        const int w = u < 0x80 ? 1 : 2;
        if (used + w > width) {
            if (used < width) {
                out[at++] = ' ';
                ++used;
            }
            break;
        }
        used += w;
        if (u < 0x80) {
            out[at++] = char(u);
        } else if (u < 0x800) {
            out[at++] = char(0xC0 | (u >> 6));
            out[at++] = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            out[at++] = char(0xE0 | (u >> 12));
            out[at++] = char(0x80 | ((u >> 6) & 0x3F));
            out[at++] = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // A character beyond the basic plane: one character of the layout, four bytes.
            const char32_t c = QChar::surrogateToUcs4(u, text.at(++i).unicode());
            out[at++] = char(0xF0 | (c >> 18));
            out[at++] = char(0x80 | ((c >> 12) & 0x3F));
            out[at++] = char(0x80 | ((c >> 6) & 0x3F));
            out[at++] = char(0x80 | (c & 0x3F));
        } else {
            // A stray half of a pair stands for U+FFFD.
            out[at++] = char(0xEF);
            out[at++] = char(0xBF);
            out[at++] = char(0xBD);
        }
    }
    return at;
}

/// `bytes` (of layout width `used`) padded with `fill` to `width` on the side `align` asks for, made in one go.
QByteArray padded(const char* bytes, qsizetype size, int used, int width, FieldAlign align, char fill)
{
    const qsizetype pad = width - used;
    QByteArray out(size + pad, Qt::Uninitialized);
    char* d = out.data();
    if (align == FieldAlign::Left) {
        std::memcpy(d, bytes, static_cast<size_t>(size));
        std::memset(d + size, fill, static_cast<size_t>(pad));
    } else {
        std::memset(d, fill, static_cast<size_t>(pad));
        std::memcpy(d + pad, bytes, static_cast<size_t>(size));
    }
    return out;
}

} // namespace

QString plainText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
        return plainDouble(value.toDouble());
    case QMetaType::Float:
        return plainDouble(static_cast<double>(value.toFloat()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case QMetaType::QByteArray:
        return fromBig5(value.toByteArray());
    default:
        if (value.typeId() == qMetaTypeId<Money>())
            return value.value<Money>().plain();
        return value.toString();
    }
}

QByteArray fixedField(const QVariant& value, int width, FieldAlign align, FieldEncoding encoding)
{
    QByteArray out;
    appendFixedField(out, value, width, align, encoding);
    return out;
}

QByteArray fixedText(QString text, int width, FieldAlign align, FieldEncoding encoding)
{
    if (width <= 0)
        return {};
    const char fill = align == FieldAlign::Zeros ? '0' : ' ';
    // A line break inside POS text (a remark typed with Enter) would tear the record in two: the field is one line.
    // Looked for first: most fields have no line break, and changing the text would copy it.
    if (text.contains(u'\r') || text.contains(u'\n')) {
        for (QChar& c : text) {
            if (c == u'\r' || c == u'\n')
                c = u' ';
        }
    }
    if (encoding == FieldEncoding::Big5) {
        const QByteArray bytes = toBig5(text);
        if (bytes.size() >= width)
            return cutBig5(bytes, width);
        return padded(bytes.constData(), bytes.size(), static_cast<int>(bytes.size()), width, align, fill);
    }
    QVarLengthArray<char, 512> buffer(2 * qsizetype(width));
    int used = 0;
    const int size = cutUtf8(text, width, used, buffer.data());
    return padded(buffer.constData(), size, used, width, align, fill);
}

namespace {

/// Adds a field of `width` bytes to `out` with its padding for `take` bytes of text in place; where the text goes.
char* appendPadding(QByteArray& out, qsizetype take, int width, FieldAlign align)
{
    const char fill = align == FieldAlign::Zeros ? '0' : ' ';
    const qsizetype pad = width - take;
    const qsizetype at = out.size();
    out.resize(at + width);
    char* d = out.data() + at;
    if (align == FieldAlign::Left) {
        std::memset(d + take, fill, static_cast<size_t>(pad));
        return d;
    }
    std::memset(d, fill, static_cast<size_t>(pad));
    return d + pad;
}

} // namespace

void appendFixedText(QByteArray& out, const QString& text, int width, FieldAlign align, FieldEncoding encoding)
{
    if (width <= 0)
        return;
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i].unicode() >= 0x80) {
            out += fixedText(text, width, align, encoding);
            return;
        }
    }
    // ASCII: the same bytes in both encodings, one layout byte a character, so it goes straight into the record.
    const qsizetype take = std::min<qsizetype>(n, width);
    char* d = appendPadding(out, take, width, align);
    for (qsizetype i = 0; i < take; ++i) {
        const char c = static_cast<char>(p[i].unicode());
        *d++ = c == '\r' || c == '\n' ? ' ' : c;
    }
}

void appendFixedAscii(QByteArray& out, const char* text, qsizetype size, int width, FieldAlign align)
{
    if (width <= 0)
        return;
    const qsizetype take = std::min<qsizetype>(size, width);
    std::memcpy(appendPadding(out, take, width, align), text, static_cast<size_t>(take));
}

void appendFixedField(QByteArray& out, const QVariant& value, int width, FieldAlign align, FieldEncoding encoding)
{
    if (width <= 0)
        return;
    if (value.isNull() || !value.isValid()) {
        out.append(width, align == FieldAlign::Zeros ? '0' : ' ');
        return;
    }
    appendFixedText(out, plainText(value), width, align, encoding);
}

QByteArray padRightBig5(const QVariant& value, int width)
{
    return fixedField(value, width, FieldAlign::Left, FieldEncoding::Big5);
}

QByteArray padLeftBig5(const QVariant& value, int width)
{
    return fixedField(value, width, FieldAlign::Right, FieldEncoding::Big5);
}

QByteArray zeroPadBig5(const QVariant& value, int width)
{
    return fixedField(value, width, FieldAlign::Zeros, FieldEncoding::Big5);
}

QString PadRightBytes(const QVariant& value, int width)
{
    return fromBig5(padRightBig5(value, width));
}

QString PadLeftBytes(const QVariant& value, int width)
{
    return fromBig5(padLeftBig5(value, width));
}

QString ZeroPadBytes(const QVariant& value, int width)
{
    return fromBig5(zeroPadBig5(value, width));
}

QByteArray EncodeToBytes(const QString& text)
{
    return text.toUtf8();
}

bool isSafeFileNamePart(const QString& part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) &&
           !part.contains(QStringLiteral("..")) && !part.contains(QChar(u'\0'));
}

} // namespace orl
