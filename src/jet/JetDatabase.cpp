// Reading side of the Jet engine: file loading, catalog, table definitions and rows.
#include "jet/JetDatabase.h"
#include "jet/JetImpl.h"
#include "jet/JetPages.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace orl::jet {

// Every page read and write of the database goes through this PageStore.
Database::Database()
    : m_pages(std::make_unique<PageStore>())
{
}
Database::~Database() = default;

bool Database::hasChanges() const { return m_pages->hasChanges(); }
uint32_t Database::pageCount() const { return m_pages->pageCount(); }

// Linear, case-insensitive search where the first match wins. Returns -1 when no column matches.
int Table::columnIndex(std::string_view n) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (iequals(columns[i].name, n))
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Page access

const uint8_t* Database::Impl::page(const Database& db, uint32_t n) { return db.m_pages->read(n); }

uint8_t* Database::Impl::pageW(Database& db, uint32_t n) { return db.m_pages->write(n); }

// A data page holds its row count at byte 12 and one 2-byte slot per row from byte 14.
// kRowOffsetMask keeps the offset part of a slot. The function returns [start, end) after checking
// that the slot table fits the page and that the row lies between the slot table and the page end.
// Example: if slot 0 holds 3900 and slot 1 holds 3850, row 1 spans [3850, 3900).
std::pair<uint16_t, uint16_t> Database::Impl::rowBounds(const uint8_t* pg, int row)
{
    const int count = rd16(pg + 12);
    if (row < 0 || row >= count || 14 + 2 * count > int(kPage))
        throw JetError("row " + std::to_string(row) + " is not on its page");
    const uint16_t start = rd16(pg + 14 + 2 * row) & kRowOffsetMask;
    // Rows are packed from the end of the page: a row ends where the row before it in the slot list starts.
    const uint16_t end = row == 0 ? uint16_t(kPage) : uint16_t(rd16(pg + 14 + 2 * (row - 1)) & kRowOffsetMask);
    if (start < 14 + 2 * count || end > kPage || start > end)
        throw JetError("row " + std::to_string(row) + " has a damaged offset");
    return {start, end};
}

// A row pointer packs the page number in its upper 24 bits and the row index in the low 8 bits.
// Example: 0x00012A03 is page 0x12A (298), row 3. The bytes are returned as a copy.
std::string Database::Impl::rowBytes(const Database& db, uint32_t ptr)
{
    const uint32_t pageNo = ptr >> 8;
    const int row = int(ptr & 0xFF);
    const uint8_t* pg = page(db, pageNo);
    if (pg[0] != 0x01)
        throw JetError("page " + std::to_string(pageNo) + " is not a data page");
    auto [s, e] = rowBounds(pg, row);
    return std::string(reinterpret_cast<const char*>(pg + s), e - s);
}

// ---------------------------------------------------------------------------------------------------------------
// Usage maps

std::set<uint32_t> Database::Impl::readUsageMap(const Database& db, uint32_t ptr)
{
    std::set<uint32_t> pages;
    // A zero pointer means no map, which gives an empty set.
    if (ptr == 0)
        return pages;
    const std::string row = rowBytes(db, ptr);
    if (row.empty())
        throw JetError("empty usage map");
    const auto* p = reinterpret_cast<const uint8_t*>(row.data());
    const uint32_t total = db.pageCount();
    // The first byte selects the format. Type 0 holds a 4-byte start page followed by a bitmap,
    // where bit b of byte i marks page start + (i - 5) * 8 + b. Example: start 100, byte 6, bit 2
    // gives page 110.
    if (p[0] == 0) {
        if (row.size() < 5)
            throw JetError("short usage map");
        const uint32_t start = rd32(p + 1);
        for (size_t i = 5; i < row.size(); ++i)
            for (int b = 0; b < 8; ++b)
                if (p[i] & (1 << b)) {
                    // The sum is widened to 64 bits so it cannot wrap before it is compared with
                    // the page count. Pages at or past the end of the file are dropped.
                    const uint64_t pg = uint64_t(start) + (i - 5) * 8 + b;
                    if (pg < total)
                        pages.insert(uint32_t(pg));
                }
    } else if (p[0] == 1) {
        // In type 1, each 4-byte entry names a bitmap page whose bytes after a 4-byte header each
        // cover 8 pages. Entry k covers the pages from k * perPage.
        const uint32_t perPage = (kPage - 4) * 8;
        for (size_t i = 1, k = 0; i + 4 <= row.size(); i += 4, ++k) {
            const uint32_t mapPage = rd32(p + i);
            // A zero entry has no bitmap page, but k still advances so that later entries keep
            // their ranges.
            if (mapPage == 0)
                continue;
            const uint8_t* mp = page(db, mapPage);
            if (mp[0] != 0x05)
                throw JetError("usage map page " + std::to_string(mapPage) + " has the wrong type");
            for (uint32_t j = 4; j < kPage; ++j)
                if (mp[j])
                    for (int b = 0; b < 8; ++b)
                        if (mp[j] & (1 << b)) {
                            const uint64_t pg = uint64_t(k) * perPage + (j - 4) * 8 + b;
                            if (pg < total)
                                pages.insert(uint32_t(pg));
                        }
        }
    } else {
        throw JetError("unknown usage map type " + std::to_string(p[0]));
    }
    return pages;
}

