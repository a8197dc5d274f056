// Row codec of the Jet engine: values checked against their columns and encoded as row bytes.
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace orl::jet {

// ---------------------------------------------------------------------------------------------------------------
// Row encoding

namespace {

// Decimal text into the 17-byte Numeric form (sign byte, four 32-bit words, most significant first).
void encodeNumeric(const Column& c, const std::string& text, uint8_t* out)
{
    // Parses optional leading spaces, one sign, and digits with at most one '.'. The result is a
    // 128-bit unsigned magnitude scaled by 10^scale, and the sign goes in its own byte.
    std::string t = text;
    bool neg = false;
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    uint32_t w[4] = {0, 0, 0, 0};
    int frac = -1, digits = 0;
    // Multiplies the 128-bit value in w (w[0] most significant) by m and adds a. A carry out of
    // the top word means the number needs more than 128 bits, which throws.
    auto mulAdd = [&](uint32_t m, uint32_t a) {
        uint64_t carry = a;
        for (int k = 3; k >= 0; --k) {
            const uint64_t cur = uint64_t(w[k]) * m + carry;
            w[k] = uint32_t(cur);
            carry = cur >> 32;
        }
        if (carry)
            throw JetError("value " + text + " is too large for column " + c.name);
    };
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        // Only the first '.' starts the fraction; a second '.' reaches the digit check and is
        // refused.
        if (ch == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        if (ch < '0' || ch > '9')
            throw JetError("'" + text + "' is not a number (column " + c.name + ")");
        if (frac >= 0) {
            // frac counts the fraction digits so far, so with scale 2 the text "1.234" throws at
            // the '4'.
            if (frac >= c.scale)
                throw JetError("value " + text + " has more decimals than column " + c.name + " holds");
            ++frac;
        }
        ++digits;
        mulAdd(10, uint32_t(ch - '0'));
    }
    if (digits == 0)
        throw JetError("'" + text + "' is not a number (column " + c.name + ")");
    // Pads to exactly scale fraction digits. With scale 2, "12.5" becomes 1250 and "12" becomes
    // 1200.
    for (int k = frac < 0 ? 0 : frac; k < c.scale; ++k)
        mulAdd(10, 0);
    // The sign byte follows the text, so "-0" is written with 0x80.
    out[0] = neg ? 0x80 : 0x00;
    for (int k = 0; k < 4; ++k)
        wr32(out + 1 + 4 * k, w[k]);
}

// Keeps only hex digits, so braces and dashes anywhere are ignored; exactly 32 digits must remain.
void encodeGuid(const Column& c, const std::string& text, uint8_t* out)
{
    std::string hex;
    for (char ch : text)
        if (std::isxdigit(static_cast<unsigned char>(ch)))
            hex += ch;
    if (hex.size() != 32)
        throw JetError("'" + text + "' is not a GUID (column " + c.name + ")");
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i)
        raw[i] = uint8_t(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16));
    // First three groups are little-endian.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Output byte i is raw[order[i]]. This reverses the first 4-byte group and the two 2-byte
    // groups, and leaves the last 8 bytes as written.
    for (int i = 0; i < 16; ++i)
        out[i] = raw[order[i]];
}

} // namespace

