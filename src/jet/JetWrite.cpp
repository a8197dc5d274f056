// Writing side of the Jet engine: pages, usage maps, rows, indexes, table definitions and commits.
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace orl::jet {

namespace {

uint32_t lookupCache(const std::vector<std::pair<uint32_t, uint32_t>>& v, uint32_t key)
{
    for (const auto& [k, p] : v)
        if (k == key)
            return p;
    return 0;
}

void storeCache(std::vector<std::pair<uint32_t, uint32_t>>& v, uint32_t key, uint32_t page)
{
    for (auto& [k, p] : v)
        if (k == key) {
            p = page;
            return;
        }
    v.push_back({key, page});
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Data page rows

uint32_t Database::Impl::addRow(Database& db, uint32_t pageNo, const std::string& row)
{
    const uint8_t* pr = page(db, pageNo);
    const int count = rd16(pr + 12);
    if (count >= 255)
        return 0xFFFFFFFF;
    int lowest = kPage;
    for (int r = 0; r < count; ++r)
        lowest = std::min<int>(lowest, rd16(pr + 14 + 2 * r) & kRowOffsetMask);
    const int start = lowest - int(row.size());
    const int slotsEnd = 14 + 2 * (count + 1);
    if (start < slotsEnd)
        return 0xFFFFFFFF;
    uint8_t* pg = pageW(db, pageNo);
    std::memcpy(pg + start, row.data(), row.size());
    wr16(pg + 14 + 2 * count, uint32_t(start));
    wr16(pg + 12, uint32_t(count + 1));
    wr16(pg + 2, uint32_t(start - slotsEnd));
    return (pageNo << 8) | uint32_t(count);
}

// Rewrites one row in place with a new length, moving the other rows of the page (their numbers stay).
void Database::Impl::replaceRow(Database& db, uint32_t ptr, const std::string& row)
{
    const uint32_t pageNo = ptr >> 8;
    const int target = int(ptr & 0xFF);
    const uint8_t* pr = page(db, pageNo);
    const int count = rd16(pr + 12);
    std::vector<std::string> rows(static_cast<size_t>(count));
    std::vector<uint16_t> flags(static_cast<size_t>(count), 0);
    for (int r = 0; r < count; ++r) {
        auto [s, e] = rowBounds(pr, r);
        rows[size_t(r)].assign(reinterpret_cast<const char*>(pr + s), e - s);
        flags[size_t(r)] = rd16(pr + 14 + 2 * r) & ~kRowOffsetMask;
    }
    if (target >= count)
        throw JetError("row to replace is missing");
    rows[size_t(target)] = row;
    size_t total = 14 + 2 * size_t(count);
    for (const auto& r : rows)
        total += r.size();
    if (total > kPage)
        throw JetError("no room on page " + std::to_string(pageNo));
    uint8_t* pg = pageW(db, pageNo);
    std::vector<uint8_t> head(pg, pg + 14);
    std::memset(pg, 0, kPage);
    std::memcpy(pg, head.data(), 14);
    int pos = kPage;
    for (int r = 0; r < count; ++r) {
        pos -= int(rows[size_t(r)].size());
        std::memcpy(pg + pos, rows[size_t(r)].data(), rows[size_t(r)].size());
        wr16(pg + 14 + 2 * r, uint32_t(pos) | flags[size_t(r)]);
    }
    wr16(pg + 2, uint32_t(pos - (14 + 2 * count)));
}

// ---------------------------------------------------------------------------------------------------------------
// Usage maps and page allocation

void Database::Impl::setGlobalBit(Database& db, uint32_t pg, bool used)
{
    const uint32_t ptr = (1u << 8) | 0u;
    std::string row = rowBytes(db, ptr);
    if (row.size() < 5 || row[0] != 0)
        throw JetError("the global page map is damaged");
    const uint32_t start = rd32(reinterpret_cast<const uint8_t*>(row.data()) + 1);
    if (pg < start)
        return;
    const uint32_t bit = pg - start;
    const size_t need = 5 + bit / 8 + 1;
    if (need > row.size()) {
        if (!used)
            return;
        // Grow the map in steps of 64 bytes; pages it did not cover count as free.
        const size_t newLen = 5 + ((need - 5 + 63) / 64) * 64;
        row.resize(newLen, char(0xFF));
        uint8_t* p = reinterpret_cast<uint8_t*>(row.data());
        p[5 + bit / 8] &= uint8_t(~(1u << (bit % 8)));
        replaceRow(db, ptr, row);
        return;
    }
    uint8_t* pgw = pageW(db, 1);
    auto [s, e] = rowBounds(pgw, 0);
    (void)e;
    uint8_t& b = pgw[s + 5 + bit / 8];
    if (used)
        b &= uint8_t(~(1u << (bit % 8)));
    else
        b |= uint8_t(1u << (bit % 8));
}

uint32_t Database::Impl::allocPage(Database& db)
{
    // Reuse a page the global map calls free; otherwise grow the file.
    const std::string row = rowBytes(db, 1u << 8);
    const auto* p = reinterpret_cast<const uint8_t*>(row.data());
    const uint32_t start = row.size() >= 5 ? rd32(p + 1) : 0;
    const uint32_t total = db.pageCount();
    uint32_t found = 0;
    for (size_t i = 5; i < row.size() && !found; ++i) {
        if (!p[i])
            continue;
        for (int b = 0; b < 8; ++b) {
            const uint64_t pg = uint64_t(start) + (i - 5) * 8 + b;
            if ((p[i] >> b & 1) && pg >= 2 && pg < total) {
                found = uint32_t(pg);
                break;
            }
        }
    }
    if (!found) {
        found = total;
        db.m_data.resize(db.m_data.size() + kPage, 0);
    }
    uint8_t* pg = pageW(db, found);
    std::memset(pg, 0, kPage);
    setGlobalBit(db, found, true);
    return found;
}

void Database::Impl::freePage(Database& db, uint32_t n)
{
    uint8_t* pg = pageW(db, n);
    std::memset(pg, 0, kPage);
    setGlobalBit(db, n, false);
}

void Database::Impl::setMapBit(Database& db, uint32_t mapPtr, uint32_t pg, bool on)
{
    if (mapPtr == 0)
        return;
    std::string row = rowBytes(db, mapPtr);
    if (row.size() < 5)
        throw JetError("usage map is damaged");
    auto* p = reinterpret_cast<uint8_t*>(row.data());
    const uint32_t perPage = (kPage - 4) * 8;
    if (p[0] == 0) {
        const uint32_t start = rd32(p + 1);
        const uint64_t bits = (row.size() - 5) * 8;
        if (pg >= start && pg - start < bits) {
            const uint32_t bit = pg - start;
            if (on)
                p[5 + bit / 8] |= uint8_t(1u << (bit % 8));
            else
                p[5 + bit / 8] &= uint8_t(~(1u << (bit % 8)));
            uint8_t* w = pageW(db, mapPtr >> 8);
            auto [s, e] = rowBounds(w, int(mapPtr & 0xFF));
            (void)e;
            std::memcpy(w + s, row.data(), row.size());
            return;
        }
        if (!on)
            return;
        // The inline map cannot reach this page: turn it into a map of bitmap pages of the same row size.
        std::set<uint32_t> pages = readUsageMap(db, mapPtr);
        pages.insert(pg);
        std::string ref(row.size(), '\0');
        ref[0] = 1;
        const size_t slots = (row.size() - 1) / 4;
        replaceRow(db, mapPtr, ref);
        for (uint32_t x : pages) {
            if (x / perPage >= slots)
                throw JetError("the table has outgrown its page map");
        }
        for (uint32_t x : pages)
            setMapBit(db, mapPtr, x, true);
        return;
    }
    if (p[0] != 1)
        throw JetError("unknown usage map type");
    const size_t slot = pg / perPage;
    if (1 + slot * 4 + 4 > row.size()) {
        if (on)
            throw JetError("the table has outgrown its page map");
        return;
    }
    uint32_t mapPage = rd32(p + 1 + slot * 4);
    if (mapPage == 0) {
        if (!on)
            return;
        mapPage = allocPage(db);
        uint8_t* mp = pageW(db, mapPage);
        mp[0] = 0x05;
        mp[1] = 0x01;
        wr32(p + 1 + slot * 4, mapPage);
        uint8_t* w = pageW(db, mapPtr >> 8);
        auto [s, e] = rowBounds(w, int(mapPtr & 0xFF));
        (void)e;
        std::memcpy(w + s, row.data(), row.size());
    }
    uint8_t* mp = pageW(db, mapPage);
    if (mp[0] != 0x05)
        throw JetError("usage map page is damaged");
    const uint32_t bit = pg % perPage;
    if (on)
        mp[4 + bit / 8] |= uint8_t(1u << (bit % 8));
    else
        mp[4 + bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

// ---------------------------------------------------------------------------------------------------------------
// Table definitions

Table* Database::Impl::tableW(Database& db, std::string_view name)
{
    for (auto& t : db.m_tables)
        if (iequals(t.name, name))
            return &t;
    return nullptr;
}

namespace {

// Writes bytes at a position of the (possibly multi-page) table definition.
void writeTdefAt(Database& db, uint32_t tdefPage, size_t pos, const uint8_t* data, size_t n)
{
    std::vector<uint32_t> chain;
    Database::Impl::tdefBytes(db, tdefPage, &chain);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = pos + i;
        size_t pageIdx = 0, off = at;
        if (at >= kPage) {
            pageIdx = 1 + (at - kPage) / (kPage - 8);
            off = 8 + (at - kPage) % (kPage - 8);
        }
        if (pageIdx >= chain.size())
            throw JetError("table definition position out of range");
        Database::Impl::pageW(db, chain[pageIdx])[off] = data[i];
    }
}

} // namespace

void Database::Impl::writeTdefCounters(Database& db, const Table& t)
{
    uint8_t* pg = pageW(db, t.tdefPage);
    wr32(pg + 16, t.rowCount);
    wr32(pg + 20, t.autoNumber);
}

// Builds and writes the definition of a new table; `t` must have columns, indexes and maps filled in.
void Database::Impl::buildTdef(Database& db, Table& t, const std::vector<uint32_t>& memoMaps, uint8_t tableType)
{
    std::string b(63, '\0');
    auto put16 = [&](std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8 & 0xFF)); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); };
    auto putName = [&](std::string& s, const std::string& name) {
        const std::u16string u = utf8ToUtf16(name);
        put16(s, uint32_t(u.size() * 2));
        for (char16_t c : u)
            put16(s, c);
    };
    auto* h = reinterpret_cast<uint8_t*>(b.data());
    h[0] = 0x02;
    h[1] = 0x01;
    wr32(h + 12, 1625);
    wr32(h + 16, t.rowCount);
    wr32(h + 20, t.autoNumber);
    h[24] = 0x01;
    h[40] = tableType;
    int varCols = 0, maxCol = 0;
    for (const auto& c : t.columns) {
        if (!c.isFixed())
            ++varCols;
        maxCol = std::max<int>(maxCol, c.number + 1);
    }
    wr16(h + 41, uint32_t(maxCol));
    wr16(h + 43, uint32_t(varCols));
    wr16(h + 45, uint32_t(t.columns.size()));
    wr32(h + 47, uint32_t(t.logicalIndexes.size()));
    wr32(h + 51, uint32_t(t.realIndexes.size()));
    wr32(h + 55, t.ownedMap);
    wr32(h + 59, t.freeMap);
    for (auto& ri : t.realIndexes) {
        ri.countPos = b.size() + 4;
        put32(b, 0);
        put32(b, 0);
        put32(b, 0);
    }
    for (const auto& c : t.columns) {
        std::string blk(25, '\0');
        auto* p = reinterpret_cast<uint8_t*>(blk.data());
        p[0] = uint8_t(c.type);
        wr32(p + 1, 1625);
        wr16(p + 5, c.number);
        wr16(p + 7, c.varIndex);
        wr16(p + 9, c.number);
        // Precision and scale of Numeric columns; the sort order (General, 0x0409) of all others.
        p[11] = c.precision;
        p[12] = c.scale;
        p[15] = c.flags;
        p[16] = c.extFlags;
        wr16(p + 21, c.fixedOffset);
        wr16(p + 23, c.length);
        b += blk;
    }
    for (const auto& c : t.columns)
        putName(b, c.name);
    for (auto& ri : t.realIndexes) {
        ri.blockPos = b.size();
        put32(b, 1923);
        for (size_t k = 0; k < 10; ++k) {
            if (k < ri.columns.size()) {
                put16(b, ri.columns[k].first);
                b.push_back(char(ri.columns[k].second ? 0x01 : 0x00));
            } else {
                put16(b, 0xFFFF);
                b.push_back(0);
            }
        }
        put32(b, ri.usageMap);
        put32(b, ri.rootPage);
        put32(b, 0);
        b.push_back(char(ri.flags));
        b.append(5, '\0');
    }
    for (const auto& li : t.logicalIndexes) {
        put32(b, 1625);
        put32(b, uint32_t(li.number));
        put32(b, uint32_t(li.realIndex));
        b.push_back(0);
        put32(b, 0xFFFFFFFF);
        put32(b, 0);
        b.push_back(0x04);
        b.push_back(0x04);
        b.push_back(char(li.type));
        put32(b, 0);
    }
    for (const auto& li : t.logicalIndexes)
        putName(b, li.name);
    for (size_t i = 0; i + 2 < memoMaps.size() + 1 && i + 2 <= memoMaps.size(); i += 3) {
        put16(b, memoMaps[i]);
        put32(b, memoMaps[i + 1]);
        put32(b, memoMaps[i + 2]);
    }
    put16(b, 0xFFFF);
    if (b.size() > kPage)
        throw JetError("table definition of " + t.name + " does not fit one page");
    auto* hh = reinterpret_cast<uint8_t*>(b.data());
    wr16(hh + 2, uint32_t(kPage - b.size()));
    wr32(hh + 8, uint32_t(b.size() - 8));
    uint8_t* pg = pageW(db, t.tdefPage);
    std::memset(pg, 0, kPage);
    std::memcpy(pg, b.data(), b.size());
}

// ---------------------------------------------------------------------------------------------------------------
// Row encoding

namespace {

Value coerce(const Column& c, const Value& v)
{
    using K = Value::Kind;
    if (v.isNull())
        return v;
    auto numberOf = [&](const Value& x) -> double {
        if (x.kind == K::Text || x.kind == K::Decimal) {
            char* end = nullptr;
            const double d = std::strtod(x.text.c_str(), &end);
            if (x.text.empty() || *end != 0)
                throw JetError("'" + x.text + "' is not a number (column " + c.name + ")");
            return d;
        }
        if (x.kind == K::Binary || x.kind == K::Guid)
            throw JetError("column " + c.name + " takes a number");
        return x.toDouble();
    };
    switch (c.type) {
    case ColType::Bool:
        return Value::boolean(v.kind == K::Text ? !(v.text.empty() || v.text == "0" || lower(v.text) == "false")
                                                : numberOf(v) != 0);
    case ColType::Byte:
    case ColType::Int:
    case ColType::Long: {
        const double d = v.kind == K::Int ? double(v.i) : numberOf(v);
        const double r = std::nearbyint(d);
        const double lo = c.type == ColType::Byte ? 0 : c.type == ColType::Int ? -32768 : -2147483648.0;
        const double hi = c.type == ColType::Byte ? 255 : c.type == ColType::Int ? 32767 : 2147483647.0;
        if (!(r >= lo && r <= hi))
            throw JetError("value " + v.toString() + " is out of range for column " + c.name);
        return Value::integer(int64_t(r));
    }
    case ColType::Money: {
        if (v.kind == K::Currency)
            return v;
        if (v.kind == K::Int)
            return Value::currency(v.i * 10000);
        const double d = numberOf(v) * 10000.0;
        if (!(std::fabs(d) < 9.2e18))
            throw JetError("value " + v.toString() + " is out of range for column " + c.name);
        return Value::currency(std::llround(d));
    }
    case ColType::Float:
    case ColType::Double:
        return Value::real(numberOf(v));
    case ColType::DateTime:
        if (v.kind == K::DateTime)
            return v;
        if (v.kind == K::Text)
            throw JetError("'" + v.text + "' is not a date (column " + c.name + ")");
        return Value::dateTime(numberOf(v));
    case ColType::Numeric:
        if (v.kind == K::Decimal || v.kind == K::Text)
            return Value::decimal(v.text);
        return Value::decimal(v.toString());
    case ColType::Text:
    case ColType::Memo:
        if (v.kind == K::Text)
            return v;
        return Value::str(v.toString());
    case ColType::Binary:
    case ColType::Ole:
        if (v.kind == K::Binary)
            return v;
        return Value::binary(v.text);
    case ColType::Guid:
        return v;
    }
    return v;
}

// Decimal text into the 17-byte Numeric form (sign byte, four 32-bit words, most significant first).
void encodeNumeric(const Column& c, const std::string& text, uint8_t* out)
{
    std::string t = text;
    bool neg = false;
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    uint32_t w[4] = {0, 0, 0, 0};
    int frac = -1, digits = 0;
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
        if (ch == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        if (ch < '0' || ch > '9')
            throw JetError("'" + text + "' is not a number (column " + c.name + ")");
        if (frac >= 0) {
            if (frac >= c.scale)
                continue; // digits beyond the scale are dropped
            ++frac;
        }
        ++digits;
        mulAdd(10, uint32_t(ch - '0'));
    }
    if (digits == 0)
        throw JetError("'" + text + "' is not a number (column " + c.name + ")");
    for (int k = frac < 0 ? 0 : frac; k < c.scale; ++k)
        mulAdd(10, 0);
    out[0] = neg ? 0x80 : 0x00;
    for (int k = 0; k < 4; ++k)
        wr32(out + 1 + 4 * k, w[k]);
}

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
    for (int i = 0; i < 16; ++i)
        out[i] = raw[order[i]];
}

} // namespace

