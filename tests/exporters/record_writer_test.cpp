// Record builders the mall exporters share.
#include "exporters/RecordWriter.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

namespace orl {
namespace {

using namespace money_literals;

TEST(DelimitedLineTest, NumbersInPlainDecimalForm)
{
    DelimitedLine line;
    line.add("350.00"_money).add("12.5"_money).add("-20"_money).add(-Money()).add("0.1"_money + "0.2"_money);
    line.add(qint64(7)).add(QString()).add(3);
    EXPECT_EQ(line.text(), QStringLiteral("350,12.5,-20,0,0.3,7,,3"));

    DelimitedLine tsv(QLatin1Char('\t'));
    tsv.add(QStringLiteral("台北")).add("1.0"_money);
    EXPECT_EQ(tsv.text(), QStringLiteral("台北\t1"));
}

// POS text with a line break, a tab or the separator (a VIP number typed with a comma) never splits a record.
TEST(DelimitedLineTest, BreaksAndSeparatorsInTextBecomeBlanks)
{
    DelimitedLine csv;
    csv.add(QStringLiteral("V1,23")).add(QStringLiteral("a\r\nb")).add(QStringLiteral("x\ty")).add(QStringLiteral("end"));
    EXPECT_EQ(csv.text(), QStringLiteral("V1 23,a  b,x y,end"));

    DelimitedLine tsv(QLatin1Char('\t'));
    tsv.add(QStringLiteral("1,5")).add(QStringLiteral("a\tb\nc"));
    EXPECT_EQ(tsv.text(), QStringLiteral("1,5\ta b c"));
}

// A field that the format follows with ".00" always reads as the amount: a fraction brings its own two decimals.
TEST(AmountDotZeroTest, FractionsKeepTheirDecimalsInTheWholeWidth)
{
    const struct {
        const char* amount;
        int width;
        const char* field;
    } cases[] = {
        {"202.50", 10, "    202.50"},  {"202.5", 10, "    202.50"}, {"350", 10, "       350.00"},
        {"350.00", 10, "       350.00"}, {"-3", 10, "        -3.00"}, {"-0.5", 10, "        -0.50"},
        {"0", 11, "0.00"}, {"0.1", 4, "   0.10"},       {"1000000000", 10, "1000000000.00"},
    };
    for (const auto& c : cases) {
        const QByteArray f = amountDotZero(Money::parse(QString::fromLatin1(c.amount)), c.width);
        EXPECT_EQ(f, QByteArray(c.field).rightJustified(c.width + 3, ' ')) << c.amount;
        EXPECT_EQ(f.size(), c.width + 3) << c.amount;
    }
}

TEST(FixedRecordTest, FieldsMeasuredInBig5Bytes)
{
    FixedRecord r;
    r.left(QStringLiteral("台北"), 6).right(123, 5).zeros(-5, 4).left(QVariant(), 2).zeros(QVariant(), 3);
    r.raw(QByteArrayLiteral("|")).left(QStringLiteral("台北"), 3);
    const QByteArray expected = toBig5(QStringLiteral("台北")) + QByteArrayLiteral("    123") +
                                QByteArrayLiteral("00-5") + QByteArrayLiteral("  000|") +
                                toBig5(QStringLiteral("台")) + QByteArrayLiteral(" ");
    EXPECT_EQ(r.bytes(), expected);
    EXPECT_EQ(r.size(), 6 + 5 + 4 + 2 + 3 + 1 + 3);
    EXPECT_TRUE(isValidBig5(r.bytes())); // a character cut in half leaves no stray lead byte
}

// Amounts written straight from their digits and pieces copied into the record give the bytes their text does.
TEST(FixedRecordTest, AmountsAndPiecesLikeTheirText)
{
    const Money amounts[] = {Money(), "-0.5"_money, "12.3456"_money, "1234567.89"_money, "-20"_money};
    for (const FieldEncoding encoding : {FieldEncoding::Big5, FieldEncoding::Utf8}) {
        for (const FieldAlign align : {FieldAlign::Left, FieldAlign::Right, FieldAlign::Zeros}) {
            for (const Money& m : amounts) {
                for (const int width : {0, 3, 7, 12}) {
                    SCOPED_TRACE(m.plain().toStdString() + " width " + std::to_string(width));
                    FixedRecord direct(encoding);
                    FixedRecord viaText(encoding);
                    direct.put("<").plain(m, width, align).raw(QByteArrayLiteral(">"));
                    viaText.raw(QByteArrayLiteral("<")).text(m.plain(), width, align).put(">");
                    EXPECT_EQ(direct.bytes(), viaText.bytes());
                }
            }
        }
    }
}

} // namespace
} // namespace orl
