// Record builders the mall exporters share.
#include "exporters/RecordWriter.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

namespace orl {
namespace {

TEST(DelimitedLineTest, NumbersInPlainDecimalForm)
{
    DelimitedLine line;
    line.add(350.0).add(12.5).add(-20.0).add(-1.0 * 0.0).add(0.1 + 0.2).add(qint64(7)).add(QString()).add(3);
    EXPECT_EQ(line.text(), QStringLiteral("350,12.5,-20,0,0.3,7,,3"));

    DelimitedLine tsv(QLatin1Char('\t'));
    tsv.add(QStringLiteral("台北")).add(1.0);
    EXPECT_EQ(tsv.text(), QStringLiteral("台北\t1"));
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

} // namespace
} // namespace orl