// ---------------------------------------------------------------------------------------------------------------
// Table definitions

std::string Database::Impl::tdefBytes(const Database& db, uint32_t pageNo, std::vector<uint32_t>* chain)
{
    // Follows the next-page link at offset 4. The first page is kept whole and later pages drop
    // their 8-byte header, so offsets continue as if the definition were one block. The seen set
    // and the 64-page limit stop loops. When chain is given, it receives the page numbers in
    // order.
    std::string buf;
    std::set<uint32_t> seen;
    uint32_t p = pageNo;
    while (p != 0) {
        if (!seen.insert(p).second || seen.size() > 64)
            throw JetError("table definition pages form a loop");
        const uint8_t* pg = page(db, p);
        if (pg[0] != 0x02)
            throw JetError("page " + std::to_string(p) + " is not a table definition");
        if (chain)
            chain->push_back(p);
        if (buf.empty())
            buf.assign(reinterpret_cast<const char*>(pg), kPage);
        else
            buf.append(reinterpret_cast<const char*>(pg + 8), kPage - 8);
        p = rd32(pg + 4);
    }
    return buf;
}

Table Database::Impl::parseTdef(const Database& db, uint32_t pageNo, const std::string& name)
{
    // Every read goes through need(), which throws when a position would pass the end of the
    // concatenated pages.
    const std::string buf = tdefBytes(db, pageNo, nullptr);
    const auto* b = reinterpret_cast<const uint8_t*>(buf.data());
    const size_t n = buf.size();
    auto need = [&](size_t pos, size_t len) {
        if (pos + len > n)
            throw JetError("table definition of " + name + " is truncated");
    };
    need(0, 63);
    Table t;
    t.name = name;
    t.tdefPage = pageNo;
    t.rowCount = rd32(b + 16);
    t.autoNumber = rd32(b + 20);
    // loadCatalog may later also mark the table as system from its catalog flags or its name.
    t.system = b[40] == 0x53;
    const int numVarCols = rd16(b + 43);
    const int numCols = rd16(b + 45);
    const int numIdx = int(rd32(b + 47));
    const int numRealIdx = int(rd32(b + 51));
    // These limits reject damaged counts before the counts drive the loops below.
    if (numCols > 255 || numIdx > 1000 || numRealIdx > 1000 || numVarCols > 255)
        throw JetError("table definition of " + name + " is damaged (" + std::to_string(numCols) + " columns, " + std::to_string(numVarCols) + " variable, " + std::to_string(numIdx) + "/" + std::to_string(numRealIdx) + " indexes)");
    t.ownedMap = rd32(b + 55);
    t.freeMap = rd32(b + 59);
    // The column descriptors follow the 63-byte header and one 12-byte entry per real index.
    // Example: two real indexes put them at 87. Each section starts where the one before it ends,
    // so the sections must be read in this order.
    size_t pos = 63 + size_t(12) * numRealIdx;
    for (int i = 0; i < numCols; ++i) {
        need(pos, 25);
        Column c;
        c.type = ColType(b[pos]);
        c.number = rd16(b + pos + 5);
        c.varIndex = rd16(b + pos + 7);
        c.precision = b[pos + 11];
        c.scale = b[pos + 12];
        c.flags = b[pos + 15];
        c.extFlags = b[pos + 16];
        c.fixedOffset = rd16(b + pos + 21);
        c.length = rd16(b + pos + 23);
        t.columns.push_back(c);
        pos += 25;
    }
    for (auto& c : t.columns) {
        need(pos, 2);
        const size_t len = rd16(b + pos);
        need(pos + 2, len);
        c.name = decodeText(b + pos + 2, len);
        pos += 2 + len;
    }
    for (int i = 0; i < numRealIdx; ++i) {
        need(pos, 52);
        RealIndex ri;
        ri.number = i;
        ri.blockPos = pos;
        // countPos points 4 bytes into this index's 12-byte entry in the header area.
        ri.countPos = 63 + size_t(12) * i + 4;
        // There are up to ten 3-byte slots, each a column number followed by a byte whose bit 0 is
        // stored with it. 0xFFFF marks an unused slot.
        for (int k = 0; k < 10; ++k) {
            const uint16_t col = rd16(b + pos + 4 + 3 * k);
            if (col != 0xFFFF)
                ri.columns.push_back({col, (b[pos + 6 + 3 * k] & 0x01) != 0});
        }
        ri.usageMap = rd32(b + pos + 34);
        ri.rootPage = rd32(b + pos + 38);
        ri.flags = b[pos + 46];
        t.realIndexes.push_back(ri);
        pos += 52;
    }
    for (int i = 0; i < numIdx; ++i) {
        need(pos, 28);
        LogicalIndex li;
        li.number = int(rd32(b + pos + 4));
        li.realIndex = int(rd32(b + pos + 8));
        li.type = b[pos + 23];
        t.logicalIndexes.push_back(li);
        pos += 28;
    }
    for (auto& li : t.logicalIndexes) {
        need(pos, 2);
        const size_t len = rd16(b + pos);
        need(pos + 2, len);
        li.name = decodeText(b + pos + 2, len);
        pos += 2 + len;
    }
    // Maps of the pages holding each memo/OLE column's long values, ended by FF FF (absent in some files).
    while (pos + 2 <= n) {
        // The loop also stops at a column that is not a memo or OLE column of this table, or when
        // 10 bytes no longer fit.
        const uint16_t colNum = rd16(b + pos);
        if (colNum == 0xFFFF || pos + 10 > n)
            break;
        auto it = std::find_if(t.columns.begin(), t.columns.end(), [&](const Column& c) {
            return c.number == colNum && (c.type == ColType::Memo || c.type == ColType::Ole);
        });
        if (it == t.columns.end())
            break;
        it->lvOwnedMap = rd32(b + pos + 2);
        it->lvFreeMap = rd32(b + pos + 6);
        pos += 10;
    }
    // Columns are listed by number in rows; keep definition order but make sure numbers are sane.
    for (const auto& c : t.columns) {
        // A fixed column whose offset plus length passes 4096 bytes makes the whole definition
        // fail.
        if (c.isFixed() && size_t(c.fixedOffset) + c.length > 4096)
            throw JetError("column " + c.name + " of " + name + " is damaged");
    }
    return t;
}