std::string Database::Impl::encodeRow(Database& db, Table& t, const std::vector<Value>& values)
{
    int rowCols = 0, varCount = 0;
    size_t fixedLen = 0;
    for (const auto& c : t.columns) {
        rowCols = std::max<int>(rowCols, c.number + 1);
        if (c.isFixed())
            fixedLen = std::max<size_t>(fixedLen, size_t(c.fixedOffset) + c.length);
        else
            varCount = std::max<int>(varCount, c.varIndex + 1);
    }
    const size_t maskLen = (size_t(rowCols) + 7) / 8;
    std::string row(2 + fixedLen, '\0');
    auto* head = reinterpret_cast<uint8_t*>(row.data());
    wr16(head, uint32_t(rowCols));
    std::vector<uint8_t> mask(maskLen, 0);
    std::vector<std::string> var{static_cast<size_t>(varCount)};
    std::vector<bool> varIsLong(static_cast<size_t>(varCount), false);
    for (size_t ci = 0; ci < t.columns.size(); ++ci) {
        const Column& c = t.columns[ci];
        Value v = ci < values.size() ? coerce(c, values[ci]) : Value();
        if (c.isAutoNumber() && c.type == ColType::Long) {
            if (v.isNull()) {
                v = Value::integer(int64_t(t.autoNumber) + 1);
            }
            if (v.i > int64_t(t.autoNumber))
                t.autoNumber = uint32_t(v.i);
            db.m_lastIdentity = v.i;
        }
        if (c.type == ColType::Bool) {
            if (!v.isNull() && v.b)
                mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
            continue;
        }
        if (v.isNull())
            continue;
        mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
        if (c.isFixed()) {
            uint8_t* p = reinterpret_cast<uint8_t*>(row.data()) + 2 + c.fixedOffset;
            switch (c.type) {
            case ColType::Byte: p[0] = uint8_t(v.i); break;
            case ColType::Int: wr16(p, uint32_t(v.i)); break;
            case ColType::Long: wr32(p, uint32_t(v.i)); break;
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
        const Column* longCol = nullptr;
        for (const auto& c : t.columns)
            if (!c.isFixed() && c.varIndex == k)
                longCol = &c;
        const uint32_t cacheKey = t.tdefPage | (uint32_t(longCol ? longCol->number : 0) << 24);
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
        data = hdr;
    }
    // Variable data, then the offsets table (end of data first, then the offsets in reverse), count and mask.
    std::vector<uint16_t> offs;
    for (int k = 0; k < varCount; ++k) {
        offs.push_back(uint16_t(row.size()));
        row += var[size_t(k)];
    }
    const uint16_t eod = uint16_t(row.size());
    std::string tail;
    auto put16 = [&](uint32_t v) { tail.push_back(char(v & 0xFF)); tail.push_back(char(v >> 8 & 0xFF)); };
    put16(eod);
    for (int k = varCount - 1; k >= 0; --k)
        put16(offs[size_t(k)]);
    put16(uint32_t(varCount));
    row += tail;
    row.append(reinterpret_cast<const char*>(mask.data()), mask.size());
    if (row.size() > 4060)
        throw JetError("row is too long (" + std::to_string(row.size()) + " bytes)");
    return row;
}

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
    storeCache(db.m_insertPage, t.tdefPage, pg);
    return ptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Indexes

std::string Database::Impl::indexKey(const Table& t, const RealIndex& ri, const std::vector<Value>& row)
{
    std::string key;
    for (const auto& [colNum, asc] : ri.columns) {
        int ci = -1;
        for (size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].number == colNum)
                ci = int(i);
        if (ci < 0)
            throw JetError("index of " + t.name + " names a missing column");
        key += indexKeyPart(t.columns[size_t(ci)], row[size_t(ci)], asc);
    }
    return key;
}

namespace {

struct RawEntry {
    std::string bytes;
};

std::vector<std::string> pageEntries(const uint8_t* pg)
{
    std::vector<std::string> out;
    const size_t prefix = rd16(pg + 24);
    size_t start = 0;
    std::string first;
    for (size_t bit = 1; bit < (0x1E0 - 0x1B) * 8 && 0x1E0 + bit <= kPage; ++bit) {
        if (!(pg[0x1B + bit / 8] >> (bit % 8) & 1))
            continue;
        std::string e(reinterpret_cast<const char*>(pg + 0x1E0 + start), bit - start);
        if (out.empty()) {
            first = e;
        } else {
            if (prefix > first.size())
                throw JetError("index page has a damaged prefix");
            e = first.substr(0, prefix) + e;
        }
        out.push_back(e);
        start = bit;
    }
    return out;
}

} // namespace

std::vector<IndexEntry> Database::Impl::readIndex(const Database& db, const Table& t, const RealIndex& ri,
                                                  std::vector<uint32_t>* pages)
{
    std::vector<IndexEntry> entries;
    std::set<uint32_t> seen;
    uint32_t firstLeaf = 0;
    // Walk the tree to collect its pages and find the leftmost leaf.
    std::function<void(uint32_t, int)> walk = [&](uint32_t pn, int depth) {
        if (depth > 16 || !seen.insert(pn).second)
            throw JetError("index of " + t.name + " is damaged");
        const uint8_t* pg = page(db, pn);
        if (pg[0] == 0x04) {
            if (!firstLeaf)
                firstLeaf = pn;
            return;
        }
        if (pg[0] != 0x03)
            throw JetError("index page " + std::to_string(pn) + " has the wrong type");
        for (const auto& e : pageEntries(pg)) {
            if (e.size() < 8)
                throw JetError("index entry is damaged");
            const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
            walk((uint32_t(p[0]) << 24) | rd24be(p + 1), depth + 1);
        }
    };
    walk(ri.rootPage, 0);
    // Leaves in order, through their next pointers (the tail leaf may hang off the last one only).
    uint32_t pn = firstLeaf;
    std::set<uint32_t> leaves;
    while (pn) {
        if (!leaves.insert(pn).second)
            throw JetError("index leaf pages form a loop");
        const uint8_t* pg = page(db, pn);
        if (pg[0] != 0x04)
            throw JetError("index leaf page has the wrong type");
        seen.insert(pn);
        for (const auto& e : pageEntries(pg)) {
            if (e.size() < 5)
                throw JetError("index entry is damaged");
            IndexEntry ie;
            ie.key = e.substr(0, e.size() - 4);
            const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
            ie.page = rd24be(p);
            ie.row = p[3];
            entries.push_back(std::move(ie));
        }
        pn = rd32(pg + 16);
    }
    if (pages)
        pages->assign(seen.begin(), seen.end());
    return entries;
}

void Database::Impl::writeIndex(Database& db, Table& t, const RealIndex& ri, std::vector<IndexEntry> entries,
                                 std::vector<uint32_t> pages)
{
    std::sort(entries.begin(), entries.end());
    const size_t room = kPage - 0x1E0;
    struct Node {
        std::vector<std::string> entries; // full entry bytes
        std::string last;                 // key + page/row of its last entry
    };
    auto entryBytes = [](const IndexEntry& e) {
        std::string b = e.key;
        b.push_back(char(e.page >> 16));
        b.push_back(char(e.page >> 8));
        b.push_back(char(e.page));
        b.push_back(char(e.row));
        return b;
    };
    std::vector<std::vector<Node>> levels;
    {
        std::vector<Node> leaves(1);
        size_t used = 0;
        for (const auto& e : entries) {
            std::string b = entryBytes(e);
            if (b.size() + 4 > room)
                throw JetError("index entry too long for an index page");
            if (used + b.size() > room) {
                leaves.emplace_back();
                used = 0;
            }
            used += b.size();
            leaves.back().last = b;
            leaves.back().entries.push_back(std::move(b));
        }
        levels.push_back(std::move(leaves));
    }
    size_t pageNeed = levels[0].size();
    while (levels.back().size() > 1) {
        // Parent entries: the child's last entry followed by the child's page (assigned below).
        std::vector<Node> parents(1);
        size_t used = 0;
        for (const auto& child : levels.back()) {
            const size_t sz = child.last.size() + 4;
            if (used + sz > room) {
                parents.emplace_back();
                used = 0;
            }
            used += sz;
            parents.back().entries.push_back(child.last);
            parents.back().last = child.last;
        }
        pageNeed += parents.size();
        levels.push_back(std::move(parents));
    }
    // Pages: reuse the index's own, then new ones; give back the rest.
    std::vector<uint32_t> use;
    for (size_t i = 0; i < pageNeed; ++i) {
        if (i < pages.size()) {
            use.push_back(pages[i]);
        } else {
            use.push_back(allocPage(db));
        }
    }
    for (size_t i = pageNeed; i < pages.size(); ++i) {
        setMapBit(db, ri.usageMap, pages[i], false);
        freePage(db, pages[i]);
    }
    size_t next = 0;
    std::vector<std::vector<uint32_t>> pageOf(levels.size());
    for (size_t l = 0; l < levels.size(); ++l)
        for (size_t i = 0; i < levels[l].size(); ++i)
            pageOf[l].push_back(use[next++]);
    for (size_t l = 0; l < levels.size(); ++l) {
        for (size_t i = 0; i < levels[l].size(); ++i) {
            const uint32_t pn = pageOf[l][i];
            uint8_t* pg = pageW(db, pn);
            std::memset(pg, 0, kPage);
            pg[0] = l == 0 ? 0x04 : 0x03;
            pg[1] = 0x01;
            wr32(pg + 4, t.tdefPage);
            wr32(pg + 12, i > 0 ? pageOf[l][i - 1] : 0);
            wr32(pg + 16, i + 1 < levels[l].size() ? pageOf[l][i + 1] : 0);
            size_t pos = 0;
            for (size_t k = 0; k < levels[l][i].entries.size(); ++k) {
                std::string b = levels[l][i].entries[k];
                if (l > 0) {
                    // The child this entry stands for: entries of level l come from level l-1 in order.
                    size_t childIdx = 0;
                    for (size_t j = 0; j < i; ++j)
                        childIdx += levels[l][j].entries.size();
                    childIdx += k;
                    const uint32_t child = pageOf[l - 1][childIdx];
                    b.push_back(char(child >> 24));
                    b.push_back(char(child >> 16));
                    b.push_back(char(child >> 8));
                    b.push_back(char(child));
                }
                std::memcpy(pg + 0x1E0 + pos, b.data(), b.size());
                pos += b.size();
                pg[0x1B + pos / 8] |= uint8_t(1u << (pos % 8));
            }
            wr16(pg + 2, uint32_t(room - pos));
            setMapBit(db, ri.usageMap, pn, true);
        }
    }
    const uint32_t root = pageOf.back()[0];
    // Root page and unique-key count in the table definition.
    uint8_t buf[4];
    wr32(buf, root);
    writeTdefAt(db, t.tdefPage, ri.blockPos + 38, buf, 4);
    uint32_t unique = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (i == 0 || entries[i].key != entries[i - 1].key)
            ++unique;
    wr32(buf, unique);
    writeTdefAt(db, t.tdefPage, ri.countPos, buf, 4);
    for (auto& r : t.realIndexes)
        if (r.number == ri.number)
            r.rootPage = root;
}

// ---------------------------------------------------------------------------------------------------------------
// Public writing operations

bool Database::insertRow(const std::string& table, const std::vector<Value>& values, std::string* error)
{
    try {
        if (m_readOnly && !m_path.empty())
            throw JetError("the database is open read-only");
        Table* t = Impl::tableW(*this, table);
        if (!t)
            throw JetError("no table " + table);
        if (values.size() > t->columns.size())
            throw JetError("too many values for table " + t->name);
        m_lastIdentity = 0;
        // Keys first, so that a value the index cannot hold fails before anything changes.
        std::vector<Value> full(t->columns.size());
        for (size_t i = 0; i < values.size(); ++i)
            full[i] = values[i];
        const uint32_t autoBefore = t->autoNumber;
        std::string row = Impl::encodeRow(*this, *t, full);
        const std::vector<Value> stored = Impl::decodeRow(*this, *t, reinterpret_cast<const uint8_t*>(row.data()),
                                                          row.size());
        std::vector<std::string> keys;
        std::vector<bool> anyNull, allNull;
        for (const auto& ri : t->realIndexes) {
            keys.push_back(Impl::indexKey(*t, ri, stored));
            if (keys.back().size() + 8 > kPage - 0x1E0)
                throw JetError("the index key of this row is too long for an index page");
            bool any = false, all = true;
            for (const auto& [colNum, asc] : ri.columns)
                for (size_t i = 0; i < t->columns.size(); ++i)
                    if (t->columns[i].number == colNum) {
                        const bool isNull = stored[i].isNull();
                        any = any || isNull;
                        all = all && isNull;
                    }
            anyNull.push_back(any);
            allNull.push_back(all);
        }
        // Unique indexes refuse a second equal key (NULL keys are allowed when the index ignores them).
        std::vector<std::vector<IndexEntry>> current;
        std::vector<std::vector<uint32_t>> pages;
        for (size_t k = 0; k < t->realIndexes.size(); ++k) {
            const RealIndex& ri = t->realIndexes[k];
            pages.emplace_back();
            current.push_back(Impl::readIndex(*this, *t, ri, &pages.back()));
            // A unique index takes any number of rows with a Null in its key, as the database does.
            if ((ri.flags & 0x01) && !anyNull[k]) {
                for (const auto& e : current.back())
                    if (e.key == keys[k]) {
                        t->autoNumber = autoBefore;
                        throw JetError("a row with the same key is already in " + t->name);
                    }
            }
        }
        const uint32_t ptr = Impl::insertRowBytes(*this, *t, row);
        for (size_t k = 0; k < t->realIndexes.size(); ++k) {
            // An index that ignores Nulls holds no entry for a row whose key is all Null.
            if ((t->realIndexes[k].flags & 0x02) && allNull[k])
                continue;
            IndexEntry e;
            e.key = keys[k];
            e.page = ptr >> 8;
            e.row = uint8_t(ptr & 0xFF);
            current[k].push_back(e);
            Impl::writeIndex(*this, *t, t->realIndexes[k], std::move(current[k]), std::move(pages[k]));
        }
        ++t->rowCount;
        Impl::writeTdefCounters(*this, *t);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        std::string ignored;
        rollback(&ignored);
        return false;
    }
}

bool Database::deleteRows(const std::string& table, const std::function<bool(const std::vector<Value>&)>& match,
                          int64_t* deleted, std::string* error)
{
    try {
        if (m_readOnly && !m_path.empty())
            throw JetError("the database is open read-only");
        Table* t = Impl::tableW(*this, table);
        if (!t)
            throw JetError("no table " + table);
        // Collect first, change afterwards.
        std::vector<std::pair<uint32_t, int>> slots; // slots to mark deleted
        std::set<uint32_t> removed;                  // row pointers whose index entries go
        const std::set<uint32_t> ownedPages = Impl::readUsageMap(*this, t->ownedMap);
        int64_t count = 0;
        for (uint32_t pn : ownedPages) {
            const uint8_t* pg = Impl::page(*this, pn);
            if (pg[0] != 0x01 || rd32(pg + 4) != t->tdefPage)
                continue;
            const int rows = rd16(pg + 12);
            for (int r = 0; r < rows; ++r) {
                const uint16_t slot = rd16(pg + 14 + 2 * r);
                if (slot & kRowDeleted)
                    continue;
                auto [s, e] = Impl::rowBounds(pg, r);
                std::string bytes(reinterpret_cast<const char*>(pg + s), e - s);
                uint32_t target = 0;
                if (slot & kRowLookup) {
                    if (bytes.size() < 4)
                        throw JetError("overflow pointer is damaged");
                    target = rd32(reinterpret_cast<const uint8_t*>(bytes.data()));
                    bytes = Impl::rowBytes(*this, target);
                }
                if (match) {
                    const auto values = Impl::decodeRow(*this, *t, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        bytes.size());
                    if (!match(values))
                        continue;
                }
                slots.push_back({pn, r});
                removed.insert((pn << 8) | uint32_t(r));
                if (target) {
                    slots.push_back({target >> 8, int(target & 0xFF)});
                    removed.insert(target);
                }
                ++count;
            }
        }
        if (deleted)
            *deleted = count;
        if (count == 0)
            return true;
        for (auto [pn, r] : slots) {
            uint8_t* pg = Impl::pageW(*this, pn);
            wr16(pg + 14 + 2 * r, rd16(pg + 14 + 2 * r) | kRowDeleted | kRowLookup);
        }
        for (const auto& ri : t->realIndexes) {
            std::vector<uint32_t> pages;
            auto entries = Impl::readIndex(*this, *t, ri, &pages);
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const IndexEntry& e) {
                                             return removed.count((e.page << 8) | e.row) != 0;
                                         }),
                          entries.end());
            Impl::writeIndex(*this, *t, ri, std::move(entries), std::move(pages));
        }
        // Pages left without a live row go back to the file's free pages.
        std::set<uint32_t> touched;
        for (auto [pn, r] : slots)
            touched.insert(pn);
        for (uint32_t pn : touched) {
            const uint8_t* pg = Impl::page(*this, pn);
            if (pg[0] != 0x01 || rd32(pg + 4) != t->tdefPage)
                continue;
            // Only rows marked with both bits are surely gone: a row marked 0x8000 alone may be the new home
            // of a row that moved, still reached through its old slot.
            bool keep = false;
            for (int r = 0; r < rd16(pg + 12); ++r)
                if ((rd16(pg + 14 + 2 * r) & (kRowDeleted | kRowLookup)) != (kRowDeleted | kRowLookup))
                    keep = true;
            if (keep)
                continue;
            Impl::setMapBit(*this, t->ownedMap, pn, false);
            Impl::setMapBit(*this, t->freeMap, pn, false);
            Impl::freePage(*this, pn);
            for (auto& [k, p] : m_insertPage)
                if (p == pn)
                    p = 0;
        }
        t->rowCount = count > int64_t(t->rowCount) ? 0 : t->rowCount - uint32_t(count);
        Impl::writeTdefCounters(*this, *t);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        std::string ignored;
        rollback(&ignored);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Commit with a rollback journal

