/*
 * Amounts are held as a whole count of fixed-point units (m_units), and each operation whose
 * intermediate could exceed 64 bits works in the 128-bit Wide before being narrowed back. divide()
 * is the single rounding point: the rounding methods, the net-of-tax helpers, ratio(),
 * mulDivTruncate() and operator* divide a wide product by a power-of-ten step and, where needed,
 * multiply back so the result keeps its scale. parse() turns decimal or exponent text into units
 * with half-away rounding, and fixed() and plain() write units back as text, right to left into a
 * stack buffer, through fixedInto().
 */
#include "core/Money.h"

#include <cstring>

#include <limits>

namespace orl {
namespace {

using Wide = __int128;

using Rule = Money::Rounding;

// pow10(3) is 1000; an n of zero or less gives 1.
constexpr qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

qint64 step(int decimals)
{
    // Clamps decimals to 0..kDecimals, so step(kDecimals) is 1 and each place fewer multiplies the
    // step by 10.
    const int d = decimals < 0 ? 0 : (decimals > Money::kDecimals ? Money::kDecimals : decimals);
    return pow10(Money::kDecimals - d);
}

/// n ÷ d to a whole quotient by `rule`.
Wide divide(Wide n, Wide d, Rule rule)
{
    // Moving the sign into n keeps d positive, which the comparisons with twice below rely on.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // The remainder takes n's sign: n = -7, d = 2 gives q = -3, r = -1; Truncate keeps -3, Floor
    // gives -4, HalfAway gives -4, HalfUpward gives -3 (ties go up), and HalfEven gives -4 because
    // -3 is odd.
    Wide q = n / d; // towards zero
    const Wide r = n % d;
    if (r == 0)
        return q;
    const bool negative = n < 0;
    switch (rule) {
    case Rule::Truncate:
        return q;
    case Rule::Floor:
        return negative ? q - 1 : q;
    case Rule::HalfAway:
    case Rule::HalfUpward:
    case Rule::HalfEven: {
        const Wide twice = 2 * (r < 0 ? -r : r);
        bool away = twice > d;
        if (twice == d)
            away = rule == Rule::HalfAway || (rule == Rule::HalfUpward ? !negative : (q % 2) != 0);
        return away ? (negative ? q - 1 : q + 1) : q;
    }
    }
    return q;
}

Money roundUnits(qint64 units, int decimals, Rule rule)
{
    const qint64 s = step(decimals);
    // E.g. 12345 units with step 100 under HalfAway: 123 remainder 45, twice 45 is under 100, so
    // 12300 units.
    return Money::fromUnits(static_cast<qint64>(divide(units, s, rule) * s));
}

/// The value ÷ 1.05 = units × 100 ÷ 105, rounded to whole by `rule`.
Money netOfTax(qint64 units, Rule rule)
{
    // The extra kScale in the divisor makes the quotient a count of whole amounts, and whole ×
    // kScale restores units; 100 whole gives 95.238…, so 95 under all three rules.
    const Wide whole = divide(static_cast<Wide>(units) * 100, static_cast<Wide>(105) * Money::kScale, rule);
    return Money::fromUnits(static_cast<qint64>(whole * Money::kScale));
}

} // namespace

Money Money::parse(QStringView text, bool* ok)
{
    // ok stays false on every early return and is set true only at the end.
    if (ok)
        *ok = false;
    // Surrounding whitespace is allowed, but any character left after the number makes the parse
    // fail.
    QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    Wide intPart = 0;
    Wide frac = 0;        // first five fraction digits
    int fracDigits = 0;
    bool digits = false;
    for (; i < t.size() && t[i].isDigit(); ++i) {
        intPart = intPart * 10 + (t[i].unicode() - u'0');
        digits = true;
        // Caps the integer part so the later scaling stays inside Wide.
        if (intPart > Wide(1) << 100)
            return {};
    }
    if (i < t.size() && t[i] == u'.') {
        for (++i; i < t.size() && t[i].isDigit(); ++i) {
            digits = true;
            if (fracDigits < 5) {
                frac = frac * 10 + (t[i].unicode() - u'0');
                ++fracDigits;
            }
        }
    }
    // ".5" and "5." parse, but "." alone or "e5" fail because no digit was seen.
    if (!digits)
        return {};
    int exponent = 0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
            expNegative = t[i] == u'-';
            ++i;
        }
        bool expDigits = false;
        for (; i < t.size() && t[i].isDigit(); ++i) {
            exponent = exponent * 10 + (t[i].unicode() - u'0');
            expDigits = true;
            // Exponents beyond 40 in either direction make the parse fail.
            if (exponent > 40)
                return {};
        }
        if (!expDigits)
            return {};
        if (expNegative)
            exponent = -exponent;
    }
    if (i != t.size())
        return {};
    // value = (intPart.frac) × 10^exponent, held as a count of 10^-(5 + shift) units, then rounded to 10^-4.
    while (fracDigits < 5) {
        frac *= 10;
        ++fracDigits;
    }
    // For "1.23456e1": scaled is 123456, one exponent step makes 1234560, and dividing by 10 gives
    // 123456 units, rest 0. For "0.00005": scaled is 5, units 0 rest 5, and 2 × 5 ≥ 10 rounds up
    // to 1 unit.
    Wide scaled = intPart * 100000 + frac; // 10^-5 units
    Wide divisor = 10;                     // to 10^-4 units
    if (exponent > 0) {
        for (int e = 0; e < exponent; ++e) {
            if (scaled > (Wide(1) << 110))
                return {};
            scaled *= 10;
        }
    } else {
        // A negative exponent grows only the divisor, up to the cap.
        for (int e = 0; e < -exponent && divisor < (Wide(1) << 100); ++e)
            divisor *= 10;
    }
    Wide units = scaled / divisor;
    const Wide rest = scaled % divisor;
    // Half away from zero (the sign is applied after); digits past the fifth cannot reach the next half.
    if (2 * rest >= divisor)
        ++units;
    // The magnitude must fit qint64 before the sign is applied.
    if (units > Wide(std::numeric_limits<qint64>::max()))
        return {};
    if (ok)
        *ok = true;
    return fromUnits(static_cast<qint64>(negative ? -units : units));
}

