#pragma once
#include <QByteArray>
#include <QString>

namespace orl {

/// Unicode → Big5 (Windows code page 950, ICU "windows-950-2000"); characters Big5 cannot hold become "?".
QByteArray toBig5(const QString& text);
/// Big5 → Unicode. Invalid bytes become U+FFFD.
QString fromBig5(const QByteArray& bytes);
/// True when `bytes` is valid Big5 (every lead byte has its trail byte).
bool isValidBig5(const QByteArray& bytes);
/// True when `bytes` is valid UTF-8.
bool isValidUtf8(const QByteArray& bytes);
/// Byte width of the Big5 form of `text`.
int big5Width(const QString& text);

} // namespace orl