// ---------------------------------------------------------------------------------------------------------------
// Rows

namespace {

// Divides the 128-bit magnitude by 10 in long-division style, from w[0] downward, and collects
// each remainder as the next lowest digit until the quotient is zero. Example: magnitude 5 with
// scale 2 gives digits "5", padded to "500", reversed to "005", then "0.05".
std::string numericToText(const uint8_t* p, int scale)
{
    // Sign byte, then a 128-bit magnitude stored as four little-endian 32-bit words, most significant first.
    const bool neg = p[0] & 0x80;
    uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = rd32(p + 1 + 4 * i);
    std::string digits;
    bool zero = false;
    while (!zero) {
        uint64_t rem = 0;
        zero = true;
        for (int i = 0; i < 4; ++i) {
            // rem is below 10, so rem << 32 | w[i] always fits in 64 bits.
            const uint64_t cur = (rem << 32) | w[i];
            w[i] = uint32_t(cur / 10);
            rem = cur % 10;
            if (w[i])
                zero = false;
        }
        digits.push_back(char('0' + rem));
    }
    // Padding to scale + 1 digits leaves at least one digit before the decimal point.
    while (int(digits.size()) <= scale)
        digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    // A negative value whose digits are all zero is printed without a sign.
    if (neg && digits.find_first_not_of("0.") != std::string::npos)
        digits.insert(digits.begin(), '-');
    return digits;
}

// The first three GUID fields are read little-endian and the last eight bytes are printed in
// stored order. The 38 characters plus the terminator fit in 40.
std::string guidToText(const uint8_t* p)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rd32(p), rd16(p + 4),
                  rd16(p + 6), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    return buf;
}

} // namespace

