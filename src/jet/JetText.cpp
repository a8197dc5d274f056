// Text and value conversions of the Jet engine.
#include "jet/JetInternal.h"

#include <cmath>
#include <cstdio>

namespace orl::jet {

// Decodes UTF-8 to UTF-16 by hand. The lead byte decides how many continuation bytes follow (0 to
// 3). A byte that cannot lead becomes U+FFFD and uses up only itself. Code points from 0x10000 up
// become a surrogate pair: U+1F600 gives 0xF600 after subtracting 0x10000, which splits into
// 0xD83D and 0xDE00.
std::u16string utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so the reserve is always enough.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t c = uint8_t(s[i]);
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, extra = 3;
        } else {
            c = 0xFFFD;
        }
        ++i;
        for (int k = 0; k < extra; ++k) {
            // A sequence cut short by the end of input or by a byte that is not 10xxxxxx becomes
            // U+FFFD. The loop stops at that byte without using it up, so it starts the next
            // character.
            if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (uint8_t(s[i]) & 0x3F);
            ++i;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

// Encodes UTF-16 back to UTF-8. A high surrogate followed by a low one joins into one code point.
// Any other surrogate unit becomes U+FFFD, which then takes three bytes.
std::string utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // High surrogate 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written as four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Decodes a stored text field. With the FF FE prefix, the bytes start in one-byte mode, where each
// byte is a character from U+0001 to U+00FF. Each zero byte toggles between that mode and two-byte
// little-endian units. For example, FF FE 41 00 3A 04 gives 'A' and then U+043A. Without the
// prefix, the whole field is UTF-16LE.
std::string decodeText(const uint8_t* p, size_t n)
{
    std::u16string u;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool compressed = true;
        size_t i = 2;
        while (i < n) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                u.push_back(char16_t(p[i]));
                ++i;
            } else {
                // A single byte left at the end of a two-byte run cannot form a unit and is
                // dropped.
                if (i + 1 >= n)
                    break;
                u.push_back(char16_t(p[i] | (p[i + 1] << 8)));
                i += 2;
            }
        }
    } else {
        // When the length is odd, the last byte is ignored.
        for (size_t i = 0; i + 1 < n; i += 2)
            u.push_back(char16_t(p[i] | (p[i + 1] << 8)));
    }
    return utf16ToUtf8(u);
}

