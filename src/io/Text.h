#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace orl {

/// The text form of a field value: "" for NULL, numbers in plain decimal (no exponent, no thousands separators).
QString plainText(const QVariant& value);

// Fixed-width fields measured in bytes of the Big5 form. The result's Big5 form is always exactly `width` bytes
// ("" when width <= 0). A longer value keeps its first `width` bytes; a double-byte character cut in half there
// leaves a blank in place of its lead byte, so the field keeps its width and the file stays valid Big5.
// NULL gives blanks (zeros for ZeroPadBytes).

/// Value left-aligned, blanks after it.
QString PadRightBytes(const QVariant& value, int width);
/// Value right-aligned, blanks before it.
QString PadLeftBytes(const QVariant& value, int width);
/// Value right-aligned after leading "0" (−5 in width 4 gives "00-5").
QString ZeroPadBytes(const QVariant& value, int width);

/// The same fields as Big5 bytes, for record writers that build byte records.
QByteArray padRightBig5(const QVariant& value, int width);
QByteArray padLeftBig5(const QVariant& value, int width);
QByteArray zeroPadBig5(const QVariant& value, int width);

/// The UTF-8 encoding of `text`, without byte-order mark and without a terminating zero.
QByteArray EncodeToBytes(const QString& text);

/// False when `part` could leave the folder it is joined to: it holds "/", "\", ".." or a NUL.
/// Exporters check settings that become parts of file names with it.
bool isSafeFileNamePart(const QString& part);

} // namespace orl