// The 12-byte header holds the length in its low 30 bits and the row pointer at offset 4. The top
// bit means the data follows inline, and the next bit means it lies in one other row. With neither
// bit set, the data spans a chain of rows, each starting with the 4-byte pointer to the next.
std::string Database::Impl::readLongValue(const Database& db, const uint8_t* p, size_t n)
{
    if (n < 12)
        throw JetError("memo field is too short");
    const uint32_t word = rd32(p);
    const uint32_t len = word & 0x3FFFFFFF;
    const uint32_t ptr = rd32(p + 4);
    // The length is checked against the file size first, so a damaged length cannot ask for more
    // than the file holds.
    if (len > uint64_t(db.pageCount()) * kPage)
        throw JetError("memo value is longer than the file");
    if (word & 0x80000000u) {
        if (12 + size_t(len) > n)
            throw JetError("inline memo value is truncated");
        return std::string(reinterpret_cast<const char*>(p + 12), len);
    }
    if (word & 0x40000000u) {
        std::string row = rowBytes(db, ptr);
        if (row.size() < len)
            throw JetError("memo value is truncated");
        row.resize(len);
        return row;
    }
    std::string out;
    uint32_t cur = ptr;
    int guard = 0;
    while (cur != 0 && out.size() < len) {
        // Counting hops stops a chain that cycles back on itself.
        if (++guard > 100000)
            throw JetError("memo page chain forms a loop");
        const std::string row = rowBytes(db, cur);
        if (row.size() < 4)
            throw JetError("memo page chain is damaged");
        cur = rd32(reinterpret_cast<const uint8_t*>(row.data()));
        out.append(row, 4, std::string::npos);
    }
    if (out.size() < len)
        throw JetError("memo value is truncated");
    // The last row of a chain can hold more bytes than the value needs, so the result is cut to
    // the stated length.
    out.resize(len);
    return out;
}

