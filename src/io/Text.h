#pragma once
#include "core/Money.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace orl {

/// The text form of a field value: "" for NULL, numbers and amounts (Money) in plain decimal (no exponent,
/// no thousands separators).
QString plainText(const QVariant& value);

/// The encoding of the file a fixed-width field goes into.
enum class FieldEncoding { Big5, Utf8 };
enum class FieldAlign {
    Left,  ///< value, then blanks
    Right, ///< blanks, then value
    Zeros, ///< "0" characters, then value (−5 in width 4 gives "00-5")
};

/// One fixed-width field as the bytes of the file's encoding; the only place fields are padded and cut.
/// The width is in layout bytes of the Big5 code page the mall formats are measured in: ASCII counts 1, every
/// other character 2. In a Big5 file that is its byte count (a character Big5 cannot hold is written "?", 1 byte);
/// in a UTF-8 file every character keeps its own text and its UTF-8 bytes follow unchanged, so the field is longer
/// in bytes than its width when it holds Chinese. A longer value keeps its first `width` layout bytes, cut at a
/// character boundary; a double-width character that does not fit in the last byte becomes a blank, so the field
/// keeps its width and the file stays valid. NULL gives blanks (zeros for Zeros); width <= 0 gives nothing.
QByteArray fixedField(const QVariant& value, int width, FieldAlign align, FieldEncoding encoding);
/// The same for a value already in its plain text form (what plainText gives), without the variant.
QByteArray fixedText(QString text, int width, FieldAlign align, FieldEncoding encoding);
/// fixedField and fixedText appended to `out` (a record being built), without a field of their own.
void appendFixedField(QByteArray& out, const QVariant& value, int width, FieldAlign align, FieldEncoding encoding);
void appendFixedText(QByteArray& out, const QString& text, int width, FieldAlign align, FieldEncoding encoding);
/// The same for ASCII text (a number's digits), which reads alike in every encoding.
void appendFixedAscii(QByteArray& out, const char* text, qsizetype size, int width, FieldAlign align);

// The same field for Big5 files, as Unicode text.

/// Value left-aligned, blanks after it.
QString PadRightBytes(const QVariant& value, int width);
/// Value right-aligned, blanks before it.
QString PadLeftBytes(const QVariant& value, int width);
/// Value right-aligned after leading "0" (−5 in width 4 gives "00-5").
QString ZeroPadBytes(const QVariant& value, int width);

/// Amounts in their plain decimal form.
inline QString PadRightBytes(Money value, int width)
{
    return PadRightBytes(QVariant::fromValue(value), width);
}
inline QString PadLeftBytes(Money value, int width)
{
    return PadLeftBytes(QVariant::fromValue(value), width);
}
inline QString ZeroPadBytes(Money value, int width)
{
    return ZeroPadBytes(QVariant::fromValue(value), width);
}

/// The same fields as Big5 bytes.
QByteArray padRightBig5(const QVariant& value, int width);
QByteArray padLeftBig5(const QVariant& value, int width);
QByteArray zeroPadBig5(const QVariant& value, int width);

/// The UTF-8 encoding of `text`, without byte-order mark and without a terminating zero.
QByteArray EncodeToBytes(const QString& text);

/// False when `part` could leave the folder it is joined to: it holds "/", "\", ".." or a NUL.
/// Exporters check settings that become parts of file names with it.
bool isSafeFileNamePart(const QString& part);

} // namespace orl
