// Exact amounts: sums, remainders, tax splits and printing never pass through binary floating point.
#include "core/Money.h"

#include <gtest/gtest.h>

namespace orl {
namespace {

using namespace money_literals;

// Decimal amounts that binary floating point cannot hold exactly, such as 0.1 and 0.2, must add
// and subtract to exact results and print exactly.
TEST(MoneyTest, AwkwardValuesStayExact)
{
    EXPECT_EQ("0.1"_money + "0.2"_money, "0.3"_money);
    EXPECT_EQ(("0.1"_money + "0.2"_money).plain(), QStringLiteral("0.3"));
    EXPECT_TRUE(("128.30"_money - "64.00"_money - "64.30"_money).isZero());
    EXPECT_EQ("128.30"_money - "64.00"_money - "64.30"_money, 0);
    EXPECT_EQ(("6.3"_money).plain(), QStringLiteral("6.3"));
    // Exponent input is accepted and printed as a plain integer.
    EXPECT_EQ(("1e9"_money).plain(), QStringLiteral("1000000000"));
    EXPECT_EQ(("1000000000.05"_money * 3).plain(), QStringLiteral("3000000000.15"));
    EXPECT_EQ(("-120"_money).plain(), QStringLiteral("-120"));
    // Negating zero prints "0".
    EXPECT_EQ((-"0.00"_money).plain(), QStringLiteral("0")); // never "-0"
    EXPECT_LT("-120"_money, 0);
    EXPECT_GT("99.5"_money, 99);
    EXPECT_EQ("2.5"_money * "4"_money, 10);
}

TEST(MoneyTest, ParsesDatabaseText)
{
    const struct {
        const char* text;
        bool ok;
        const char* plain;
    } cases[] = {
        {"128.30", true, "128.3"}, {" -5 ", true, "-5"},       {".50", true, "0.5"},     {"-.5", true, "-0.5"},
        {"+7", true, "7"},         {"1e3", true, "1000"},      {"1.5E-2", true, "0.015"}, {"0.00005", true, "0.0001"},
        {"0.00004", true, "0"},    {"12.34567", true, "12.3457"}, {"", false, "0"},      {"abc", false, "0"},
        {"1.2.3", false, "0"},     {"$5", false, "0"},         {"-", false, "0"},
    };
    for (const auto& c : cases) {
        // ok starts with the wrong value, so the test shows that parse sets it in both directions.
        bool ok = !c.ok;
        const Money m = Money::parse(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(m.plain(), QLatin1String(c.plain)) << c.text;
    }
    EXPECT_EQ(Money::fromVariant(QVariant(QStringLiteral("99.50"))), "99.5"_money);
    EXPECT_EQ(Money::fromVariant(QVariant(qlonglong(42))), 42);
    // 0.1 + 0.2 as a double is not exactly 0.3. Read at 15 digits it becomes exactly 0.3.
    EXPECT_EQ(Money::fromVariant(QVariant(0.1 + 0.2)), "0.3"_money); // a float column: its 15 digits
    EXPECT_EQ(Money::fromVariant(QVariant()), 0);
    EXPECT_EQ(Money::fromVariant(QVariant::fromValue("-1.25"_money)), "-1.25"_money);
}

TEST(MoneyTest, PrintsWithFixedDecimals)
{
    const struct {
        const char* value;
        int decimals;
        const char* text;
    } cases[] = {
        {"99.5", 2, "99.50"}, {"-120", 2, "-120.00"}, {"0.005", 2, "0.01"}, {"-0.005", 2, "-0.01"},
        {"2.5", 0, "3"},      {"6.3", 1, "6.3"},      {"1e9", 2, "1000000000.00"}, {"0", 2, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::parse(QString::fromLatin1(c.value)).fixed(c.decimals), QLatin1String(c.text)) << c.value;
}

TEST(MoneyTest, NamedRoundingRules)
{
    const struct {
        const char* value;
        const char* halfEven;
        const char* halfUp;
        const char* floor;
        const char* truncate;
    } cases[] = {
        {"2.5", "2", "3", "2", "2"},     {"3.5", "4", "4", "3", "3"},     {"-2.5", "-2", "-3", "-3", "-2"},
        {"99.5", "100", "100", "99", "99"}, {"-120", "-120", "-120", "-120", "-120"}, {"0.49", "0", "0", "0", "0"},
    };
    for (const auto& c : cases) {
        const Money m = Money::parse(QString::fromLatin1(c.value));
        EXPECT_EQ(m.roundHalfEven().plain(), QLatin1String(c.halfEven)) << c.value;
        EXPECT_EQ(m.roundHalfUp().plain(), QLatin1String(c.halfUp)) << c.value;
        EXPECT_EQ(m.floor().plain(), QLatin1String(c.floor)) << c.value;
        EXPECT_EQ(m.truncate().plain(), QLatin1String(c.truncate)) << c.value;
    }
}

// The net amount is the amount divided by 1.05. For example 2.625 / 1.05 = 2.5, so half-even gives
// 2, half-up gives 3 and floor gives 2, and 128.30 / 1.05 = 122.19, which gives 122.
TEST(MoneyTest, TaxSplitsAtOnePointZeroFive)
{
    const struct {
        const char* amount;
        const char* halfEven;
        const char* halfUp;
        const char* floor;
    } cases[] = {
        {"105", "100", "100", "100"},    {"100", "95", "95", "95"},       {"2.625", "2", "3", "2"},
        {"7.875", "8", "8", "7"},        {"-2.625", "-2", "-2", "-3"},    {"-1", "-1", "-1", "-1"},
        {"1000000000", "952380952", "952380952", "952380952"}, {"128.30", "122", "122", "122"},
    };
    for (const auto& c : cases) {
        const Money m = Money::parse(QString::fromLatin1(c.amount));
        EXPECT_EQ(m.netOfTaxHalfEven().plain(), QLatin1String(c.halfEven)) << c.amount;
        EXPECT_EQ(m.netOfTaxHalfUp().plain(), QLatin1String(c.halfUp)) << c.amount;
        EXPECT_EQ(m.netOfTaxFloor().plain(), QLatin1String(c.floor)) << c.amount;
    }
    // 100 * 30 / 90 = 33.33, which rounds to 33.
    EXPECT_EQ(Money::ratio("100"_money, "30"_money, "90"_money, Money::Rounding::HalfUpward), 33);
    // A zero third amount gives 0 instead of a division by zero.
    EXPECT_EQ(Money::ratio("1"_money, "1"_money, Money(), Money::Rounding::HalfUpward), 0);
}

} // namespace
} // namespace orl