// A row starts with its 2-byte column count. It ends with a null mask of one bit per column,
// preceded by the variable-column count and an offset table read backwards from the end. Fixed
// columns lie at 2 + fixedOffset. Example: 10 columns give a 2-byte mask.
std::vector<Value> Database::Impl::decodeRow(const Database& db, const Table& t, const uint8_t* r, size_t n)
{
    std::vector<Value> out(t.columns.size());
    if (n < 2)
        throw JetError("row too short");
    const int rowCols = rd16(r);
    const size_t maskLen = (size_t(rowCols) + 7) / 8;
    if (maskLen + 4 > n)
        throw JetError("row too short for its null mask");
    const uint8_t* mask = r + n - maskLen;
    const int varCount = rd16(r + n - maskLen - 2);
    if (size_t(varCount) * 2 + 4 + maskLen > n)
        throw JetError("row has a damaged variable-column table");
    // Entry i sits 2 * i bytes further from the end than entry 0. Column i ends where entry i + 1
    // starts, so the table has varCount + 1 entries.
    auto varOffset = [&](int i) -> size_t { return rd16(r + n - maskLen - 4 - 2 * i); };
    for (size_t ci = 0; ci < t.columns.size(); ++ci) {
        const Column& c = t.columns[ci];
        if (c.number >= rowCols)
            continue; // a column added after the row was written
        // Example: column number 9 reads bit 1 of mask[1].
        const bool present = (mask[c.number / 8] >> (c.number % 8)) & 1;
        // A Bool's value is its mask bit itself, so it is never NULL.
        if (c.type == ColType::Bool) {
            out[ci] = Value::boolean(present);
            continue;
        }
        if (!present)
            continue;
        const uint8_t* p = nullptr;
        size_t len = 0;
        if (c.isFixed()) {
            p = r + 2 + c.fixedOffset;
            len = c.length;
            if (2 + size_t(c.fixedOffset) + len > n)
                throw JetError("fixed column " + c.name + " lies outside its row");
        } else {
            // A variable column beyond this row's offset table stays NULL.
            if (c.varIndex >= varCount)
                continue;
            const size_t s = varOffset(c.varIndex), e = varOffset(c.varIndex + 1);
            if (s > e || e > n)
                throw JetError("variable column " + c.name + " has a damaged offset");
            p = r + s;
            len = e - s;
        }
        auto needLen = [&](size_t k) {
            if (len < k)
                throw JetError("column " + c.name + " is too short");
        };
        switch (c.type) {
        case ColType::Byte: needLen(1); out[ci] = Value::integer(p[0]); break;
        case ColType::Int: needLen(2); out[ci] = Value::integer(int16_t(rd16(p))); break;
        case ColType::Long: needLen(4); out[ci] = Value::integer(int32_t(rd32(p))); break;
        case ColType::Money: {
            needLen(8);
            // The two 32-bit halves form one little-endian 64-bit integer, which is passed raw to
            // Value::currency.
            const uint64_t v = uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32);
            out[ci] = Value::currency(int64_t(v));
            break;
        }
        case ColType::Float: {
            needLen(4);
            float f;
            const uint32_t v = rd32(p);
            // memcpy reinterprets the bits without breaking aliasing rules.
            std::memcpy(&f, &v, 4);
            out[ci] = Value::real(f);
            break;
        }
        case ColType::Double:
        case ColType::DateTime: {
            needLen(8);
            double d;
            const uint64_t v = uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32);
            std::memcpy(&d, &v, 8);
            // DateTime shares the double layout, and only the Value kind differs.
            out[ci] = c.type == ColType::Double ? Value::real(d) : Value::dateTime(d);
            break;
        }
        case ColType::Numeric: needLen(17); out[ci] = Value::decimal(numericToText(p, c.scale)); break;
        case ColType::Guid: {
            needLen(16);
            Value v;
            v.kind = Value::Kind::Guid;
            v.text = guidToText(p);
            out[ci] = v;
            break;
        }
        case ColType::Text: out[ci] = Value::str(decodeText(p, len)); break;
        case ColType::Binary: out[ci] = Value::binary(std::string(reinterpret_cast<const char*>(p), len)); break;
        case ColType::Memo: {
            // An empty memo gives an empty string, not NULL, and the OLE case below does the same
            // with empty bytes.
            if (len == 0) {
                out[ci] = Value::str({});
                break;
            }
            const std::string raw = readLongValue(db, p, len);
            out[ci] = Value::str(decodeText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
            break;
        }
        case ColType::Ole: {
            if (len == 0) {
                out[ci] = Value::binary({});
                break;
            }
            out[ci] = Value::binary(readLongValue(db, p, len));
            break;
        }
        default:
            // Unknown column types are kept as raw bytes.
            out[ci] = Value::binary(std::string(reinterpret_cast<const char*>(p), len));
            break;
        }
    }
    return out;
}

