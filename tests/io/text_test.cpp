/*
 * Tests the text helpers used to build fixed-width export records. PadRightBytes, PadLeftBytes and
 * ZeroPadBytes must return text whose Big5 encoding is exactly the field width, and their Big5
 * byte variants must agree with them. plainText must write numbers as plain decimals, and
 * EncodeToBytes must give bare UTF-8. isSafeFileNamePart must reject names that leave a folder.
 * fixedField, fixedText and their append forms must keep either encoding's characters while
 * measuring every width in Big5 layout bytes. Most tests are tables checked in a loop, with
 * SCOPED_TRACE naming the failing case.
 */
#include "io/Text.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orl;

namespace {

struct PadCase {
    const char* name;
    // All three padders share this signature, so one table can drive each of them.
    QString (*pad)(const QVariant&, int);
    QVariant value;
    int width;
    QString expected;
};

} // namespace

TEST(Padding, FieldsAreExactlyTheirWidthInBig5Bytes)
{
    const QString taipei = QStringLiteral("台北");
    const QString tai = QStringLiteral("台");
    // 台北 is four Big5 bytes, two per character. At width 3 the second character cannot be split,
    // so 台 plus one blank is left. Cutting always keeps the first bytes, even for numbers: 1234567
    // at width 4 gives "1234". A width of zero or less gives empty text.
    const PadCase cases[] = {
        {"right: fits, blanks after", PadRightBytes, taipei, 6, taipei + QStringLiteral("  ")},
        {"right: exact width", PadRightBytes, taipei, 4, taipei},
        {"right: cut inside a character leaves a blank", PadRightBytes, taipei, 3, tai + QStringLiteral(" ")},
        {"right: cut after ascii", PadRightBytes, QStringLiteral("AB台"), 3, QStringLiteral("AB ")},
        {"right: cut on a character boundary", PadRightBytes, QStringLiteral("A台北"), 3, QStringLiteral("A台")},
        {"left: number right-aligned", PadLeftBytes, 123, 5, QStringLiteral("  123")},
        {"left: longer value keeps its first bytes", PadLeftBytes, QStringLiteral("ABCDEF"), 4, QStringLiteral("ABCD")},
        {"left: cut inside a character", PadLeftBytes, taipei, 3, tai + QStringLiteral(" ")},
        {"left: chinese fits", PadLeftBytes, taipei, 5, QStringLiteral(" ") + taipei},
        {"zero: first bytes, not the last", ZeroPadBytes, 1234567, 4, QStringLiteral("1234")},
        {"zero: minus sign stays after the zeros", ZeroPadBytes, -5, 4, QStringLiteral("00-5")},
        {"zero: text value", ZeroPadBytes, QStringLiteral("12"), 5, QStringLiteral("00012")},
        {"zero: double in plain decimal", ZeroPadBytes, 12.5, 6, QStringLiteral("0012.5")},
        {"right: NULL gives blanks", PadRightBytes, QVariant(QMetaType(QMetaType::QString)), 3, QStringLiteral("   ")},
        {"left: NULL gives blanks", PadLeftBytes, QVariant(), 2, QStringLiteral("  ")},
        {"zero: NULL gives zeros", ZeroPadBytes, QVariant(QMetaType(QMetaType::Int)), 3, QStringLiteral("000")},
        {"right: width 0", PadRightBytes, taipei, 0, QString()},
        {"left: negative width", PadLeftBytes, 5, -1, QString()},
        {"zero: width 0 of NULL", ZeroPadBytes, QVariant(), 0, QString()},
        {"right: empty text", PadRightBytes, QString(), 2, QStringLiteral("  ")},
        {"right: character outside Big5 becomes ?", PadRightBytes, QStringLiteral("한A"), 3, QStringLiteral("?A ")},
        {"right: large double without exponent", PadRightBytes, 1e20, 22,
         QStringLiteral("100000000000000000000 ")},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = c.pad(c.value, c.width);
        EXPECT_EQ(got, c.expected);
        const QByteArray bytes = toBig5(got);
        // Every result is encoded again and must be exactly max(width, 0) bytes of valid Big5, so
        // a table entry with a wrong width fails here too.
        EXPECT_EQ(bytes.size(), std::max(c.width, 0));
        EXPECT_TRUE(isValidBig5(bytes));
    }
}

