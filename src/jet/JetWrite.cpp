// Writing side of the Jet engine: pages, usage maps, table definitions, inserts and deletes (row codec, index
// writer and commits have their own files).
#include "jet/JetImpl.h"
#include "jet/JetPages.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace orl::jet {


// ---------------------------------------------------------------------------------------------------------------
// Data page rows

uint32_t Database::Impl::addRow(Database& db, uint32_t pageNo, const std::string& row)
{
    // Places the row just below the lowest row already on the page while the slot table grows up
    // from byte 14. It returns page << 8 | slot, or 0xFFFFFFFF when the page has no room. Example:
    // with 2 rows, the lowest at 3900, and a 100-byte row, start is 3800 and slotsEnd is 20, so
    // slot 2 points at 3800 and 3780 bytes stay free.
    const uint8_t* pr = page(db, pageNo);
    const int count = rd16(pr + 12);
    // A row number must fit the low 8 bits of a row pointer, so the page takes at most 255 slots.
    if (count >= 255)
        return 0xFFFFFFFF;
    int lowest = kPage;
    for (int r = 0; r < count; ++r)
        lowest = std::min<int>(lowest, rd16(pr + 14 + 2 * r) & kRowOffsetMask);
    const int start = lowest - int(row.size());
    const int slotsEnd = 14 + 2 * (count + 1);
    // The free gap must hold both the row and its new 2-byte slot.
    if (start < slotsEnd)
        return 0xFFFFFFFF;
    uint8_t* pg = pageW(db, pageNo);
    std::memcpy(pg + start, row.data(), row.size());
    wr16(pg + 14 + 2 * count, uint32_t(start));
    wr16(pg + 12, uint32_t(count + 1));
    // The word at byte 2 holds the free space, the gap between the end of the slot table and the
    // lowest row.
    wr16(pg + 2, uint32_t(start - slotsEnd));
    return (pageNo << 8) | uint32_t(count);
}

// Rewrites one row in place with a new length, moving the other rows of the page (their numbers stay).
void Database::Impl::replaceRow(Database& db, uint32_t ptr, const std::string& row)
{
    // Copies out every row and the flag bits of its slot, swaps in the new bytes, and repacks all
    // rows down from the page end in slot order. Slot numbers and flags stay the same, so row
    // pointers held elsewhere still lead to the same rows.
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
    // The repacked rows must fit a single page. Otherwise this throws, and the page is left
    // untouched.
    if (total > kPage)
        throw JetError("no room on page " + std::to_string(pageNo));
    uint8_t* pg = pageW(db, pageNo);
    std::vector<uint8_t> head(pg, pg + 14);
    // Everything except the 14-byte header is cleared, so no stale bytes stay in the free gap.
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
    // The global page map is row 0 of page 1: a type byte that must be 0, a 4-byte first page
    // number, and then a bitmap. In this map a set bit means the page is free.
    const uint32_t ptr = (1u << 8) | 0u;
    std::string row = rowBytes(db, ptr);
    if (row.size() < 5 || row[0] != 0)
        throw JetError("the global page map is damaged");
    const uint32_t start = rd32(reinterpret_cast<const uint8_t*>(row.data()) + 1);
    // Pages before the map's first page are not tracked, so nothing changes for them.
    if (pg < start)
        return;
    const uint32_t bit = pg - start;
    const size_t need = 5 + bit / 8 + 1;
    if (need > row.size()) {
        // Marking an uncovered page free needs no growth, because pages the map does not cover
        // count as free already.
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
    // The row length stays the same, so the byte is patched directly on page 1 instead of
    // rewriting the row.
    uint8_t* pgw = pageW(db, 1);
    auto [s, e] = rowBounds(pgw, 0);
    (void)e;
    uint8_t& b = pgw[s + 5 + bit / 8];
    if (used)
        b &= uint8_t(~(1u << (bit % 8)));
    else
        b |= uint8_t(1u << (bit % 8));
}

// Takes the first page the global map marks free, skipping pages 0 and 1 and numbers not below the
// page count, and appends a page only when none is found. Either way the page is cleared and
// marked used, and the caller formats it.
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
        found = db.m_pages->append();
    }
    uint8_t* pg = pageW(db, found);
    std::memset(pg, 0, kPage);
    setGlobalBit(db, found, true);
    return found;
}