void Database::Impl::forEachRow(const Database& db, const Table& t,
                                const std::function<bool(uint32_t, int, const uint8_t*, size_t)>& fn)
{
    // Pages are visited in ascending order, because the usage map is a std::set. fn receives the
    // page, the slot index and the row bytes, and returning false stops the walk.
    const std::set<uint32_t> pages = readUsageMap(db, t.ownedMap);
    // The callback may read other pages (memo values), which can push this one out of the page cache: each row
    // is handed over as a copy and the page looked up again for the next one.
    std::string row;
    for (uint32_t pn : pages) {
        const uint8_t* pg = page(db, pn);
        // Pages that are not data pages owned by this table's definition are skipped.
        if (pg[0] != 0x01 || rd32(pg + 4) != t.tdefPage)
            continue;
        const int count = rd16(pg + 12);
        if (14 + 2 * count > int(kPage))
            throw JetError("data page " + std::to_string(pn) + " is damaged");
        for (int r = 0; r < count; ++r) {
            pg = page(db, pn);
            const uint16_t slot = rd16(pg + 14 + 2 * r);
            // Deleted slots are skipped.
            if (slot & kRowDeleted)
                continue;
            auto [s, e] = rowBounds(pg, r);
            if (slot & kRowLookup) {
                // The row moved: follow its pointer (one hop).
                if (e - s < 4)
                    throw JetError("overflow pointer is damaged");
                // The stub's first 4 bytes are a row pointer in rowBytes' format. The row it
                // points to is not checked for flags.
                row = rowBytes(db, rd32(pg + s));
            } else {
                row.assign(reinterpret_cast<const char*>(pg + s), e - s);
            }
            if (!fn(pn, r, reinterpret_cast<const uint8_t*>(row.data()), row.size()))
                return;
        }
    }
}