// Builds one row: a 2-byte column count, the fixed area at each column's fixedOffset, the variable
// data, then the offsets table, the variable count and the null mask. Long values may be stored in
// LVAL pages here, so encoding a row also changes the database.
std::string Database::Impl::encodeRow(Database& db, Table& t, const std::vector<Value>& values)
{
    // Sizes come from the column definitions, not from the values. rowCols is the highest column
    // number plus one, and fixedLen is the end of the furthest fixed column; bytes between columns
    // stay zero.
    int rowCols = 0, varCount = 0;
    size_t fixedLen = 0;
    for (const auto& c : t.columns) {
        rowCols = std::max<int>(rowCols, c.number + 1);
        if (c.isFixed())
            fixedLen = std::max<size_t>(fixedLen, size_t(c.fixedOffset) + c.length);
        else
            varCount = std::max<int>(varCount, c.varIndex + 1);
    }
    // One mask bit per column number, rounded up to whole bytes, so 9 columns need 2 bytes.
    const size_t maskLen = (size_t(rowCols) + 7) / 8;
    std::string row(2 + fixedLen, '\0');
    auto* head = reinterpret_cast<uint8_t*>(row.data());
    wr16(head, uint32_t(rowCols));
    std::vector<uint8_t> mask(maskLen, 0);
    std::vector<std::string> var{static_cast<size_t>(varCount)};
    std::vector<bool> varIsLong(static_cast<size_t>(varCount), false);
    for (size_t ci = 0; ci < t.columns.size(); ++ci) {
        const Column& c = t.columns[ci];
        // Values missing at the end of the list count as null.
        Value v = ci < values.size() ? coerceValue(c, values[ci]) : Value();
        // A null AutoNumber Long takes the table counter plus one. An explicit value above the
        // counter raises the counter, so a later null continues after it. Each such column also
        // sets m_lastIdentity.
        if (c.isAutoNumber() && c.type == ColType::Long) {
            if (v.isNull()) {
                v = Value::integer(int64_t(t.autoNumber) + 1);
            }
            if (v.i > int64_t(t.autoNumber))
                t.autoNumber = uint32_t(v.i);
            db.m_lastIdentity = v.i;
        }
        // A Bool lives only in the mask: its bit is set for true and left clear for false or null.
        if (c.type == ColType::Bool) {
            if (!v.isNull() && v.b)
                mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
            continue;
        }
        if (v.isNull())
            continue;
        // For every other column the mask bit marks a non-null value.
        mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
        if (c.isFixed()) {
            uint8_t* p = reinterpret_cast<uint8_t*>(row.data()) + 2 + c.fixedOffset;
            switch (c.type) {
            case ColType::Byte: p[0] = uint8_t(v.i); break;
            case ColType::Int: wr16(p, uint32_t(v.i)); break;
            case ColType::Long: wr32(p, uint32_t(v.i)); break;
            // The 64-bit integer is written as two little-endian 32-bit halves, low half first.
            case ColType::Money:
                wr32(p, uint32_t(uint64_t(v.i)));
                wr32(p + 4, uint32_t(uint64_t(v.i) >> 32));
                break;
            case ColType::Float: {
                const float f = float(v.d);
                uint32_t x;
                std::memcpy(&x, &f, 4);
                wr32(p, x);
                break;
            }
            case ColType::Double:
            // The double's bit pattern is written as two 32-bit halves, low half first; DateTime
            // uses the same 8-byte form.
            case ColType::DateTime: {
                uint64_t x;
                std::memcpy(&x, &v.d, 8);
                wr32(p, uint32_t(x));
                wr32(p + 4, uint32_t(x >> 32));
                break;
            }
            case ColType::Numeric: encodeNumeric(c, v.text, p); break;
            case ColType::Guid: encodeGuid(c, v.text, p); break;
            case ColType::Text: {
                // Fixed-width text: blank-padded UTF-16.
                std::u16string u = utf8ToUtf16(v.text);
                // Length is measured in UTF-16 bytes, so a 10-byte column holds 5 characters.
                // Shorter text is padded with spaces to the full width.
                if (u.size() * 2 > c.length)
                    throw JetError("text is too long for column " + c.name);
                u.resize(c.length / 2, u' ');
                for (size_t k = 0; k < u.size(); ++k)
                    wr16(p + 2 * k, u[k]);
                break;
            }
            default:
                throw JetError("column " + c.name + " has a type this engine cannot write");
            }
            continue;
        }
        std::string bytes;
        switch (c.type) {
        case ColType::Text:
            // Length is checked in UTF-16 bytes against c.length. The stored bytes come from
            // encodeText, with bit 0 of extFlags passed as its flag.
            if (utf8ToUtf16(v.text).size() * 2 > c.length)
                throw JetError("text '" + v.text + "' is longer than column " + c.name + " allows ("
                               + std::to_string(c.length / 2) + " characters)");
            bytes = encodeText(v.text, c.extFlags & 0x01);
            break;
        case ColType::Binary:
            if (v.text.size() > c.length)
                throw JetError("value is too long for column " + c.name);
            bytes = v.text;
            break;
        case ColType::Memo:
        case ColType::Ole:
            // Memo and Ole are marked long; below, their bytes are replaced by a 12-byte header.
            bytes = c.type == ColType::Memo ? encodeText(v.text, true) : v.text;
            varIsLong[c.varIndex] = true;
            break;
        default:
            throw JetError("column " + c.name + " has a type this engine cannot write");
        }
        var[c.varIndex] = std::move(bytes);
    }
    // Long values: inline when short, otherwise in LVAL rows of their own.
    for (int k = 0; k < varCount; ++k) {
        if (!varIsLong[size_t(k)])
            continue;
        std::string& data = var[size_t(k)];
        std::string hdr(12, '\0');
        auto* hp = reinterpret_cast<uint8_t*>(hdr.data());
        if (data.size() <= 64) {
            wr32(hp, uint32_t(data.size()) | 0x80000000u);
            data = hdr + data;
            continue;
        }
        // The owning column supplies the key for the LVAL page cache and the usage maps to mark.
        // Without one, column number 0 is used in the key.
        const Column* longCol = nullptr;
        for (const auto& c : t.columns)
            if (!c.isFixed() && c.varIndex == k)
                longCol = &c;
        // Packs the table definition page with the column number in the top 8 bits; page 0x1234
        // and column 3 give 0x03001234.
        const uint32_t cacheKey = t.tdefPage | (uint32_t(longCol ? longCol->number : 0) << 24);
        // Adds the row to the cached LVAL page. When there is none, or addRow reports no room
        // (0xFFFFFFFF), it starts a new LVAL page, records it in the cache and in both column
        // maps, and tries once more.
        auto lvalRow = [&](const std::string& rowData) -> uint32_t {
            uint32_t pg = lookupCache(db.m_lvalPage, cacheKey);
            uint32_t ptr = pg ? addRow(db, pg, rowData) : 0xFFFFFFFF;
            if (ptr == 0xFFFFFFFF) {
                pg = allocPage(db);
                uint8_t* w = pageW(db, pg);
                w[0] = 0x01;
                w[1] = 0x01;
                wr16(w + 2, kPage - 14);
                std::memcpy(w + 4, "LVAL", 4);
                storeCache(db.m_lvalPage, cacheKey, pg);
                if (longCol) {
                    setMapBit(db, longCol->lvOwnedMap, pg, true);
                    setMapBit(db, longCol->lvFreeMap, pg, true);
                }
                ptr = addRow(db, pg, rowData);
                if (ptr == 0xFFFFFFFF)
                    throw JetError("long value row does not fit a page");
            }
            return ptr;
        };
        const size_t piece = 4000;
        if (data.size() <= piece) {
            wr32(hp, uint32_t(data.size()) | 0x40000000u);
            wr32(hp + 4, lvalRow(data));
        } else {
            // A chain: each piece starts with the pointer to the next; write from the last piece backwards.
            uint32_t next = 0;
            // For example, 9000 bytes make 3 pieces (4000, 4000, 1000). The last piece is written
            // first with next 0, so each earlier piece can carry the pointer to the one after it.
            const size_t pieces = (data.size() + piece - 1) / piece;
            for (size_t i = pieces; i-- > 0;) {
                std::string r(4, '\0');
                wr32(reinterpret_cast<uint8_t*>(r.data()), next);
                r += data.substr(i * piece, piece);
                next = lvalRow(r);
            }
            wr32(hp, uint32_t(data.size()));
            wr32(hp + 4, next);
        }
        // Only the header stays in the row; the data itself is now in LVAL rows.
        data = hdr;
    }
    // Variable data, then the offsets table (end of data first, then the offsets in reverse), count and mask.
    std::vector<uint16_t> offs;
    // Offsets count from the row start, which includes the 2-byte count and the fixed area.
    for (int k = 0; k < varCount; ++k) {
        offs.push_back(uint16_t(row.size()));
        row += var[size_t(k)];
    }
    const uint16_t eod = uint16_t(row.size());
    std::string tail;
    auto put16 = [&](uint32_t v) { tail.push_back(char(v & 0xFF)); tail.push_back(char(v >> 8 & 0xFF)); };
    // The tail holds the end-of-data offset, then the offsets from the last variable column to the
    // first, then the count, each as 16-bit little-endian. With two columns at 10 and 15 ending at
    // 20, it reads 20, 15, 10, 2.
    put16(eod);
    for (int k = varCount - 1; k >= 0; --k)
        put16(offs[size_t(k)]);
    put16(uint32_t(varCount));
    row += tail;
    row.append(reinterpret_cast<const char*>(mask.data()), mask.size());
    // The 4060-byte limit is checked after LVAL storage, so a long value counts only by its
    // 12-byte header.
    if (row.size() > 4060)
        throw JetError("row is too long (" + std::to_string(row.size()) + " bytes)");
    return row;
}