namespace {

const char kJournalMagic[8] = {'O', 'R', 'L', 'J', 'N', 'L', '0', '1'};

uint64_t fnv(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string journalPath(const std::string& path) { return path + "-journal"; }

bool g_crashAfterJournal = false;

} // namespace

void setCrashAfterJournalForTesting(bool on) { g_crashAfterJournal = on; }

bool Database::Impl::recoverJournal(const std::string& path, std::string* error)
{
    const std::string jp = journalPath(path);
    std::ifstream in(fsPath(jp), std::ios::binary);
    if (!in)
        return true;
    std::string j((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Layout: magic, original size (8), page count (4), pages (4 + 4096 each), checksum (8).
    const size_t headLen = 8 + 8 + 4;
    bool valid = j.size() >= headLen + 8 && std::memcmp(j.data(), kJournalMagic, 8) == 0;
    uint64_t size = 0;
    uint32_t count = 0;
    if (valid) {
        const auto* p = reinterpret_cast<const uint8_t*>(j.data());
        size = uint64_t(rd32(p + 8)) | (uint64_t(rd32(p + 12)) << 32);
        count = rd32(p + 16);
        valid = j.size() == headLen + size_t(count) * (4 + kPage) + 8;
        if (valid) {
            uint64_t sum = 0;
            std::memcpy(&sum, j.data() + j.size() - 8, 8);
            valid = sum == fnv(j.substr(0, j.size() - 8));
        }
    }
    if (valid) {
        // The file may hold a half-written commit: put the saved pages back.
        std::FILE* f = openFile(path, "r+b");
        if (!f) {
            if (error)
                *error = "cannot repair " + path + " from its journal";
            return false;
        }
        bool ok = true;
        for (uint32_t i = 0; i < count && ok; ++i) {
            const char* rec = j.data() + headLen + size_t(i) * (4 + kPage);
            const uint32_t pn = rd32(reinterpret_cast<const uint8_t*>(rec));
            ok = std::fseek(f, long(pn) * long(kPage), SEEK_SET) == 0 && std::fwrite(rec + 4, 1, kPage, f) == kPage;
        }
        ok = ok && std::fflush(f) == 0 && truncateFile(f, size) && syncFile(f);
        std::fclose(f);
        if (!ok) {
            if (error)
                *error = "cannot repair " + path + " from its journal";
            return false;
        }
    }
    removeFile(jp);
    return true;
}

bool Database::commit(std::string* error)
{
    if (!hasChanges())
        return true;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        std::string ignored;
        load(&ignored);
        m_insertPage.clear();
        m_lvalPage.clear();
        return false;
    };
    if (m_path.empty() || m_readOnly)
        return fail("the database is open read-only");
    // 1. Save the pages about to change in the journal, and make it durable.
    const std::string jp = journalPath(m_path);
    std::string j(kJournalMagic, 8);
    {
        std::string sz(12, '\0');
        auto* p = reinterpret_cast<uint8_t*>(sz.data());
        wr32(p, uint32_t(uint64_t(m_diskSize)));
        wr32(p + 4, uint32_t(uint64_t(m_diskSize) >> 32));
        std::vector<uint32_t> old;
        for (uint32_t pn : m_dirty)
            if (size_t(pn) * kPage < m_diskSize)
                old.push_back(pn);
        wr32(p + 8, uint32_t(old.size()));
        j += sz;
        std::ifstream cur(fsPath(m_path), std::ios::binary);
        if (!cur)
            return fail("cannot read " + m_path);
        for (uint32_t pn : old) {
            std::string rec(4 + kPage, '\0');
            wr32(reinterpret_cast<uint8_t*>(rec.data()), pn);
            cur.seekg(std::streamoff(pn) * kPage);
            cur.read(rec.data() + 4, kPage);
            if (!cur)
                return fail("cannot read " + m_path);
            j += rec;
        }
        const uint64_t sum = fnv(j);
        j.append(reinterpret_cast<const char*>(&sum), 8);
    }
    {
        std::FILE* f = openFile(jp, "wb");
        bool ok = f && writeAll(f, j.data(), j.size()) && std::fflush(f) == 0 && syncFile(f);
        if (f)
            std::fclose(f);
        if (!ok) {
            removeFile(jp);
            return fail("cannot write the journal " + jp + " (disk full?)");
        }
        syncDirectoryOf(m_path);
    }
    // 2. Write the changed pages into the file.
    std::FILE* f = openFile(m_path, "r+b");
    if (g_crashAfterJournal && f) {
        g_crashAfterJournal = false;
        const uint32_t pn = *m_dirty.begin();
        const std::string torn(kPage / 2, char(0xEE));
        std::fseek(f, long(pn) * long(kPage), SEEK_SET);
        std::fwrite(torn.data(), 1, torn.size(), f);
        std::fclose(f);
        if (error)
            *error = "simulated crash";
        return false;
    }
    bool ok = f != nullptr;
    for (uint32_t pn : m_dirty) {
        if (!ok)
            break;
        ok = std::fseek(f, long(pn) * long(kPage), SEEK_SET) == 0
             && writeAll(f, reinterpret_cast<const char*>(m_data.data()) + size_t(pn) * kPage, kPage);
    }
    if (ok && m_data.size() > m_diskSize) {
        // Pages appended but never written (zero pages) still extend the file.
        ok = std::fflush(f) == 0 && truncateFile(f, m_data.size());
    }
    ok = ok && std::fflush(f) == 0 && syncFile(f);
    if (f)
        std::fclose(f);
    if (!ok) {
        // 3a. Put the previous content back from the journal.
        std::string ignored;
        Impl::recoverJournal(m_path, &ignored);
        return fail("cannot write " + m_path + " (disk full?); the file keeps its previous content");
    }
    // 3b. Done: the journal is no longer needed.
    removeFile(jp);
    syncDirectoryOf(m_path);
    m_dirty.clear();
    m_diskSize = m_data.size();
    return true;
}

bool Database::rollback(std::string* error)
{
    m_insertPage.clear();
    m_lvalPage.clear();
    if (m_path.empty()) {
        if (error)
            *error = "no file to reload";
        return false;
    }
    if (!hasChanges())
        return true;
    return load(error);
}

} // namespace orl::jet