// Each row is decoded into Values before the callback sees it. Any exception from damaged data
// becomes false plus a message naming the table. A callback that stops early still gives true.
bool Database::readRows(const Table& t, const std::function<bool(const std::vector<Value>&)>& row,
                        std::string* error)
{
    PageRelease release(*m_pages);
    try {
        Impl::forEachRow(*this, t, [&](uint32_t, int, const uint8_t* r, size_t n) {
            return row(Impl::decodeRow(*this, t, r, n));
        });
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = std::string("cannot read table ") + t.name + ": " + e.what();
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Opening

std::unique_ptr<Database> Database::fromBytes(std::vector<uint8_t> bytes, std::string* error)
{
    // An in-memory image is always read-only. It has no path, so error messages name it
    // "database".
    std::unique_ptr<Database> db(new Database());
    db->m_readOnly = true;
    db->m_pages->attachMemory(std::move(bytes));
    if (!db->loadCatalog(error))
        return nullptr;
    return db;
}

std::unique_ptr<Database> Database::open(const std::string& path, std::string* error, bool readOnly)
{
    std::unique_ptr<Database> db(new Database());
    db->m_path = path;
    db->m_readOnly = readOnly;
    if (!db->load(error))
        return nullptr;
    // The page store's release() is called only after a successful load.
    db->m_pages->release();
    return db;
}

bool Database::load(std::string* error)
{
    // Tables and relations are cleared first, so if opening the file fails the table list is
    // empty.
    m_tables.clear();
    m_relations.reset();
    return openPages(error) && loadCatalog(error);
}

bool Database::openPages(std::string* error)
{
    m_pages->detach();
    // A writer may move a new file in while this one is opened: open again until the stamp before and after agree.
    // The open handle keeps the content it opened, whatever another writer does afterwards.
    for (int attempt = 0;; ++attempt) {
        const FileStamp before = fileStamp(m_path);
        std::FILE* f = openForReading(m_path);
        if (!f) {
            if (error)
                *error = "cannot open " + m_path;
            return false;
        }
        const int64_t size = openFileSize(f);
        if (size < 0) {
            std::fclose(f);
            if (error)
                *error = "cannot read " + m_path;
            return false;
        }
        m_stamp = fileStamp(m_path);
        m_pages->attachFile(f, uint64_t(size), m_path, m_stamp);
        // The stamp taken before opening must match the one taken after attaching. Otherwise the
        // file is opened again, up to six tries, and the last open is kept.
        if (m_stamp == before || attempt == 5)
            break;
        m_pages->detach();
    }
    return true;
}

bool Database::loadCatalog(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = (m_path.empty() ? std::string("database") : m_path) + ": " + why;
        return false;
    };
    static const char kMagic[] = "Standard Jet DB";
    // At least three pages are needed, because the catalog's definition is read from page 2.
    if (m_pages->baseBytes() < 3 * kPage)
        return fail("not an Access (Jet) database file");
    std::vector<uint8_t> hdr;
    try {
        const uint8_t* first = m_pages->read(0);
        // The first 0x98 header bytes are copied so that masking changes the copy, not the page in
        // the store.
        hdr.assign(first, first + 0x98);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Only the 15 characters of the magic are compared, not its terminating NUL.
    if (hdr[0] != 0 || hdr[1] != 1 || std::memcmp(hdr.data() + 4, kMagic, 15) != 0)
        return fail("not an Access (Jet) database file");
    // The version byte at 0x14 must be 1. A 0 gets the Jet 3 message.
    if (hdr[0x14] != 1)
        return fail(hdr[0x14] == 0 ? "Jet 3 (Access 97) files are not supported, only Jet 4 (Access 2000-2003)"
                                   : "only Jet 4 (Access 2000-2003) files are supported");
    if (m_pages->baseBytes() % kPage != 0)
        return fail("the file is truncated (its size is not a whole number of pages)");
    // A database key other than 0 means every page is encrypted.
    Impl::maskHeader(hdr.data());
    if (rd32(hdr.data() + 0x3E) != 0)
        return fail("encrypted databases are not supported");
    try {
        // Catalog rows are all decoded before any table definition is parsed.
        Table sys = Impl::parseTdef(*this, 2, "MSysObjects");
        const int cId = sys.columnIndex("Id"), cParent = sys.columnIndex("ParentId"),
                  cName = sys.columnIndex("Name"), cType = sys.columnIndex("Type"), cFlags = sys.columnIndex("Flags");
        if (cId < 0 || cParent < 0 || cName < 0 || cType < 0)
            return fail("the system catalog is damaged");
        std::vector<std::vector<Value>> rows;
        Impl::forEachRow(*this, sys, [&](uint32_t, int, const uint8_t* r, size_t n) {
            rows.push_back(Impl::decodeRow(*this, sys, r, n));
            return true;
        });
        // The Tables container holds the tables; find it by name.
        int64_t tablesId = -1;
        for (const auto& r : rows)
            if (r[cType].i == 3 && r[cName].text == "Tables")
                tablesId = r[cId].i;
        m_tables.clear();
        for (const auto& r : rows) {
            // Only rows whose Type, ignoring bit 15, is 1 and whose parent is the Tables container
            // are loaded as tables.
            if (r[cType].isNull() || (r[cType].i & 0x7FFF) != 1 || r[cParent].i != tablesId)
                continue;
            // The low 24 bits of Id give the page of the table's definition. Example: Id
            // 0x0000012F gives page 303.
            const uint32_t tdef = uint32_t(r[cId].i) & 0x00FFFFFF;
            const int64_t flags = cFlags >= 0 ? r[cFlags].i : 0;
            Table t = Impl::parseTdef(*this, tdef, r[cName].text);
            // A table is also marked system when its flags share a bit with 0x80000002 or its name
            // starts with MSys.
            t.system = t.system || (flags & 0x80000002) != 0 || r[cName].text.rfind("MSys", 0) == 0;
            m_tables.push_back(std::move(t));
        }
        // When the catalog does not list MSysObjects, the definition read from page 2 is put
        // first.
        if (!table("MSysObjects"))
            m_tables.insert(m_tables.begin(), sys);
    } catch (const std::exception& e) {
        return fail(std::string("damaged database: ") + e.what());
    }
    return true;
}

std::vector<std::string> Database::tableNames(bool withSystem) const
{
    std::vector<std::string> names;
    for (const auto& t : m_tables)
        if (withSystem || !t.system)
            names.push_back(t.name);
    return names;
}

// Case-insensitive search. The pointer goes into m_tables and becomes invalid once load() clears
// the list.
const Table* Database::table(std::string_view name) const
{
    for (const auto& t : m_tables)
        if (iequals(t.name, name))
            return &t;
    return nullptr;
}

// The RC4 keystream of the header mask.
void Database::Impl::maskHeader(uint8_t* hdr)
{
    // Runs the RC4 key schedule over this fixed 4-byte key. It then XORs 0x80 keystream bytes into
    // header bytes 0x18 through 0x97, which is exactly the range loadCatalog copies. Applying it
    // twice restores the original bytes.
    static const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int k = 0, i = 0, j = 0; k < 0x80; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        hdr[0x18 + k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

} // namespace orl::jet