// Clears the page and marks it free in the global map only. Callers clear it from the table usage
// maps themselves, as deleteRowsAt does.
void Database::Impl::freePage(Database& db, uint32_t n)
{
    uint8_t* pg = pageW(db, n);
    std::memset(pg, 0, kPage);
    setGlobalBit(db, n, false);
}

// Sets or clears a page's bit in a table usage map, where a set bit means the page belongs to the
// map. Type 0 keeps a start page and a bitmap inline in the row. Type 1 holds 4-byte page numbers,
// each naming a bitmap page that covers perPage pages, with bits from byte 4. A mapPtr of 0 means
// no map, and the call does nothing.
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
        // Inside the inline range the row keeps its length, so the changed bytes are copied
        // straight back over the row on its page.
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
    // Slot k covers pages k * perPage up to (k + 1) * perPage - 1.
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
        // A bitmap page is allocated the first time a page in its range is set. Its number goes
        // into the slot, and the row is patched in place at the same length.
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
    // Every bitmap page of a type-1 map must start with the 0x05 byte written above.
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
    // Finds a table case-insensitively and returns the first match, as a pointer into db.m_tables.
    // deleteRowsAt looks its table up again after deleteChildren has run.
    for (auto& t : db.m_tables)
        if (iequals(t.name, name))
            return &t;
    return nullptr;
}