Money Money::fromVariant(const QVariant& value)
{
    // Null or invalid variants give a default Money.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return whole(value.toLongLong());
    case QMetaType::Double:
        // Read through text with 15 significant digits, so a double such as 0.1 parses as "0.1"
        // rather than its binary expansion; a float uses 7.
        return parse(QString::number(value.toDouble(), 'g', 15));
    case QMetaType::Float:
        return parse(QString::number(static_cast<double>(value.toFloat()), 'g', 7));
    case QMetaType::QString:
        return parse(value.toString());
    case QMetaType::QByteArray:
        // The bytes are taken as Latin-1 text.
        return parse(QString::fromLatin1(value.toByteArray()));
    default:
        // Unlisted types other than Money give a default Money; a failed parse gives whatever
        // parse() returns.
        if (value.typeId() == qMetaTypeId<Money>())
            return value.value<Money>();
        return {};
    }
}

Money Money::roundHalfEven(int decimals) const
{
    return roundUnits(m_units, decimals, Rule::HalfEven);
}

Money Money::roundHalfUp(int decimals) const
{
    return roundUnits(m_units, decimals, Rule::HalfAway);
}

Money Money::floor(int decimals) const
{
    return roundUnits(m_units, decimals, Rule::Floor);
}

Money Money::truncate(int decimals) const
{
    return roundUnits(m_units, decimals, Rule::Truncate);
}

Money Money::netOfTaxHalfEven() const
{
    return netOfTax(m_units, Rule::HalfEven);
}

Money Money::netOfTaxHalfUp() const
{
    return netOfTax(m_units, Rule::HalfUpward);
}