TEST(Padding, ByteVariantsMatchTheTextOnes)
{
    EXPECT_EQ(padRightBig5(QStringLiteral("台北"), 6), toBig5(QStringLiteral("台北")) + "  ");
    EXPECT_EQ(padLeftBig5(QStringLiteral("台北"), 3), toBig5(QStringLiteral("台")) + " ");
    EXPECT_EQ(zeroPadBig5(-5, 4), QByteArray("00-5"));
    EXPECT_EQ(padRightBig5(QVariant(), 2), QByteArray("  "));
}

TEST(PlainText, NumbersAreWrittenAsPlainDecimals)
{
    // 0.1 + 0.2 must come out as "0.3", the shortest decimal for that double. -9007199254740993 is
    // beyond what a double holds exactly, so the qlonglong must be written without passing through
    // floating point.
    const struct {
        QVariant value;
        const char* expected;
    } cases[] = {
        {QVariant(), ""},
        {42, "42"},
        {qlonglong(-9007199254740993LL), "-9007199254740993"},
        {1.5, "1.5"},
        {100.0, "100"},
        {-0.25, "-0.25"},
        {0.1 + 0.2, "0.3"},
        {1e20, "100000000000000000000"},
        {0.000001, "0.000001"},
        {QStringLiteral(" keeps blanks "), " keeps blanks "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainText(c.value), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(EncodeToBytes, IsUtf8WithoutMarkOrTerminator)
{
    // The expected bytes are the UTF-8 encoding alone, with no mark before them and no terminator
    // after them.
    EXPECT_EQ(EncodeToBytes(QStringLiteral("台北A")), QByteArray("\xE5\x8F\xB0\xE5\x8C\x97" "A"));
    EXPECT_TRUE(EncodeToBytes(QString()).isEmpty());
}

TEST(SafeFileNamePart, RejectsWhatLeavesTheFolder)
{
    // An empty part is accepted. Any slash, backslash, ".." or embedded NUL is rejected.
    const struct {
        QString part;
        bool safe;
    } cases[] = {
        {QStringLiteral("PAY20240131.txt"), true},
        {QStringLiteral("店01"), true},
        {QString(), true},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("..\\x"), false},
        {QStringLiteral("x") + QChar(u'\0'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSafeFileNamePart(c.part), c.safe) << c.part.toStdString();
}

namespace orl {
namespace {

// One field writer for both file encodings: a UTF-8 field keeps every character (never passed through Big5) and
// is cut at a character boundary; widths are the layout bytes of the Big5 formats.
TEST(FixedField, EachEncodingKeepsItsOwnCharacters)
{
    const struct {
        const char* value;
        int width;
        FieldAlign align;
        FieldEncoding encoding;
        QByteArray bytes;
    } cases[] = {
        {"收银员", 8, FieldAlign::Left, FieldEncoding::Utf8, QStringLiteral("收银员  ").toUtf8()},
        {"张伟", 6, FieldAlign::Right, FieldEncoding::Utf8, QStringLiteral("  张伟").toUtf8()},
        {"收银员", 5, FieldAlign::Left, FieldEncoding::Utf8, QStringLiteral("收银 ").toUtf8()}, // half a character
        {"台北", 3, FieldAlign::Left, FieldEncoding::Utf8, QStringLiteral("台 ").toUtf8()},
        {"-5", 4, FieldAlign::Zeros, FieldEncoding::Utf8, QByteArray("00-5")},
        {"1234567", 4, FieldAlign::Zeros, FieldEncoding::Utf8, QByteArray("1234")},
        // Every character other than ASCII takes two layout bytes however many UTF-8 bytes it has (2, 3 or 4).
        {"café", 6, FieldAlign::Left, FieldEncoding::Utf8, QByteArray("caf\xc3\xa9 ")},
        {"a😀b", 4, FieldAlign::Left, FieldEncoding::Utf8, QByteArray("a\xf0\x9f\x98\x80" "b")},
        {"a😀b", 2, FieldAlign::Left, FieldEncoding::Utf8, QByteArray("a ")},
        {"😀台", 5, FieldAlign::Right, FieldEncoding::Utf8, QByteArray(" \xf0\x9f\x98\x80\xe5\x8f\xb0")},
        {"台北", 6, FieldAlign::Left, FieldEncoding::Big5, toBig5(QStringLiteral("台北  "))},
        {"台北", 3, FieldAlign::Left, FieldEncoding::Big5, toBig5(QStringLiteral("台 "))},
        {"收银员", 8, FieldAlign::Left, FieldEncoding::Big5, toBig5(QStringLiteral("收??    "))}, // Big5 has no 银, 员
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedField(QString::fromUtf8(c.value), c.width, c.align, c.encoding), c.bytes)
            << c.value << " " << c.width;
    }
    // A NULL value gives zeros when zero-padded and blanks otherwise. Width 0 gives no bytes even
    // for a non-empty value.
    EXPECT_EQ(fixedField(QVariant(), 3, FieldAlign::Zeros, FieldEncoding::Utf8), QByteArray("000"));
    EXPECT_EQ(fixedField(QVariant(), 3, FieldAlign::Left, FieldEncoding::Utf8), QByteArray("   "));
    EXPECT_EQ(fixedField(QStringLiteral("x"), 0, FieldAlign::Left, FieldEncoding::Utf8), QByteArray());
    // Half of a surrogate pair on its own is written as U+FFFD, two layout bytes; the line stays valid UTF-8.
    EXPECT_EQ(fixedField(QString(QChar(0xD83D)) + QLatin1Char('x'), 4, FieldAlign::Left, FieldEncoding::Utf8),
              QByteArray("\xef\xbf\xbdx "));
    // A line break inside a value would tear the record: it becomes a blank.
    EXPECT_EQ(fixedField(QStringLiteral("a\r\nb"), 5, FieldAlign::Left, FieldEncoding::Utf8), QByteArray("a  b "));
    // The Money value is expected to be written as 64.3, without its trailing zero, and then
    // zero-padded from the left to 7 bytes.
    EXPECT_EQ(fixedField(QVariant::fromValue(Money::parse(QStringLiteral("64.30"))), 7, FieldAlign::Zeros,
                         FieldEncoding::Utf8),
              QByteArray("00064.3"));
}

TEST(FixedField, AppendedToARecordAsOnItsOwn)
{
    // ASCII takes a shorter way into the record than other text: both ways give the same field.
    const QString values[] = {QStringLiteral("AB12"), QStringLiteral("ABCDEFGH"), QStringLiteral("a\r\nb"),
                              QStringLiteral("\n"), QString(), QStringLiteral("台北x"), QStringLiteral("-5")};
    // The loops cover 7 values, 4 widths, 3 alignments and 2 encodings, 168 combinations in all.
    // Each time, appending to a record must give exactly the prefix followed by the standalone
    // field.
    for (const QString& v : values) {
        for (int width : {0, 1, 4, 6}) {
            for (FieldAlign align : {FieldAlign::Left, FieldAlign::Right, FieldAlign::Zeros}) {
                for (FieldEncoding enc : {FieldEncoding::Big5, FieldEncoding::Utf8}) {
                    QByteArray record("head|");
                    appendFixedText(record, v, width, align, enc);
                    EXPECT_EQ(record, "head|" + fixedText(v, width, align, enc))
                        << qPrintable(v) << " " << width << " " << int(align) << " " << int(enc);
                }
            }
        }
    }
    QByteArray record("x");
    appendFixedField(record, QVariant(), 3, FieldAlign::Zeros, FieldEncoding::Big5);
    appendFixedField(record, QVariant(), 2, FieldAlign::Left, FieldEncoding::Big5);
    appendFixedField(record, 7, -1, FieldAlign::Left, FieldEncoding::Big5);
    // Three zeros, then two blanks, and nothing for width -1, give "x000  ".
    EXPECT_EQ(record, "x000  ");
}

} // namespace
} // namespace orl