// Writes bytes at a position of the (possibly multi-page) table definition.
void Database::Impl::writeTdefAt(Database& db, uint32_t tdefPage, size_t pos, const uint8_t* data, size_t n)
{
    // Maps a flat offset in the definition to a page. The first page holds offsets 0 to kPage - 1,
    // and each later page of the chain holds kPage - 8 bytes after its 8-byte header, so offset
    // kPage + 10 lands on page 1 at byte 18.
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

void Database::Impl::writeTdefCounters(Database& db, const Table& t)
{
    // The row count and the autonumber counter sit at bytes 16 and 20 of the first definition
    // page. Inserts and deletes rewrite only these two.
    uint8_t* pg = pageW(db, t.tdefPage);
    wr32(pg + 16, t.rowCount);
    wr32(pg + 20, t.autoNumber);
}

// Builds and writes the definition of a new table; `t` must have columns, indexes and maps filled in.
void Database::Impl::buildTdef(Database& db, Table& t, const std::vector<uint32_t>& memoMaps, uint8_t tableType)
{
    // Lays the definition out as a 63-byte header, 12 bytes per real index, a 25-byte block per
    // column, the column names, the real index blocks, the logical index blocks, their names, the
    // memo map triples, and a 0xFFFF terminator. All of it must fit one page.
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
        // The header stores the highest column number plus one, so gaps in the numbering count.
        // Columns numbered 0, 1 and 5 store 6.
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
        // The offset of the second word of each index's 12-byte entry is recorded in the RealIndex
        // as the entry is written. blockPos below does the same for its block.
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
        // Every real index block has exactly 10 column slots. Unused slots hold 0xFFFF and 0, and
        // columns past the tenth are not written.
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
    // memoMaps is read in triples of a 16-bit value followed by two 32-bit values.
    for (size_t i = 0; i + 2 < memoMaps.size() + 1 && i + 2 <= memoMaps.size(); i += 3) {
        put16(b, memoMaps[i]);
        put32(b, memoMaps[i + 1]);
        put32(b, memoMaps[i + 2]);
    }
    put16(b, 0xFFFF);
    if (b.size() > kPage)
        throw JetError("table definition of " + t.name + " does not fit one page");
    auto* hh = reinterpret_cast<uint8_t*>(b.data());
    // Byte 2 gets the free space left on the page, and byte 8 gets the definition length minus 8.
    wr16(hh + 2, uint32_t(kPage - b.size()));
    wr32(hh + 8, uint32_t(b.size() - 8));
    uint8_t* pg = pageW(db, t.tdefPage);
    std::memset(pg, 0, kPage);
    std::memcpy(pg, b.data(), b.size());
}

// ---------------------------------------------------------------------------------------------------------------
// Public writing operations

bool Database::insertRow(const std::string& tableName, const std::vector<Value>& values, std::string* error)
{
    // The name is copied because the caller's string may live in data this call re-reads.
    const std::string table = tableName; // the name may live in a table this call re-reads
    PageRelease release(*m_pages);
    try {
        // A read-only flag refuses writes only when the database has a path.
        if (m_readOnly && !m_path.empty())
            throw JetError("the database is open read-only");
        // The write is opened before anything changes. Any exception from here on reaches the
        // catch below, which rolls back.
        Impl::beginWrite(*this);
        Table* t = Impl::tableW(*this, table);
        if (!t)
            throw JetError("no table " + table);
        // Fewer values than columns are allowed. The remaining columns get a default-constructed
        // Value.
        if (values.size() > t->columns.size())
            throw JetError("too many values for table " + t->name);
        m_lastIdentity = 0;
        // Keys first, so that a value the index cannot hold fails before anything changes.
        std::vector<Value> full(t->columns.size());
        for (size_t i = 0; i < values.size(); ++i)
            full[i] = values[i];
        // The autonumber is saved so that a duplicate key can restore it before throwing.
        const uint32_t autoBefore = t->autoNumber;
        std::string row = Impl::encodeRow(*this, *t, full);
        if (iequals(t->name, "MSysRelationships"))
            m_relations.reset();
        // The row as stored, for its index keys and its parent rows (a plain table needs neither).
        const bool parents = Impl::hasParents(*this, *t);
        // Keys and parent checks use the values decoded back from the encoded row, so they see
        // exactly what is stored.
        const std::vector<Value> stored = parents || !t->realIndexes.empty()
                                              ? Impl::decodeRow(*this, *t, reinterpret_cast<const uint8_t*>(row.data()),
                                                                row.size())
                                              : std::vector<Value>();
        if (parents)
            Impl::checkParentsExist(*this, *t, stored);
        std::vector<std::string> keys;
        std::vector<bool> anyNull, allNull;
        for (const auto& ri : t->realIndexes) {
            keys.push_back(Impl::indexKey(*t, ri, stored));
            // Each key plus 8 bytes must fit the space this limit allows on an index page, or the
            // insert is refused before any change.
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
        // The row is written only after every check has passed. Each index is then rewritten
        // whole, with the new entry appended to the entries it held.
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
        // The new row count goes to the definition page through writeTdefCounters.
        ++t->rowCount;
        Impl::writeTdefCounters(*this, *t);
        if (iequals(t->name, "MSysRelationships"))
            m_relations.reset(); // read again with the new row
        return true;
    } catch (const std::exception& e) {
        // The caller gets the error text, and the whole write is rolled back. Any error from the
        // rollback itself is discarded.
        if (error)
            *error = e.what();
        std::string ignored;
        rollback(&ignored);
        return false;
    }
}

namespace {

/// The long-value rows (memo and OLE pieces kept outside the row) a row points to, with their column.
std::vector<std::pair<uint32_t, const Column*>> longValueRows(const Database& db, const Table& t, const std::string& row)
{
    // Reads the row from both ends: the column count is at the start, the null mask ((cols + 7) /
    // 8 bytes) is last, the variable-column count sits just before the mask, and the variable
    // offsets come before that, read backwards. A truncated row yields nothing.
    std::vector<std::pair<uint32_t, const Column*>> out;
    const auto* r = reinterpret_cast<const uint8_t*>(row.data());
    const size_t n = row.size();
    if (n < 2)
        return out;
    const int rowCols = rd16(r);
    const size_t maskLen = (size_t(rowCols) + 7) / 8;
    if (maskLen + 4 > n)
        return out;
    const uint8_t* mask = r + n - maskLen;
    const int varCount = rd16(r + n - maskLen - 2);
    if (size_t(varCount) * 2 + 4 + maskLen > n)
        return out;
    auto varOffset = [&](int i) -> size_t { return rd16(r + n - maskLen - 4 - 2 * i); };
    for (const Column& c : t.columns) {
        // Only Memo and Ole columns that are not fixed, whose mask bit is set, and whose variable
        // slot exists are followed.
        if ((c.type != ColType::Memo && c.type != ColType::Ole) || c.isFixed() || c.number >= rowCols
            || c.varIndex >= varCount || !((mask[c.number / 8] >> (c.number % 8)) & 1))
            continue;
        const size_t s = varOffset(c.varIndex), e = varOffset(c.varIndex + 1);
        // A long-value header needs at least 12 bytes. The first word holds the flags, and the
        // second is a row pointer.
        if (s > e || e > n || e - s < 12)
            continue;
        const uint32_t word = rd32(r + s);
        uint32_t ptr = rd32(r + s + 4);
        if (word & 0x80000000u)
            continue; // kept inside the row
        // Flag 0x40000000 means one row holds the whole value. Otherwise the pieces form a chain
        // in which each piece's first 4 bytes point to the next, ending at 0 or after 100000
        // pieces.
        if (word & 0x40000000u) {
            out.push_back({ptr, &c});
            continue;
        }
        for (int guard = 0; ptr != 0 && guard < 100000; ++guard) {
            out.push_back({ptr, &c});
            const std::string piece = Database::Impl::rowBytes(db, ptr);
            ptr = piece.size() >= 4 ? rd32(reinterpret_cast<const uint8_t*>(piece.data())) : 0;
        }
    }
    return out;
}

} // namespace

bool Database::deleteRows(const std::string& tableName, const std::function<bool(const std::vector<Value>&)>& match,
                          int64_t* deleted, std::string* error)
{
    // Depth 0 marks a deletion started by the caller. The depth is passed on to deleteChildren for
    // cascaded deletions.
    return deleteRowsAt(tableName, match, deleted, error, 0);
}

bool Database::deleteRowsAt(const std::string& tableName,
                            const std::function<bool(const std::vector<Value>&)>& match, int64_t* deleted,
                            std::string* error, int depth)
{
    // The name is copied because the caller's string may live in data this call re-reads.
    const std::string table = tableName; // the name may live in a table this call re-reads
    PageRelease release(*m_pages);
    try {
        if (m_readOnly && !m_path.empty())
            throw JetError("the database is open read-only");
        Impl::beginWrite(*this);
        Table* t = Impl::tableW(*this, table);
        if (!t)
            throw JetError("no table " + table);
        if (iequals(t->name, "MSysRelationships"))
            m_relations.reset();
        // Collect first, change afterwards.
        std::vector<std::pair<uint32_t, int>> slots; // slots to mark deleted
        std::set<uint32_t> removed;                  // row pointers whose index entries go
        std::vector<std::vector<Value>> goneRows;    // for the relationships
        std::vector<std::pair<uint32_t, const Column*>> longRows; // memo pieces that go with the rows
        // Every row is matched and recorded before anything is marked, so the scan never reads
        // pages this call has already changed.
        const std::set<uint32_t> ownedPages = Impl::readUsageMap(*this, t->ownedMap);
        int64_t count = 0;
        for (uint32_t pn : ownedPages) {
            const uint8_t* pg = Impl::page(*this, pn);
            // Skips pages whose first byte is not 0x01 or that name another table at byte 4.
            if (pg[0] != 0x01 || rd32(pg + 4) != t->tdefPage)
                continue;
            const int rows = rd16(pg + 12);
            for (int r = 0; r < rows; ++r) {
                pg = Impl::page(*this, pn); // reading a row's memo values may have evicted the page
                const uint16_t slot = rd16(pg + 14 + 2 * r);
                if (slot & kRowDeleted)
                    continue;
                auto [s, e] = Impl::rowBounds(pg, r);
                std::string bytes(reinterpret_cast<const char*>(pg + s), e - s);
                uint32_t target = 0;
                // A slot with the lookup flag holds a 4-byte pointer to where the row now lives.
                // The row is read there, and both the old slot and the target are later marked and
                // dropped from the indexes.
                if (slot & kRowLookup) {
                    if (bytes.size() < 4)
                        throw JetError("overflow pointer is damaged");
                    target = rd32(reinterpret_cast<const uint8_t*>(bytes.data()));
                    bytes = Impl::rowBytes(*this, target);
                }
                {
                    auto values = Impl::decodeRow(*this, *t, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size());
                    // An empty match function selects every row.
                    if (match && !match(values))
                        continue;
                    goneRows.push_back(std::move(values));
                }
                for (const auto& lv : longValueRows(*this, *t, bytes))
                    longRows.push_back(lv);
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
        // When no row matches, nothing is changed, and the call succeeds with a count of 0.
        if (count == 0)
            return true;
        // Child rows go first. That may change the table list, so the pointer is looked up again.
        Impl::deleteChildren(*this, table, goneRows, depth);
        t = Impl::tableW(*this, table);
        for (auto [pn, r] : slots) {
            uint8_t* pg = Impl::pageW(*this, pn);
            // A deleted row gets both bits, which the emptiness checks below rely on.
            wr16(pg + 14 + 2 * r, rd16(pg + 14 + 2 * r) | kRowDeleted | kRowLookup);
        }
        // Each index is read whole, filtered by the removed row pointers, and written back.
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
            // An emptied page leaves both table maps and the free pages, and any cached insert
            // page pointing at it is reset to 0.
            Impl::setMapBit(*this, t->ownedMap, pn, false);
            Impl::setMapBit(*this, t->freeMap, pn, false);
            Impl::freePage(*this, pn);
            for (auto& [k, p] : m_insertPage)
                if (p == pn)
                    p = 0;
        }
        // Memo pieces of the deleted rows go too, and their pages back to the free pages once empty.
        std::map<uint32_t, const Column*> lvalPages;
        for (const auto& [ptr, col] : longRows) {
            const uint32_t pn = ptr >> 8;
            const int r = int(ptr & 0xFF);
            uint8_t* pg = Impl::pageW(*this, pn);
            // Only pages with "LVAL" at byte 4 whose slot exists are changed. Each page remembers
            // a column, so its long-value maps can be reached below.
            if (pg[0] != 0x01 || std::memcmp(pg + 4, "LVAL", 4) != 0 || r >= rd16(pg + 12))
                continue;
            wr16(pg + 14 + 2 * r, rd16(pg + 14 + 2 * r) | kRowDeleted | kRowLookup);
            lvalPages[pn] = col;
        }
        for (const auto& [pn, col] : lvalPages) {
            const uint8_t* pg = Impl::page(*this, pn);
            bool keep = false;
            for (int r = 0; r < rd16(pg + 12); ++r)
                if ((rd16(pg + 14 + 2 * r) & (kRowDeleted | kRowLookup)) != (kRowDeleted | kRowLookup))
                    keep = true;
            if (keep)
                continue;
            // A column with no long-value map skips that map. The page is still freed.
            if (col->lvOwnedMap)
                Impl::setMapBit(*this, col->lvOwnedMap, pn, false);
            if (col->lvFreeMap)
                Impl::setMapBit(*this, col->lvFreeMap, pn, false);
            Impl::freePage(*this, pn);
            for (auto& [k, p] : m_lvalPage)
                if (p == pn)
                    p = 0;
        }
        // The row count saturates at 0 rather than wrapping when more rows are deleted than were
        // counted.
        t->rowCount = count > int64_t(t->rowCount) ? 0 : t->rowCount - uint32_t(count);
        Impl::writeTdefCounters(*this, *t);
        if (iequals(t->name, "MSysRelationships"))
            m_relations.reset(); // read again without the deleted rows
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        std::string ignored;
        rollback(&ignored);
        return false;
    }
}

} // namespace orl::jet
