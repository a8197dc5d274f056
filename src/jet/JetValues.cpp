// Values checked against the column that is to hold them: numbers read exactly from text, exact types rounded
// the one way Access rounds them (half to even), and anything the column cannot hold refused with its name.
#include "jet/JetInternal.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace orl::jet {

// Parses [spaces][sign]digits[.digits][e[sign]digits][spaces] into a digit string plus scale, the
// number of digits after the point. "-1.50e1" gives digits "150", scale 2, then scale 1 after the
// exponent, which is -15.0. ".5" and "5." are accepted. "1e", "1,5" and "0x10" are refused.
bool parseExactDecimal(std::string_view text, ExactDecimal& out)
{
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    ExactDecimal d;
    // Only one sign is taken. A second sign is not a digit, so it ends the loop and fails the i !=
    // n check.
    if (i < n && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    bool anyDigit = false, point = false;
    // A second '.' also ends the loop, so "1.2.3" is refused at the i != n check.
    for (; i < n && ((text[i] >= '0' && text[i] <= '9') || (text[i] == '.' && !point)); ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        anyDigit = true;
        d.digits.push_back(text[i]);
        if (point)
            ++d.scale;
    }
    if (!anyDigit)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == '-' || text[i] == '+'))
            negExp = text[i++] == '-';
        if (i >= n)
            return false;
        int e = 0;
        // An exponent above 400 is refused. This bounds the zero padding that a large positive
        // exponent causes below.
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if ((e = e * 10 + (text[i] - '0')) > 400)
                return false;
        d.scale += negExp ? e : -e;
    }
    if (i != n)
        return false;
    // Normal form: no leading zeros, scale >= 0.
    while (d.scale < 0) {
        // A negative scale is padded with zeros: "12e2" has digits "12" and scale -2, which
        // becomes "1200" with scale 0.
        d.digits.push_back('0');
        ++d.scale;
    }
    // Zero keeps empty digits and is never negative, so "-0.00" and "0" both come out as digits ""
    // with a sign of false.
    const size_t nz = d.digits.find_first_not_of('0');
    d.digits.erase(0, nz == std::string::npos ? d.digits.size() : nz);
    if (d.digits.empty())
        d.negative = false;
    out = std::move(d);
    return true;
}

// Rounds to `scale` decimals, half to even, and returns a value unchanged if it already has that
// many decimals or fewer. 2.345 at scale 2 keeps "234", drops "5" with nothing after it, and 4 is
// even, so the result is 2.34. 2.355 becomes 2.36, and 2.3451 becomes 2.35.
ExactDecimal roundHalfEven(const ExactDecimal& d, int scale)
{
    if (d.scale <= scale)
        return d;
    const size_t drop = size_t(d.scale - scale);
    ExactDecimal r;
    r.negative = d.negative;
    r.scale = scale;
    std::string keep = drop >= d.digits.size() ? std::string() : d.digits.substr(0, d.digits.size() - drop);
    // When more digits are dropped than exist, the dropped part gets leading zeros. 0.004 (digits
    // "4", scale 3) rounded to scale 0 drops "004", whose first digit is '0', so the result is 0.
    const std::string gone = drop >= d.digits.size() ? std::string(drop - d.digits.size(), '0') + d.digits
                                                     : d.digits.substr(d.digits.size() - drop);
    bool up = false;
    if (gone[0] > '5') {
        up = true;
    } else if (gone[0] == '5') {
        const bool more = gone.find_first_not_of('0', 1) != std::string::npos;
        // With no digits kept, the kept part counts as even zero, so 0.5 at scale 0 rounds down to
        // 0 and 1.5 rounds up to 2.
        const bool odd = !keep.empty() && ((keep.back() - '0') & 1);
        up = more || odd;
    }
    if (up) {
        // The carry runs right to left through nines: "199" becomes "200", and "99" becomes "100"
        // through the inserted '1'.
        int k = int(keep.size()) - 1;
        while (k >= 0 && keep[size_t(k)] == '9')
            keep[size_t(k--)] = '0';
        if (k >= 0)
            keep[size_t(k)]++;
        else
            keep.insert(keep.begin(), '1');
    }
    const size_t nz = keep.find_first_not_of('0');
    keep.erase(0, nz == std::string::npos ? keep.size() : nz);
    r.digits = keep;
    if (r.digits.empty())
        r.negative = false;
    return r;
}

