// Text index keys in Jet 4's "General" sort order: equal, byte for byte, to the keys Access wrote into the sample
// files, and consistent for every UTF-16 code unit.
#include "JetTestSupport.h"
#include "jet/JetImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace orl::test;
namespace jet = orl::jet;
using jet::ColType;
using jet::Value;

namespace {

std::string hex(const std::string& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    return out;
}

std::string textKey(const std::string& text, bool ascending = true)
{
    jet::Column c;
    c.name = "T";
    c.type = ColType::Text;
    c.precision = 0x09;
    c.scale = 0x04;
    return jet::indexKeyPart(c, Value::str(text), ascending);
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b)
        s.push_back(char(x));
    return s;
}

/// 1 when the index has a text column in the General sort order, -1 when one in another order, else 0.
int textColumnKind(const jet::Table& t, const jet::RealIndex& ri)
{
    int kind = 0;
    for (const auto& [num, asc] : ri.columns)
        for (const auto& c : t.columns)
            if (c.number == num && (c.type == ColType::Text || c.type == ColType::Memo)) {
                const unsigned order = unsigned(c.precision) | (unsigned(c.scale) << 8);
                if (order != 0x0409 && order != 0)
                    return -1;
                kind = 1;
            }
    return kind;
}

} // namespace

// Every entry of every index with a text column in every sample file (system catalog included) carries exactly
// the key this engine computes for the row it points to.
TEST(JetIndexKey, KeysEqualThoseInAccessMadeFiles)
{
    ORL_REQUIRE_SAMPLE_FILES();
    int entries = 0, nonAscii = 0, indexes = 0, otherOrder = 0;
    for (const QString& f : QDir(fixtureDir()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(u8(f));
        std::string err;
        auto db = jet::Database::open(u8(fixtureDir() + u'/' + f), &err, true);
        ASSERT_TRUE(db) << err;
        for (const auto& name : db->tableNames(true)) {
            SCOPED_TRACE(name);
            const jet::Table& t = *db->table(name);
            std::map<uint32_t, std::vector<Value>> rows;
            jet::Database::Impl::forEachRow(*db, t, [&](uint32_t pg, int row, const uint8_t* r, size_t n) {
                rows[(pg << 8) | uint32_t(row)] = jet::Database::Impl::decodeRow(*db, t, r, n);
                return true;
            });
            for (const auto& ri : t.realIndexes) {
                const int kind = textColumnKind(t, ri);
                if (kind == 0)
                    continue;
                if (kind < 0) { // another sort order (node-adodb.mdb: Chinese PRC); its keys are refused on write
                    ++otherOrder;
                    continue;
                }
                ++indexes;
                for (const auto& e : jet::Database::Impl::readIndex(*db, t, ri, nullptr)) {
                    const auto it = rows.find((e.page << 8) | e.row);
                    ASSERT_NE(it, rows.end()) << "index " << ri.number << " points to no live row";
                    const std::string mine = jet::Database::Impl::indexKey(t, ri, it->second);
                    EXPECT_EQ(hex(mine), hex(e.key)) << "index " << ri.number << " row " << it->second[0].toString();
                    ++entries;
                    for (const auto& v : it->second)
                        if (v.kind == Value::Kind::Text
                            && std::any_of(v.text.begin(), v.text.end(), [](char c) { return c & 0x80; }))
                            ++nonAscii, void();
                }
            }
        }
    }
    std::printf("text index entries compared: %d in %d indexes (%d rows with non-ASCII text); %d indexes in another "
                "sort order\n", entries, indexes, nonAscii, otherOrder);
    EXPECT_GE(entries, 400);
    EXPECT_GE(indexes, 60);
}

// Keys of single characters and short texts, as Access forms them.
TEST(JetIndexKey, GeneralSortOrderCases)
{
    struct Case {
        const char* text;
        std::string key; // without the flag byte
    };
    const std::vector<Case> cases = {
        {"a", bytes({0x4A, 0x01, 0x00})},
        {"A", bytes({0x4A, 0x01, 0x00})},
        {"Z", bytes({0x78, 0x01, 0x00})},
        {"0", bytes({0x36, 0x01, 0x00})},
        {"A B", bytes({0x4A, 0x07, 0x4C, 0x01, 0x00})},
        {"_", bytes({0x2B, 0x03, 0x01, 0x00})},
        {"", bytes({0x01, 0x00})},
        // accents: base letter inline, the accent in the extra section with 02 for plain letters before it
        {"\xC3\xA9", bytes({0x51, 0x01, 0x0E, 0x00})},              // é
        {"e\xC3\xA9", bytes({0x51, 0x51, 0x01, 0x02, 0x0E, 0x00})}, // eé
        {"\xC3\xA9" "e", bytes({0x51, 0x51, 0x01, 0x0E, 0x00})},    // ée: trailing placeholders dropped
        // "-" has no inline code: its position and code follow in the unprintable section
        {"a-b", bytes({0x4A, 0x4C, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x82, 0x00})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(textKey(c.text)), hex(std::string(1, char(0x7F)) + c.key)) << c.text;
}

// Trailing spaces do not count; letter case does not count; descending keys invert and end in 00.
TEST(JetIndexKey, TrailingSpacesCaseAndDescending)
{
    EXPECT_EQ(textKey("Apples "), textKey("APPLES"));
    EXPECT_EQ(textKey("Apples   "), textKey("apples"));
    EXPECT_NE(textKey(" Apples"), textKey("Apples"));
    EXPECT_EQ(textKey(std::string(300, 'x')), textKey(std::string(255, 'x'))); // only 255 characters count
    const std::string asc = textKey("Ab");
    const std::string desc = textKey("Ab", false);
    ASSERT_EQ(desc.size(), asc.size() + 1);
    EXPECT_EQ(uint8_t(desc[0]), 0x80);
    for (size_t i = 1; i < asc.size(); ++i)
        EXPECT_EQ(uint8_t(desc[i]), uint8_t(~asc[i])) << i;
    EXPECT_EQ(desc.back(), 0);
}

// Every code unit of the Basic Multilingual Plane gets a key; characters outside it (surrogate pairs) are refused
// with the column's name (their Jet 4 codes are not known); "Z" sorts after "Y", "-" and CJK texts are accepted.
TEST(JetIndexKey, EveryCodeUnit)
{
    jet::Column c;
    c.name = "Name";
    c.type = ColType::Text;
    for (uint32_t ch = 1; ch < 0x10000; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF)
            continue;
        std::u16string u(1, char16_t(ch));
        u += u'x';
        const std::string k = jet::indexKeyPart(c, Value::str(jet::utf16ToUtf8(u)), true);
        ASSERT_GE(k.size(), 3u) << ch;
    }
    try {
        jet::indexKeyPart(c, Value::str("\xF0\x9F\x98\x80"), true); // U+1F600
        ADD_FAILURE() << "a character outside the Basic Multilingual Plane got a key";
    } catch (const jet::JetError& e) {
        EXPECT_NE(std::string(e.what()).find("Name"), std::string::npos) << e.what();
    }
    EXPECT_LT(textKey("Y"), textKey("Z"));
    EXPECT_LT(textKey("Zebra"), textKey("zoo"));
    EXPECT_NO_THROW(textKey("a-b"));
    EXPECT_NO_THROW(textKey("\xE4\xB8\xAD\xE6\x96\x87")); // 中文
}