// Picks a data page for the row. It tries the table's cached insert page, then the last page in
// its owned map that is a data page (type 0x01) of this table, then a new page added to both the
// owned and free maps.
uint32_t Database::Impl::insertRowBytes(Database& db, Table& t, const std::string& row)
{
    uint32_t pg = lookupCache(db.m_insertPage, t.tdefPage);
    if (!pg) {
        // Continue on the last page of the table, when it still has room.
        const auto pages = readUsageMap(db, t.ownedMap);
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            const uint8_t* p = page(db, *it);
            if (p[0] == 0x01 && rd32(p + 4) == t.tdefPage) {
                pg = *it;
                break;
            }
        }
    }
    // addRow returns 0xFFFFFFFF when the row does not fit. An empty new page is the only retry,
    // and a row too big even for that throws.
    uint32_t ptr = pg ? addRow(db, pg, row) : 0xFFFFFFFF;
    if (ptr == 0xFFFFFFFF) {
        pg = allocPage(db);
        uint8_t* w = pageW(db, pg);
        w[0] = 0x01;
        w[1] = 0x01;
        wr16(w + 2, kPage - 14);
        wr32(w + 4, t.tdefPage);
        setMapBit(db, t.ownedMap, pg, true);
        setMapBit(db, t.freeMap, pg, true);
        ptr = addRow(db, pg, row);
        if (ptr == 0xFFFFFFFF)
            throw JetError("row does not fit a page");
    }
    // Caching the page used lets the next insert skip the usage-map scan.
    storeCache(db.m_insertPage, t.tdefPage, pg);
    return ptr;
}

} // namespace orl::jet