// Adds leading zeros so that a digit always stands before the point. Digits "5" at scale 3 give
// "0.005", and empty digits at scale 0 give "0".
std::string ExactDecimal::toString() const
{
    std::string s = digits;
    if (s.size() <= size_t(scale))
        s.insert(0, size_t(scale) + 1 - s.size(), '0');
    if (scale > 0)
        s.insert(s.size() - size_t(scale), 1, '.');
    return (negative ? "-" : "") + s;
}

namespace {

// Every refusal throws a JetError whose message ends with the column name.
[[noreturn]] void refuse(const Column& c, const std::string& why) { throw JetError(why + " (column " + c.name + ")"); }

// Currency passes scale 4, so its raw count of ten-thousandths reads as the amount: 12345 becomes
// 1.2345.
ExactDecimal fromInteger(int64_t v, int scale = 0)
{
    ExactDecimal d;
    const std::string s = std::to_string(v);
    d.negative = v < 0;
    d.digits = d.negative ? s.substr(1) : s;
    if (d.digits == "0")
        d.digits.clear();
    d.scale = scale;
    return d;
}

// to_chars writes the shortest text that reads back as v, so 0.1 becomes exactly 0.1 rather than
// its long binary expansion. DateTime values take this path as their serial day number.
ExactDecimal fromDouble(const Column& c, double v)
{
    if (!std::isfinite(v))
        refuse(c, "value " + std::string(std::isnan(v) ? "NaN" : "infinity") + " is not a number the column holds");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back as v
    ExactDecimal d;
    parseExactDecimal(std::string_view(buf, size_t(r.ptr - buf)), d);
    return d;
}

/// The value as an exact decimal; refuses texts that are no plain decimal number ("0x10", "inf", "1,5").
ExactDecimal exactOf(const Column& c, const Value& v)
{
    using K = Value::Kind;
    switch (v.kind) {
    case K::Int: return fromInteger(v.i);
    case K::Currency: return fromInteger(v.i, 4);
    // True counts as -1 here, so it turns into -1 in number columns and 1 in Currency as -1.0000.
    case K::Bool: return fromInteger(v.b ? -1 : 0);
    case K::Double:
    case K::DateTime: return fromDouble(c, v.d);
    case K::Text:
    case K::Decimal: {
        ExactDecimal d;
        if (!parseExactDecimal(v.text, d))
            refuse(c, "'" + v.text + "' is not a number");
        return d;
    }
    // Guid and Binary values have no numeric reading, and so does any kind not listed above.
    default: refuse(c, "a " + std::string(v.kind == K::Guid ? "GUID" : "binary value") + " is not a number");
    }
}

/// Whole value of a decimal with scale 0 when it fits in int64.
bool toInt64(const ExactDecimal& d, int64_t& out)
{
    if (d.scale != 0 || d.digits.size() > 19)
        return false;
    uint64_t u = 0;
    for (char ch : d.digits)
        u = u * 10 + uint64_t(ch - '0');
    if (d.digits.size() == 19 && d.digits > "9223372036854775808")
        return false;
    if (!d.negative && u > uint64_t(INT64_MAX))
        return false;
    out = d.negative ? int64_t(0 - u) : int64_t(u);
    return true;
}

// Expects m between 1 and 12 and uses the Gregorian leap rule, so February has 29 days in years
// divisible by 400 and only 28 in other century years.
int daysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// These bounds, as OLE serials, are the range coerceValue accepts for DateTime columns.
constexpr double kFirstDay = -657434.0;            // 100-01-01
constexpr double kLastDay = 2958465.0 + 86399.0 / 86400.0; // 9999-12-31 23:59:59

// Requires 36 characters with dashes at positions 8, 13, 18 and 23 and hex digits everywhere else,
// optionally inside one pair of braces. An opening brace without a closing one is refused.
bool isGuidText(const std::string& s)
{
    size_t i = 0, n = s.size();
    const bool braced = n > 0 && s[0] == '{';
    if (braced) {
        if (s.back() != '}')
            return false;
        i = 1;
        --n;
    }
    if (n - i != 36)
        return false;
    for (size_t k = 0; k < 36; ++k) {
        const char ch = s[i + k];
        const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
        if (dash ? ch != '-' : !std::isxdigit(static_cast<unsigned char>(ch)))
            return false;
    }
    return true;
}

} // namespace