Money Money::netOfTaxFloor() const
{
    return netOfTax(m_units, Rule::Floor);
}

Money Money::mulDivTruncate(qint64 num, qint64 den, int decimals) const
{
    const qint64 s = step(decimals);
    // Computes units × num ÷ den as a count of steps, truncated towards zero, then back to units.
    const Wide q = divide(static_cast<Wide>(m_units) * num, static_cast<Wide>(den) * s, Rule::Truncate);
    return fromUnits(static_cast<qint64>(q * s));
}

Money Money::ratio(Money a, Money b, Money c, Rounding rule, int decimals)
{
    // A zero divisor gives a default Money instead of dividing.
    if (c.m_units == 0)
        return {};
    const qint64 s = step(decimals);
    // a.units × b.units ÷ c.units leaves one scale factor, so the quotient in steps times s is
    // again in units.
    const Wide q = divide(static_cast<Wide>(a.m_units) * b.m_units, static_cast<Wide>(c.m_units) * s, rule);
    return fromUnits(static_cast<qint64>(q * s));
}

Money operator*(Money a, Money b)
{
    const Wide p = static_cast<Wide>(a.m_units) * b.m_units;
    // The product of two unit counts carries the scale twice; one kScale is divided out, ties
    // going away from zero.
    return Money::fromUnits(static_cast<qint64>(divide(p, Money::kScale, Rule::HalfAway)));
}

namespace {

/// `units` (of `scale` a whole) with exactly `d` places, the last `dropped` power of ten of them left out, written
/// from the right up to `end` (32 bytes are enough); the first character written.
char* fixedInto(qint64 units, int d, qint64 scale, qint64 dropped, char* end)
{
    // Negating in unsigned arithmetic also covers the most negative qint64.
    const quint64 magnitude = units < 0 ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    char* p = end;
    if (d > 0) {
        // E.g. units -12345, d 2, scale 1000, dropped 10: frac is 345 / 10 = 34 and whole is 12,
        // giving "-12.34".
        quint64 frac = (magnitude % static_cast<quint64>(scale)) / static_cast<quint64>(dropped);
        for (int i = 0; i < d; ++i) {
            *--p = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        *--p = '.';
    }
    quint64 whole = magnitude / static_cast<quint64>(scale);
    // A do-while, so a zero whole part still writes "0".
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (units < 0)
        *--p = '-';
    return p;
}

} // namespace

QString Money::fixed(int decimals) const
{
    const int d = decimals < 0 ? 0 : (decimals > kDecimals ? kDecimals : decimals);
    // Rounding to d places first leaves the dropped digits zero, so fixedInto's cut loses nothing.
    const qint64 units = roundUnits(m_units, d, Rule::HalfAway).m_units;
    // Written from the right into one buffer: amounts are formatted on every line of every file.
    char buf[32];
    char* end = buf + sizeof buf;
    const char* p = fixedInto(units, d, kScale, pow10(kDecimals - d), end);
    return QString::fromLatin1(p, end - p);
}

int Money::plainChars(char* buf) const
{
    char tmp[32];
    char* end = tmp + sizeof tmp;
    // All kDecimals places are written, then trailing zeros are cut: e.g. "12.50" becomes "12.5"
    // and "3.00" becomes "3".
    const char* p = fixedInto(m_units, kDecimals, kScale, 1, end);
    // No trailing zeros, no lone point.
    const char* last = end;
    if (std::memchr(p, '.', static_cast<size_t>(end - p))) {
        while (last[-1] == '0')
            --last;
        if (last[-1] == '.')
            --last;
    }
    // buf gets no terminating zero; the returned count is its length, and buf must have room for
    // up to 32 bytes.
    const int n = static_cast<int>(last - p);
    std::memcpy(buf, p, static_cast<size_t>(n));
    return n;
}

QString Money::plain() const
{
    char buf[32];
    return QString::fromLatin1(buf, plainChars(buf));
}

} // namespace orl
