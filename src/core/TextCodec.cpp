/*
 * Converts between Qt's Unicode strings and Big5 (code page 950) through ICU, and checks raw bytes
 * for valid Big5 or UTF-8. Each thread opens two converters the first time it needs them. The
 * lenient one, used by toBig5 and fromBig5, writes "?" for characters Big5 cannot hold. The strict
 * one, used only by isValidBig5, stops at the first byte it cannot decode. Every fetch resets the
 * converter, so state left by an earlier conversion does not carry into the next one.
 */
#include "core/TextCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <mutex>

namespace orl {
namespace {

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterDeleter>;

// ICU converters are not thread-safe; each thread gets its own pair.
UConverter* big5Converter(bool strict)
{
    // thread_local: each thread owns its converters, and ConverterDeleter closes them when the
    // thread ends.
    thread_local ConverterPtr lenient;
    thread_local ConverterPtr checking;
    ConverterPtr& slot = strict ? checking : lenient;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(ucnv_open("windows-950-2000", &status));
        // On nullptr, callers fall back to Latin-1 conversion or report invalid.
        if (U_FAILURE(status) || !slot)
            return nullptr;
        if (strict) {
            ucnv_setToUCallBack(slot.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        } else {
            ucnv_setSubstChars(slot.get(), "?", 1, &status);
            ucnv_setFromUCallBack(slot.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
        }
    }
    // Clears any partial multibyte state left by the previous call on this thread.
    ucnv_reset(slot.get());
    return slot.get();
}

} // namespace

QByteArray toBig5(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Big5 keeps ASCII as it is: most fields (numbers, codes, dates) need no converter.
    bool ascii = true;
    // Scans for a non-ASCII unit; "A123" stays ASCII and is returned byte for byte through
    // toLatin1.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLatin1();
    UConverter* cnv = big5Converter(false);
    if (!cnv)
        return text.toLatin1();
    // Capacity is two bytes per UTF-16 unit plus 8. "台北" gets a 12-byte buffer, of which 4 bytes
    // are used.
    QByteArray out(text.size() * 2 + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()),
                                      static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return QByteArray(text.size(), '?');
    out.truncate(n);
    return out;
}

QString fromBig5(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    UConverter* cnv = big5Converter(false);
    if (!cnv)
        return QString::fromLatin1(bytes);
    // Capacity is one UTF-16 unit per input byte plus 8.
    QString out(bytes.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                    bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    // A failed conversion returns an empty string rather than partial text.
    if (U_FAILURE(status))
        return {};
    out.truncate(n);
    return out;
}

bool isValidBig5(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    UConverter* cnv = big5Converter(true);
    if (!cnv)
        return false;
    // The decoded text is thrown away; only the status from the strict converter matters.
    std::u16string out(static_cast<size_t>(bytes.size()) + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), bytes.constData(),
                  static_cast<int32_t>(bytes.size()), &status);
    return U_SUCCESS(status);
}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int extra = 0;
        // Classifies the lead byte. C0 and C1 are rejected because they only start overlong
        // two-byte forms, and bytes above F4 are rejected too. "é" (C3 A9) needs one continuation
        // byte.
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        for (int k = 1; k <= extra; ++k) {
            // The bounds test comes before the read, so a sequence cut off at the end returns
            // false instead of reading past the data.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

int big5Width(const QString& text)
{
    // The count of Big5 bytes: "台A" gives 3, two for the Chinese character and one for the ASCII
    // letter.
    return static_cast<int>(toBig5(text).size());
}

} // namespace orl