// Accepts year, month and day joined by the same separator twice ('-' or '/'), optionally followed
// by h:m or h:m:s. sscanf returns 5 for a date alone, 7 with hours and minutes, and 8 with
// seconds. Any other count is refused: 6 means an hour without minutes, and 9 means text is left
// after the time.
bool parseDateTimeText(std::string_view text, double& ole)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep1 = 0, sep2 = 0;
    const std::string t(text);
    char tail = 0;
    const int n = std::sscanf(t.c_str(), "%d%c%d%c%d %d:%d:%d %c", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s, &tail);
    if ((n != 5 && n != 7 && n != 8) || (sep1 != '-' && sep1 != '/') || sep2 != sep1)
        return false;
    // The year must lie between 100 and 9999, and the day must exist in its month, so the 29th of
    // February is refused in a year that is not a leap year.
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h < 0 || h > 23 || mi < 0
        || mi > 59 || s < 0 || s > 59)
        return false;
    ole = toOleDate(y, mo, d, h, mi, s);
    return true;
}

// Converts a value to the form the column stores, or throws naming the column. Null passes
// unchanged for every column type, so this function never refuses a Null.
Value coerceValue(const Column& c, const Value& v)
{
    using K = Value::Kind;
    if (v.isNull())
        return v;
    switch (c.type) {
    case ColType::Bool:
        // Text accepts only the listed words, matched case-insensitively, and empty text means
        // false. Other kinds convert through their exact decimal, where any nonzero value is true.
        if (v.kind == K::Text || v.kind == K::Decimal) {
            const std::string l = lower(v.text);
            if (l == "1" || l == "-1" || l == "true" || l == "yes" || l == "y")
                return Value::boolean(true);
            if (l == "0" || l == "false" || l == "no" || l == "n" || l.empty())
                return Value::boolean(false);
            refuse(c, "'" + v.text + "' is not a yes/no value");
        }
        if (v.kind == K::Bool)
            return v;
        return Value::boolean(!exactOf(c, v).digits.empty());
    case ColType::Byte:
    case ColType::Int:
    case ColType::Long: {
        // Int values skip rounding. Every other kind is rounded half to even first, so 2.5 becomes
        // 2 and 3.5 becomes 4. The result must then fit Byte (0 to 255), Int (16-bit) or Long
        // (32-bit).
        int64_t x = 0;
        if (v.kind == K::Int)
            x = v.i;
        else if (!toInt64(roundHalfEven(exactOf(c, v), 0), x))
            refuse(c, "value " + v.toString() + " is out of range");
        const int64_t lo = c.type == ColType::Byte ? 0 : c.type == ColType::Int ? -32768 : INT32_MIN;
        const int64_t hi = c.type == ColType::Byte ? 255 : c.type == ColType::Int ? 32767 : INT32_MAX;
        if (x < lo || x > hi)
            refuse(c, "value " + v.toString() + " is out of range");
        return Value::integer(x);
    }
    case ColType::Money: {
        if (v.kind == K::Currency)
            return v;
        // Rounds to four decimals, pads to exactly four, and reads the digits as a whole number of
        // ten-thousandths. "1.5" gives digits "15" at scale 1, which pads to "15000", the Currency
        // value 1.5000.
        ExactDecimal d = roundHalfEven(exactOf(c, v), 4);
        while (d.scale < 4) {
            // Zero keeps empty digits while only its scale grows, so it ends as the Currency value
            // 0.
            if (!d.digits.empty())
                d.digits.push_back('0');
            ++d.scale;
        }
        d.scale = 0;
        int64_t x = 0;
        if (!toInt64(d, x))
            refuse(c, "value " + v.toString() + " is out of range for Currency");
        return Value::currency(x);
    }
    case ColType::Numeric: {
        // Rounds to the column's scale, then counts the whole digits. In a column of precision 5
        // and scale 2, "123.456" becomes "123.46" with 3 whole digits and fits. "1234.5" has 4
        // whole digits and is refused.
        const ExactDecimal d = roundHalfEven(exactOf(c, v), c.scale);
        // Whole digits beyond precision - scale do not fit.
        const int whole = int(d.digits.size()) - d.scale;
        if (whole > int(c.precision) - int(c.scale))
            refuse(c, "value " + (v.kind == K::Text || v.kind == K::Decimal ? v.text : v.toString())
                          + " has more digits than the column holds (precision " + std::to_string(c.precision)
                          + ", scale " + std::to_string(c.scale) + ")");
        return Value::decimal(d.toString());
    }
    case ColType::Float:
    case ColType::Double: {
        double x = 0;
        // Double and DateTime values pass their number through. Text must first parse as an exact
        // decimal, so "inf" and "0x10" are refused, and strtod then reads its normal form. Int,
        // Currency and Bool go through their exact decimal, so true becomes -1.0.
        if (v.kind == K::Double || v.kind == K::DateTime) {
            x = v.d;
        } else if (v.kind == K::Text || v.kind == K::Decimal) {
            ExactDecimal d;
            if (!parseExactDecimal(v.text, d))
                refuse(c, "'" + v.text + "' is not a number");
            x = std::strtod(d.toString().c_str(), nullptr);
        } else {
            x = exactOf(c, v).digits.empty() ? 0.0 : std::strtod(exactOf(c, v).toString().c_str(), nullptr);
        }
        if (!std::isfinite(x))
            refuse(c, "value " + v.toString() + " is out of range (not a finite number)");
        // Single is range-checked only against FLT_MAX. The value is still kept as a double.
        if (c.type == ColType::Float && std::fabs(x) > double(FLT_MAX))
            refuse(c, "value " + v.toString() + " is out of range for Single");
        return Value::real(x);
    }
    case ColType::DateTime: {
        double x = 0;
        // Text must be a date that parseDateTimeText accepts. Numbers are taken as an OLE serial
        // day number.
        if (v.kind == K::Text) {
            if (!parseDateTimeText(v.text, x))
                refuse(c, "'" + v.text + "' is not a date");
        } else if (v.kind == K::DateTime || v.kind == K::Double) {
            x = v.d;
        } else {
            x = std::strtod(exactOf(c, v).toString().c_str(), nullptr);
        }
        // The small tolerance lets a serial a hair above 9999-12-31 23:59:59 through instead of
        // refusing it.
        if (!std::isfinite(x) || x < kFirstDay || x > kLastDay + 1e-9)
            refuse(c, "value " + v.toString() + " is not a date between the years 100 and 9999");
        return Value::dateTime(x);
    }
    case ColType::Text:
    case ColType::Memo:
        // Any other kind is stored as its toString text, so Currency 15000 becomes "1.5000" and a
        // DateTime becomes its "YYYY-MM-DD hh:mm:ss" form.
        if (v.kind == K::Text)
            return v;
        return Value::str(v.toString());
    case ColType::Binary:
    case ColType::Ole:
        if (v.kind == K::Binary)
            return v;
        // A value of another kind is stored as the bytes of its text field.
        return Value::binary(v.text);
    case ColType::Guid:
        // Checks the text form only. The value itself is returned unchanged.
        if (!isGuidText(v.text))
            refuse(c, "'" + v.text + "' is not a GUID ({xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx})");
        return v;
    }
    return v;
}

} // namespace orl::jet