// Reverses decodeText. When compression is asked for and every unit lies between 1 and 0xFF, it
// writes the prefix and then one byte per character, so no zero toggle is ever needed. Otherwise
// it writes plain UTF-16LE with no prefix.
std::string encodeText(std::string_view utf8, bool compress)
{
    std::u16string u = utf8ToUtf16(utf8);
    // Empty text never gets the two-byte prefix, so it encodes to zero bytes either way.
    bool oneByte = compress && !u.empty();
    for (char16_t c : u)
        if (c == 0 || c > 0xFF)
            oneByte = false;
    std::string out;
    if (oneByte) {
        out.reserve(u.size() + 2);
        out.push_back(char(0xFF));
        out.push_back(char(0xFE));
        for (char16_t c : u)
            out.push_back(char(c));
        return out;
    }
    out.reserve(u.size() * 2);
    for (char16_t c : u) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// Lowercases ASCII letters only. Bytes of multibyte UTF-8 characters pass unchanged. coerceValue
// uses it to match yes/no words.
std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// Compares ASCII case-insensitively, byte by byte. Strings of different lengths are never equal.
// Table lookups by name rely on it.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and back.
static int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so the leap day falls at the end of a year. Checked for 1970-01-01:
    // y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division, so negative years fall into the era before rather than being rounded toward
    // zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Reverses daysFromCivil. The 719468 shift moves day 0 to a March-based year 0, and the era and
// year-of-era arithmetic then mirrors the steps above.
static void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

// The day number of 1899-12-30, which is day 0 of OLE dates. It is computed once at static
// initialisation.
static const int64_t kOleEpoch = daysFromCivil(1899, 12, 30);

// Turns a civil date and time into an OLE serial: whole days since the epoch plus the time of day
// as a fraction. One day after the epoch at 12:00 gives 1 + 0.5 = 1.5. One day before the epoch at
// 06:00 gives -1 - 0.25 = -1.25.
double toOleDate(int year, int month, int day, int hour, int minute, double second)
{
    const int64_t days = daysFromCivil(year, unsigned(month), unsigned(day)) - kOleEpoch;
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the whole part counts backwards while the time of day still counts forwards.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

// Reverses toOleDate. Values that are not finite or lie beyond 3e6 days read as the epoch at
// midnight. Example: -1.25 gives whole part -1 and fraction 0.25, which is 21600 seconds, so 06:00
// one day before the epoch.
void fromOleDate(double v, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    if (!std::isfinite(v) || std::fabs(v) > 3.0e6)
        v = 0;
    double whole = std::trunc(v);
    double frac = std::fabs(v - whole);
    int64_t secs = std::llround(frac * 86400.0);
    // Rounding to whole seconds can reach 86400. That carry moves the whole part one step away
    // from zero and resets the time to 00:00.
    if (secs >= 86400) {
        secs -= 86400;
        whole += v >= 0 ? 1 : -1;
    }
    civilFromDays(int64_t(whole) + kOleEpoch, year, month, day);
    hour = int(secs / 3600);
    minute = int(secs / 60 % 60);
    second = int(secs % 60);
}

static std::string formatDouble(double d)
{
    char buf[64];
    for (int prec = 6; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    return buf;
}

// Text form of each kind. Null gives an empty string, Bool gives "1" or "0", Currency gives four
// fixed decimals, DateTime gives "YYYY-MM-DD hh:mm:ss", and Binary gives uppercase hex of its
// bytes.
std::string Value::toString() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Bool:
        return b ? "1" : "0";
    case Kind::Int:
        return std::to_string(i);
    case Kind::Double:
        return formatDouble(d);
    case Kind::Currency: {
        const bool neg = i < 0;
        // Negates through uint64_t, so the most negative int64 also gets a magnitude. i = -12345
        // prints as "-1.2345".
        const uint64_t a = neg ? uint64_t(0) - uint64_t(i) : uint64_t(i);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", (unsigned long long)(a / 10000),
                      (unsigned long long)(a % 10000));
        return buf;
    }
    case Kind::Decimal:
    case Kind::Text:
    case Kind::Guid:
        return text;
    case Kind::DateTime: {
        int y, mo, da, h, mi, s;
        fromOleDate(d, y, mo, da, h, mi, s);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, s);
        return buf;
    }
    case Kind::Binary: {
        static const char* hex = "0123456789ABCDEF";
        std::string r;
        for (unsigned char c : text) {
            r.push_back(hex[c >> 4]);
            r.push_back(hex[c & 15]);
        }
        return r;
    }
    }
    return {};
}

// Numeric view of a value. Currency is scaled down by 10000, and Decimal and Text go through
// strtod, so non-numeric text gives 0. Null, Guid and Binary give 0.
double Value::toDouble() const
{
    switch (kind) {
    case Kind::Bool:
        return b ? 1 : 0;
    case Kind::Int:
        return double(i);
    case Kind::Currency:
        return double(i) / 10000.0;
    case Kind::Double:
    case Kind::DateTime:
        return d;
    case Kind::Decimal:
    case Kind::Text:
        return std::strtod(text.c_str(), nullptr);
    default:
        return 0;
    }
}

// Display names of the column types, for messages. A value outside the enum gives "Unknown".
std::string typeName(ColType t)
{
    switch (t) {
    case ColType::Bool: return "Boolean";
    case ColType::Byte: return "Byte";
    case ColType::Int: return "Integer";
    case ColType::Long: return "Long Integer";
    case ColType::Money: return "Currency";
    case ColType::Float: return "Single";
    case ColType::Double: return "Double";
    case ColType::DateTime: return "DateTime";
    case ColType::Binary: return "Binary";
    case ColType::Text: return "Text";
    case ColType::Ole: return "OLE";
    case ColType::Memo: return "Memo";
    case ColType::Guid: return "Replication ID";
    case ColType::Numeric: return "Numeric";
    }
    return "Unknown";
}

} // namespace orl::jet
