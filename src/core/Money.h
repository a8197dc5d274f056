#pragma once
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <compare>
#include <concepts>

namespace orl {

/// An exact decimal amount: a whole number of ten-thousandths (the finest fraction a POS amount column holds,
/// SQL Server's money has four decimals). Amounts travel from the database text to the file text without binary
/// floating point, so sums and remainders are exact (128.30 − 64.00 − 64.30 is 0, never 1.4e-14).
/// Values up to ±922 billion are exact; products and quotients are computed in 128 bits.
class Money {
public:
    static constexpr qint64 kScale = 10000; ///< units per whole
    static constexpr int kDecimals = 4;

    enum class Rounding {
        HalfEven,   ///< halves to the even neighbour (banker's)
        HalfAway,   ///< halves away from zero
        HalfUpward, ///< Int(x + 0.5): halves towards +∞
        Floor,      ///< towards −∞
        Truncate,   ///< towards zero
    };

    constexpr Money() = default;
    explicit Money(double) = delete; // an amount never passes through binary floating point
    explicit Money(float) = delete;

    /// A whole amount (qty, count or integer column).
    static constexpr Money whole(qint64 n) { return fromUnits(n * kScale); }
    static constexpr Money fromUnits(qint64 units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    /// Parses decimal text: blanks around, a sign, digits with an optional fraction ("128.30", "-5", ".5", "1e3").
    /// Digits past the fourth decimal are rounded half away from zero. `ok` false (and 0) for anything else.
    static Money parse(QStringView text, bool* ok = nullptr);
    /// A database or field value: decimal text, an integer, a Money; a floating-point column's value (the database
    /// holds it in binary already) by its 15 significant digits. NULL or anything else gives 0.
    static Money fromVariant(const QVariant& value);

    constexpr qint64 units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }
    constexpr bool isWhole() const { return m_units % kScale == 0; }
    constexpr int sign() const { return m_units > 0 ? 1 : (m_units < 0 ? -1 : 0); }
    constexpr Money abs() const { return fromUnits(m_units < 0 ? -m_units : m_units); }
    /// The whole part, cut towards zero.
    constexpr qint64 truncated() const { return m_units / kScale; }

    /// Rounding to `decimals` places (0–4), each by its own rule.
    Money roundHalfEven(int decimals = 0) const; ///< halves to the even neighbour (banker's)
    Money roundHalfUp(int decimals = 0) const;   ///< halves away from zero
    Money floor(int decimals = 0) const;         ///< towards −∞
    Money truncate(int decimals = 0) const;      ///< towards zero

    /// The value ÷ 1.05 (the untaxed part of an amount that includes 5 % business tax), computed exactly and
    /// rounded to whole by the named rule.
    Money netOfTaxHalfEven() const; ///< halves to the even neighbour
    Money netOfTaxHalfUp() const;   ///< Int(x + 0.5): halves towards +∞
    Money netOfTaxFloor() const;    ///< Int(x): towards −∞
    /// value × num ÷ den cut towards zero to whole units of 10^-decimals (den > 0).
    Money mulDivTruncate(qint64 num, qint64 den, int decimals = 0) const;
    /// a × b ÷ c rounded to `decimals` places by `rule`; 0 when c is 0.
    static Money ratio(Money a, Money b, Money c, Rounding rule, int decimals = 0);

    /// Plain decimal: no exponent, no thousands separator, no trailing zeros, "-" when negative, never "-0"
    /// (350, 12.5, -20, 0.3).
    QString plain() const;
    /// plain() as ASCII into `buf` (room for 32); the count of characters.
    int plainChars(char* buf) const;
    /// Exactly `decimals` places (0–4), rounded half away from zero ("202.50", "-3.00").
    QString fixed(int decimals) const;

    constexpr Money operator-() const { return fromUnits(-m_units); }
    constexpr Money& operator+=(Money o)
    {
        m_units += o.m_units;
        return *this;
    }
    constexpr Money& operator-=(Money o)
    {
        m_units -= o.m_units;
        return *this;
    }
    friend constexpr Money operator+(Money a, Money b) { return fromUnits(a.m_units + b.m_units); }
    friend constexpr Money operator-(Money a, Money b) { return fromUnits(a.m_units - b.m_units); }
    friend constexpr Money operator*(Money a, qint64 n) { return fromUnits(a.m_units * n); }
    friend constexpr Money operator*(qint64 n, Money a) { return fromUnits(a.m_units * n); }
    /// Product of two amounts (price × quantity), rounded half away from zero to 4 decimals.
    friend Money operator*(Money a, Money b);

    friend constexpr bool operator==(Money a, Money b) = default;
    friend constexpr std::strong_ordering operator<=>(Money a, Money b) = default;
    template <std::integral T>
    friend constexpr bool operator==(Money a, T n)
    {
        return a.m_units == static_cast<qint64>(n) * kScale;
    }
    template <std::integral T>
    friend constexpr std::strong_ordering operator<=>(Money a, T n)
    {
        return a.m_units <=> static_cast<qint64>(n) * kScale;
    }

private:
    qint64 m_units = 0;
};

} // namespace orl

Q_DECLARE_METATYPE(orl::Money)

namespace orl::money_literals {
/// "128.30"_money: an exact amount from its decimal text (tables of cases).
inline orl::Money operator""_money(const char* text, std::size_t size)
{
    return orl::Money::parse(QString::fromLatin1(text, static_cast<qsizetype>(size)));
}
} // namespace orl::money_literals
