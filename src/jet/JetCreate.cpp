// New databases (the system catalog the Jet engine itself creates) and new tables.
#include "jet/JetImpl.h"
#include "jet/JetPages.h"
#include "jet/JetSync.h"

#include <ctime>

namespace orl::jet {

namespace {

// Start of page 0 of an engine-made file: signature, version and the masked header area holding the code page
// (1252), database key 0, the empty-password mask, the General sort order and the creation date. The catalog's
// owner and SID bytes below belong to this creation date, so both are kept together.
const uint8_t kHeader[0xA0] = {
    0x00, 0x01, 0x00, 0x00, 0x53, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x4A, 0x65, 0x74, 0x20, 0x44,
    0x42, 0x00, 0x01, 0x00, 0x00, 0x00, 0xB5, 0x6E, 0x03, 0x62, 0x60, 0x09, 0xC2, 0x55, 0xE9, 0xA9, 0x67, 0x72,
    0x40, 0x3F, 0x00, 0x9C, 0x7E, 0x9F, 0x90, 0xFF, 0x85, 0x9A, 0x31, 0xC5, 0x79, 0xBA, 0xED, 0x30, 0xBC, 0xDF,
    0xCC, 0x9D, 0x63, 0xD9, 0xE4, 0xC3, 0x9F, 0x46, 0xFB, 0x8A, 0xBC, 0x4E, 0xDF, 0x5E, 0xEC, 0x37, 0x04, 0xE1,
    0x9C, 0xFA, 0x9F, 0xFB, 0x28, 0xE6, 0x4A, 0x13, 0x8A, 0x60, 0x0D, 0x31, 0x7B, 0x36, 0xAC, 0xD7, 0xDF, 0xB1,
    0x2E, 0x51, 0x13, 0x43, 0x96, 0x0A, 0xB1, 0x33, 0x6D, 0xC4, 0x79, 0x5B, 0xCB, 0x10, 0x7C, 0x2A, 0x19, 0xD7,
    0x7C, 0x99, 0x08, 0x1F, 0x98, 0xFD, 0x2C, 0xCA, 0x99, 0xAF, 0x52, 0x95, 0x84, 0x66, 0x5F, 0x95, 0xF8, 0xD0,
    0x89, 0x24, 0x85, 0x67, 0xC6, 0x1F, 0x27, 0x44, 0xD2, 0xEE, 0xCF, 0x65, 0xED, 0xFF, 0x07, 0xC7, 0x46, 0xA1,
    0x78, 0x16, 0x0C, 0xED, 0xE9, 0x2D, 0x62, 0xD4, 0x54, 0x06, 0x00, 0x00, 0x34, 0x2E, 0x30, 0x00};

const std::string kOwnerSys = std::string("\x65\x89", 2); // owner of containers and system tables
const std::string kOwnerDb = std::string("\x64\x8B", 2);  // owner of MSysDb
// kSidAdmin holds the same two bytes as kOwnerDb; the three SIDs appear in create's ACE rows, and
// createTable copies whichever SIDs the Tables container has.
const std::string kSidAdmin = std::string("\x64\x8B", 2);
const std::string kSidUsers = std::string("\x65\x8E", 2);
const std::string kSidCreator = std::string("\x65\x8B", 2);

// Catalog Ids: the three containers have kContainerRoot as ParentId, MSysDb sits under kDatabases,
// and every table row, system or not, uses kTables as parent.
constexpr int64_t kContainerRoot = 0x0F000000;
constexpr int64_t kTables = 0x0F000001;
constexpr int64_t kDatabases = 0x0F000002;
constexpr int64_t kRelationships = 0x0F000003;
constexpr int64_t kMSysDb = 0x10000000;
// Going through int32_t sign-extends 0x80000000 to -2147483648, the value a signed 32-bit Long
// column holds for that bit pattern.
constexpr int64_t kSystemFlag = int64_t(int32_t(0x80000000u));

// One row of a system table's column layout, given by hand: number is the column's position in the
// row, varIndex its slot among variable columns, fixedOffset its place in the fixed area.
struct ColDef {
    const char* name;
    ColType type;
    uint16_t number, varIndex, fixedOffset, length;
    uint8_t flags;
};

// Number, varIndex, fixedOffset and length are taken exactly as given; nothing is computed from
// the other rows.
Column makeColumn(const ColDef& d)
{
    Column c;
    c.name = d.name;
    c.type = d.type;
    c.number = d.number;
    c.varIndex = d.varIndex;
    c.fixedOffset = d.fixedOffset;
    c.length = d.length;
    c.flags = d.flags;
    c.precision = 0x09; // General sort order 0x0409 in the bytes shared with precision/scale
    c.scale = 0x04;
    return c;
}

// Current local time as an OLE date for DateCreate and DateUpdate; if localtime fails the result
// is 0 rather than an error, and tm_year and tm_mon are shifted from their 1900 and zero-based
// origins.
double nowOle()
{
    const std::time_t t = std::time(nullptr);
    const std::tm* tmv = std::localtime(&t); // the engine is used from one thread at a time
    if (!tmv)
        return 0;
    return toOleDate(tmv->tm_year + 1900, tmv->tm_mon + 1, tmv->tm_mday, tmv->tm_hour, tmv->tm_min, tmv->tm_sec);
}

// A page of usage-map rows (data page owned by no table); returns the row pointer of a new empty inline map.
uint32_t newMapRow(Database& db, uint32_t& mapPage)
{
    // Each usage-map row is 69 zero bytes; mapPage is the caller's running page, so successive
    // rows pack onto one page, and 0 means no page is open yet.
    std::string row(69, '\0');
    // An addRow result of 0xFFFFFFFF is taken as a full page: the second attempt opens a fresh
    // page, and a failure there too throws.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!mapPage) {
            mapPage = Database::Impl::allocPage(db);
            uint8_t* w = Database::Impl::pageW(db, mapPage);
            // Same three header writes that page 1 gets in create, so map pages and the global map
            // page share one layout.
            w[0] = 0x01;
            w[1] = 0x01;
            wr16(w + 2, kPage - 14);
        }
        const uint32_t ptr = Database::Impl::addRow(db, mapPage, row);
        if (ptr != 0xFFFFFFFF)
            return ptr;
        mapPage = 0;
    }
    throw JetError("cannot place a usage map");
}

// Root of an index with no entries yet: the page records its table's definition page at offset 4
// and is marked in the index's own usage map, so tdefPage must already be allocated.
uint32_t newEmptyLeaf(Database& db, uint32_t tdefPage, uint32_t mapPtr)
{
    const uint32_t pn = Database::Impl::allocPage(db);
    uint8_t* w = Database::Impl::pageW(db, pn);
    w[0] = 0x04;
    w[1] = 0x01;
    wr16(w + 2, kPage - 0x1E0);
    wr32(w + 4, tdefPage);
    Database::Impl::setMapBit(db, mapPtr, pn, true);
    return pn;
}

// Lays out a table: maps, index roots, definition page. Columns and index columns must be filled in.
void layoutTable(Database& db, Table& t, uint32_t& mapPage, uint8_t tableType)
{
    // Order matters: owned and free maps first, then for each real index its map row and empty
    // root leaf, then Memo/Ole maps, and last buildTdef, which receives every pointer gathered
    // here.
    t.ownedMap = newMapRow(db, mapPage);
    t.freeMap = newMapRow(db, mapPage);
    for (auto& ri : t.realIndexes) {
        ri.usageMap = newMapRow(db, mapPage);
        ri.rootPage = newEmptyLeaf(db, t.tdefPage, ri.usageMap);
    }
    // Flat triples for buildTdef: column number, then two map row pointers; a table whose only
    // Memo column is number 3 gives {3, rowA, rowB}, and one without Memo or Ole columns gives an
    // empty list.
    std::vector<uint32_t> memoMaps;
    for (const auto& c : t.columns)
        if (c.type == ColType::Memo || c.type == ColType::Ole) {
            memoMaps.push_back(c.number);
            memoMaps.push_back(newMapRow(db, mapPage));
            memoMaps.push_back(newMapRow(db, mapPage));
        }
    Database::Impl::buildTdef(db, t, memoMaps, tableType);
}

// The property list of a new table (MSysObjects.LvProp): text and memo columns accept empty text, as in tables
// made with Access (the engine's own default would refuse the '' the upload writers send for empty values).
std::string tableProperties(const Table& t)
{
    // Little-endian writers: put32 writes the low then the high 16 bits, so 0x00010006 becomes
    // bytes 06 00 01 00.
    auto put16 = [](std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8 & 0xFF)); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); };
    // A name is its UTF-16 byte count followed by its code units: "AllowZeroLength" has 15 units,
    // so 2 + 30 = 32 bytes.
    auto utf16 = [&](std::string& s, const std::string& name) {
        const std::u16string u = utf8ToUtf16(name);
        put16(s, uint32_t(u.size() * 2));
        for (char16_t c : u)
            put16(s, c);
    };
    std::string names;
    utf16(names, "AllowZeroLength");
    // Four-byte signature, then blocks that each start with their total length (including the
    // 6-byte length and type prefix) and a 16-bit type: 0x0080 for the name list, 0x0000 for the
    // table, 0x0001 per column.
    std::string out = std::string("MR2\0", 4);
    // With the single name above this is 6 + 32 = 38.
    put32(out, uint32_t(6 + names.size()));
    put16(out, 0x0080);
    out += names;
    // Properties of the table itself: none.
    put32(out, 6 + 6);
    // An inner part holding only its own length 6 and a zero follows, which is why the outer
    // length is 6 + 6.
    put16(out, 0x0000);
    put32(out, 6);
    put16(out, 0);
    bool any = false;
    for (const auto& c : t.columns) {
        if (c.type != ColType::Text && c.type != ColType::Memo)
            continue;
        any = true;
        // head starts with a 4-byte placeholder that wr32 then fills with head's own size; for a
        // column named "Note" that is 4 + 2 + 8 = 14.
        std::string head;
        put32(head, 0);
        utf16(head, c.name);
        wr32(reinterpret_cast<uint8_t*>(head.data()), uint32_t(head.size()));
        std::string entry;
        // The entry starts with its own length, 9 = 2 + 1 + 1 + 2 + 2 + 1, and ends with a 16-bit
        // 1 and the byte 0x01.
        put16(entry, 9);
        entry.push_back(0x01); // enforced by the engine
        entry.push_back(0x01); // Yes/No
        put16(entry, 0);       // name number 0: AllowZeroLength
        put16(entry, 1);
        entry.push_back(0x01);
        // For "Note" the column block is 6 + 14 + 9 = 29 bytes.
        put32(out, uint32_t(6 + head.size() + entry.size()));
        put16(out, 0x0001);
        out += head + entry;
    }
    // With no Text or Memo column nothing is returned, and createTable then leaves LvProp null.
    return any ? out : std::string();
}

std::string checkName(const std::string& n, bool)
{
    // Names must be 1 to 64 bytes; since only ASCII letters, digits, space and _ pass, a UTF-8
    // name with any non-ASCII character is refused. The name comes back unchanged.
    if (n.empty() || n.size() > 64)
        throw JetError("name '" + n + "' is empty or too long");
    // Plain names only: they also appear unquoted in the program's SQL.
    for (char c : n) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' '))
            throw JetError("name '" + n + "' may only hold letters A-Z, digits, space and _");
    }
    return n;
}

} // namespace

// Builds the table in memory and in the open page image only; nothing reaches the file until
// commit. Thrown errors become false with the message prefixed and a rollback, while an insertRow
// failure returns false directly with its own message.
bool Database::createTable(const TableSpec& tableDef, std::string* error)
{
    // Guard over the page store for the whole call, so each return and each throw passes through
    // its destructor.
    PageRelease release(*m_pages);
    try {
        // A database with no path is one being built by create, which adds tables before it is
        // ever written; beginWrite also returns at once for it, taking no lock.
        if (m_readOnly && !m_path.empty())
            throw JetError("the database is open read-only");
        // Takes the writer lock and, if another program committed meanwhile, reloads first, so the
        // existence check below sees the current tables.
        Impl::beginWrite(*this);
        checkName(tableDef.name, true);
        if (table(tableDef.name))
            throw JetError("table " + tableDef.name + " already exists");
        // 1 to 255 columns, numbered from 0, so the last possible column number is 254.
        if (tableDef.columns.empty() || tableDef.columns.size() > 255)
            throw JetError("table " + tableDef.name + " needs 1 to 255 columns");
        Table t;
        t.name = tableDef.name;
        uint16_t fixedOff = 0, varIdx = 0, num = 0;
        for (const auto& cs : tableDef.columns) {
            checkName(cs.name, false);
            // Duplicates are found with iequals, so "Qty" and "QTY" clash even though checkName
            // allows both.
            for (const auto& other : t.columns)
                if (iequals(other.name, cs.name))
                    throw JetError("column " + cs.name + " appears twice");
            Column c;
            c.name = cs.name;
            c.type = cs.type;
            // Columns are numbered 0, 1, 2 … in spec order; precision 0x09 and scale 0x04 are the
            // same defaults makeColumn sets, overwritten only for Numeric.
            c.number = num++;
            c.precision = 0x09;
            c.scale = 0x04;
            uint16_t len = 0;
            bool fixed = true;
            switch (cs.type) {
            case ColType::Bool: len = 1; break;
            case ColType::Byte: len = 1; break;
            case ColType::Int: len = 2; break;
            case ColType::Long: len = 4; break;
            case ColType::Money: len = 8; break;
            case ColType::Float: len = 4; break;
            case ColType::Double: len = 8; break;
            case ColType::DateTime: len = 8; break;
            case ColType::Guid: len = 16; break;
            // Numeric is always 17 bytes; size is the precision (1–28) and scale must lie between
            // 0 and it, so size 10 scale 2 passes and size 5 scale 6 fails.
            case ColType::Numeric:
                len = 17;
                if (cs.size < 1 || cs.size > 28 || cs.scale < 0 || cs.scale > cs.size)
                    throw JetError("column " + cs.name + " has a bad precision or scale");
                c.precision = uint8_t(cs.size);
                c.scale = uint8_t(cs.scale);
                break;
            case ColType::Text:
                if (cs.size < 1 || cs.size > 255)
                    throw JetError("text column " + cs.name + " must hold 1 to 255 characters");
                // Length is in bytes, two per character: a 50-character column gets length 100,
                // and 255 characters give the 510 the catalog's own text columns use.
                len = uint16_t(cs.size * 2);
                fixed = false;
                c.extFlags = 0x01; // Unicode compression, as Access sets it
                break;
            case ColType::Binary:
                // Binary sizes are clamped rather than refused: 0 becomes 1 and 300 becomes 255.
                len = uint16_t(std::min(std::max(cs.size, 1), 255));
                fixed = false;
                break;
            case ColType::Memo:
            case ColType::Ole:
                len = 0;
                fixed = false;
                break;
            }
            c.length = len;
            // Fixed columns take consecutive offsets in spec order, except Bool, which takes no
            // space there: Long, Bool, Double get offsets 0, none and 4, and the next fixed column
            // would start at 12.
            if (fixed) {
                c.flags = 0x03;
                if (cs.type != ColType::Bool) {
                    c.fixedOffset = fixedOff;
                    fixedOff = uint16_t(fixedOff + len);
                }
            } else {
                c.flags = 0x02;
                // Variable columns get varIndex 0, 1, 2 … in spec order, counted apart from the
                // fixed ones.
                c.varIndex = varIdx++;
            }
            // AutoNumber replaces the flags with 0x07 and is refused on any type but Long.
            if (cs.autoNumber) {
                if (cs.type != ColType::Long)
                    throw JetError("AutoNumber column " + cs.name + " must be a Long Integer");
                c.flags = 0x07;
            }
            t.columns.push_back(c);
        }
        uint32_t mapPage = 0;
        // The definition page is allocated before layoutTable because each index root leaf it
        // makes records this page; 0x4E is the table type passed to buildTdef, where create passes
        // 0x53 for system tables.
        t.tdefPage = Impl::allocPage(*this);
        layoutTable(*this, t, mapPage, 0x4E);
        // Catalog row and permissions, as the engine writes them for a new table.
        Table* objects = Impl::tableW(*this, "MSysObjects");
        Table* aces = Impl::tableW(*this, "MSysACEs");
        if (!objects || !aces)
            throw JetError("the system catalog is incomplete");
        // The new table's Owner copies the MSysDb row's Owner when that row has a non-null one,
        // and otherwise stays kOwnerSys.
        std::string owner = kOwnerSys;
        std::vector<std::string> sids;
        {
            std::string err;
            const int cId = objects->columnIndex("Id"), cOwner = objects->columnIndex("Owner");
            readRows(*objects, [&](const std::vector<Value>& r) {
                if (r[size_t(cId)].i == kMSysDb && !r[size_t(cOwner)].isNull())
                    owner = r[size_t(cOwner)].text;
                return true;
            }, &err);
            const int aObj = aces->columnIndex("ObjectId"), aSid = aces->columnIndex("SID");
            // Each distinct SID among the Tables container's ACE rows, in first-seen order; in a
            // file made by create these are kSidUsers, kSidAdmin and kSidCreator, so three ACE
            // rows follow for the new table.
            readRows(*aces, [&](const std::vector<Value>& r) {
                if (r[size_t(aObj)].i == kTables && std::find(sids.begin(), sids.end(), r[size_t(aSid)].text) == sids.end())
                    sids.push_back(r[size_t(aSid)].text);
                return true;
            }, &err);
        }
        const double now = nowOle();
        // Columns not set below keep default Values; the row's Id is the definition page number,
        // the same rule create uses for system tables.
        std::vector<Value> row(objects->columns.size());
        // Fills a column by name and throws when the catalog lacks it, instead of indexing with
        // -1.
        auto set = [&](std::vector<Value>& r, const Table& tab, const char* col, Value v) {
            const int i = tab.columnIndex(col);
            if (i < 0)
                throw JetError(std::string("catalog column ") + col + " is missing");
            r[size_t(i)] = std::move(v);
        };
        set(row, *objects, "Id", Value::integer(t.tdefPage));
        set(row, *objects, "ParentId", Value::integer(kTables));
        set(row, *objects, "Name", Value::str(t.name));
        set(row, *objects, "Type", Value::integer(1));
        set(row, *objects, "Flags", Value::integer(0));
        set(row, *objects, "Owner", Value::binary(owner));
        set(row, *objects, "DateCreate", Value::dateTime(now));
        set(row, *objects, "DateUpdate", Value::dateTime(now));
        const std::string props = tableProperties(t);
        if (!props.empty())
            set(row, *objects, "LvProp", Value::binary(props));
        // The definition is read back from its page before the catalog inserts, but the parsed
        // table joins m_tables only after every insert succeeded, so a failed insert leaves
        // m_tables without it.
        Table parsed = Impl::parseTdef(*this, t.tdefPage, t.name);
        if (!insertRow("MSysObjects", row, error))
            return false;
        // Every ACE gets ACM 0xFFFFF and is not inheritable, whatever the container's own rows
        // say.
        for (const auto& sid : sids) {
            std::vector<Value> ace(aces->columns.size());
            set(ace, *aces, "ObjectId", Value::integer(t.tdefPage));
            set(ace, *aces, "SID", Value::binary(sid));
            set(ace, *aces, "ACM", Value::integer(0xFFFFF));
            set(ace, *aces, "FInheritable", Value::boolean(false));
            if (!insertRow("MSysACEs", ace, error))
                return false;
        }
        m_tables.push_back(std::move(parsed));
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = std::string("cannot create table ") + tableDef.name + ": " + e.what();
        std::string ignored;
        rollback(&ignored);
        return false;
    }
}

// Builds the whole file in memory, header, global map, four system tables, their catalog and ACE
// rows, then the requested tables, and writes it only at the end, so a failure in any step before
// the write leaves nothing at path.
std::unique_ptr<Database> Database::create(const std::string& path, const std::vector<TableSpec>& tables,
                                           std::string* error)
{
    std::unique_ptr<Database> db(new Database());
    try {
        // The page store starts with no file behind it; pages 0 and 1 are appended directly rather
        // than through allocPage.
        db->m_pages->attachNothing();
        db->m_pages->append();
        db->m_pages->append();
        uint8_t* p0 = Impl::pageW(*db, 0);
        std::memcpy(p0, kHeader, sizeof kHeader);
        // After the header copy, bytes 0xE00 and 0xE01 are set to 0x01, then every odd offset from
        // 0xE03 to the page end; the even bytes between stay zero.
        p0[0xE00] = 0x01;
        p0[0xE01] = 0x01;
        for (size_t i = 0xE02; i < kPage; i += 2)
            p0[i + 1] = 0x01;
        // Page 1: the global page map (bit set = page free) and a second, empty map row.
        {
            uint8_t* p1 = Impl::pageW(*db, 1);
            p1[0] = 0x01;
            p1[1] = 0x01;
            wr16(p1 + 2, kPage - 14);
            // A 69-byte row like the usage-map rows, filled with 0xFF; with a set bit meaning
            // free, 0xFC (binary 11111100) in byte 5 leaves only the two lowest bits clear for
            // pages 0 and 1, and the 63 bytes after it mark every further page the row covers as
            // free.
            std::string global(69, char(0xFF));
            global[0] = 0;
            global[1] = global[2] = global[3] = global[4] = 0;
            auto* g = reinterpret_cast<uint8_t*>(global.data());
            g[5] = 0xFC; // pages 0 and 1 in use
            Impl::addRow(*db, 1, global);
            Impl::addRow(*db, 1, std::string(69, '\0'));
        }
        // System tables: definitions on pages 2 to 5 (readers look for MSysObjects on page 2).
        std::vector<Table> sys(4);
        sys[0].name = "MSysObjects";
        sys[1].name = "MSysACEs";
        sys[2].name = "MSysQueries";
        sys[3].name = "MSysRelationships";
        for (auto& t : sys) {
            // MSysObjects is allocated first, so it is the one given page 2.
            t.tdefPage = Impl::allocPage(*db);
            t.system = true;
        }
        // F goes to the fixed-length columns, V to the variable ones and B to the two Binary
        // columns Owner and SID; RmtInfoShort and Order are Binary too but take V.
        const uint8_t F = 0x13, V = 0x12, B = 0x32;
        // Listed alphabetically; number gives the real column order. MSysObjects' fixed area runs
        // Id 0, ParentId 4, Type 8, DateCreate 10, DateUpdate 18, Flags 26, ending at byte 30.
        // Text length 510 is 255 characters at two bytes each.
        const ColDef objects[] = {
            {"Connect", ColType::Memo, 9, 3, 0, 0, V},        {"Database", ColType::Memo, 8, 2, 0, 0, V},
            {"DateCreate", ColType::DateTime, 4, 1, 10, 8, F}, {"DateUpdate", ColType::DateTime, 5, 1, 18, 8, F},
            {"Flags", ColType::Long, 7, 2, 26, 4, F},         {"ForeignName", ColType::Text, 10, 4, 0, 510, V},
            {"Id", ColType::Long, 0, 0, 0, 4, F},             {"Lv", ColType::Ole, 13, 7, 0, 0, V},
            {"LvExtra", ColType::Ole, 16, 10, 0, 0, V},       {"LvModule", ColType::Ole, 15, 9, 0, 0, V},
            {"LvProp", ColType::Ole, 14, 8, 0, 0, V},         {"Name", ColType::Text, 2, 0, 0, 510, V},
            {"Owner", ColType::Binary, 6, 1, 0, 510, B},      {"ParentId", ColType::Long, 1, 0, 4, 4, F},
            {"RmtInfoLong", ColType::Ole, 12, 6, 0, 0, V},    {"RmtInfoShort", ColType::Binary, 11, 5, 0, 510, V},
            {"Type", ColType::Int, 3, 1, 8, 2, F}};
        // The Bool FInheritable has offset 0 like ObjectId, and ACM still starts at 4, matching
        // createTable's rule that Bool takes no fixed space.
        const ColDef acesCols[] = {{"ACM", ColType::Long, 2, 1, 4, 4, F},
                                   {"FInheritable", ColType::Bool, 3, 1, 0, 1, F},
                                   {"ObjectId", ColType::Long, 0, 0, 0, 4, F},
                                   {"SID", ColType::Binary, 1, 0, 0, 510, B}};
        const ColDef queries[] = {{"Attribute", ColType::Byte, 1, 0, 4, 1, F},  {"Expression", ColType::Memo, 5, 3, 0, 0, V},
                                  {"Flag", ColType::Int, 6, 4, 5, 2, F},        {"LvExtra", ColType::Long, 7, 4, 7, 4, F},
                                  {"Name1", ColType::Text, 3, 1, 0, 510, V},    {"Name2", ColType::Text, 4, 2, 0, 510, V},
                                  {"ObjectId", ColType::Long, 0, 0, 0, 4, F},   {"Order", ColType::Binary, 2, 0, 0, 510, V}};
        const ColDef rels[] = {{"ccolumn", ColType::Long, 2, 1, 4, 4, F},          {"grbit", ColType::Long, 1, 1, 0, 4, F},
                               {"icolumn", ColType::Long, 3, 1, 8, 4, F},          {"szColumn", ColType::Text, 5, 2, 0, 510, V},
                               {"szObject", ColType::Text, 4, 1, 0, 510, V},       {"szReferencedColumn", ColType::Text, 7, 4, 0, 510, V},
                               {"szReferencedObject", ColType::Text, 6, 3, 0, 510, V},
                               {"szRelationship", ColType::Text, 0, 0, 0, 510, V}};
        for (const auto& d : objects)
            sys[0].columns.push_back(makeColumn(d));
        for (const auto& d : acesCols)
            sys[1].columns.push_back(makeColumn(d));
        for (const auto& d : queries)
            sys[2].columns.push_back(makeColumn(d));
        for (const auto& d : rels)
            sys[3].columns.push_back(makeColumn(d));
        // A real index is a numbered list of (column number, flag) pairs; logical indexes give
        // names and point at a real index by number.
        auto realIdx = [](int n, std::vector<std::pair<uint16_t, bool>> cols, uint8_t flags) {
            RealIndex r;
            r.number = n;
            r.columns = std::move(cols);
            r.flags = flags;
            return r;
        };
        auto logical = [](const char* name, int n, int real, uint8_t type) {
            LogicalIndex l;
            l.name = name;
            l.number = n;
            l.realIndex = real;
            l.type = type;
            return l;
        };
        // MSysObjects: real index 0 covers ParentId and Name (columns 1 and 2) and backs
        // ParentIdName, real index 1 covers Id (column 0) and backs Id. MSysRelationships indexes
        // columns 0, 4 and 6: szRelationship, szObject and szReferencedObject.
        sys[0].realIndexes = {realIdx(0, {{1, true}, {2, true}}, 0x81), realIdx(1, {{0, true}}, 0x81)};
        sys[0].logicalIndexes = {logical("Id", 1, 1, 1), logical("ParentIdName", 0, 0, 0)};
        sys[1].realIndexes = {realIdx(0, {{0, true}}, 0x88)};
        sys[1].logicalIndexes = {logical("ObjectId", 0, 0, 0)};
        sys[2].realIndexes = {realIdx(0, {{0, true}, {1, true}, {2, true}}, 0x81)};
        sys[2].logicalIndexes = {logical("ObjectIdAttribute", 0, 0, 1)};
        sys[3].realIndexes = {realIdx(0, {{0, true}}, 0x82), realIdx(1, {{4, true}}, 0x82), realIdx(2, {{6, true}}, 0x82)};
        sys[3].logicalIndexes = {logical("szObject", 1, 1, 0), logical("szReferencedObject", 2, 2, 0),
                                 logical("szRelationship", 0, 0, 0)};
        // All four tables share one running map page, so their usage-map rows pack together.
        uint32_t mapPage = 0;
        for (auto& t : sys)
            layoutTable(*db, t, mapPage, 0x53);
        // m_tables holds the definitions as parsed back from their pages, not the in-memory Table
        // objects, so the parsed copies need system set again.
        for (auto& t : sys)
            db->m_tables.push_back(Impl::parseTdef(*db, t.tdefPage, t.name));
        for (auto& t : db->m_tables)
            t.system = true;
        // Catalog rows.
        const double now = nowOle();
        // Every row written here carries kSystemFlag, unlike createTable's Flags 0; the table is
        // looked up again on each call.
        auto objectRow = [&](int64_t id, int64_t parent, const char* name, int type, const std::string& owner) {
            const Table& o = *db->table("MSysObjects");
            std::vector<Value> r(o.columns.size());
            r[size_t(o.columnIndex("Id"))] = Value::integer(id);
            r[size_t(o.columnIndex("ParentId"))] = Value::integer(parent);
            r[size_t(o.columnIndex("Name"))] = Value::str(name);
            r[size_t(o.columnIndex("Type"))] = Value::integer(type);
            r[size_t(o.columnIndex("Flags"))] = Value::integer(kSystemFlag);
            r[size_t(o.columnIndex("Owner"))] = Value::binary(owner);
            r[size_t(o.columnIndex("DateCreate"))] = Value::dateTime(now);
            r[size_t(o.columnIndex("DateUpdate"))] = Value::dateTime(now);
            std::string err;
            if (!db->insertRow("MSysObjects", r, &err))
                throw JetError(err);
        };
        // Three containers under kContainerRoot with Type 3, MSysDb with Type 2 under Databases,
        // then each system table with Type 1 under Tables and its definition page as Id.
        objectRow(kTables, kContainerRoot, "Tables", 3, kOwnerSys);
        objectRow(kDatabases, kContainerRoot, "Databases", 3, kOwnerSys);
        objectRow(kRelationships, kContainerRoot, "Relationships", 3, kOwnerSys);
        objectRow(kMSysDb, kDatabases, "MSysDb", 2, kOwnerDb);
        for (const auto& t : sys)
            objectRow(t.tdefPage, kTables, t.name.c_str(), 1, kOwnerSys);
        // The SID is held by pointer to one of the constants above and copied into a Value only at
        // insert.
        struct Ace {
            int64_t object;
            const std::string* sid;
            int64_t acm;
            bool inheritable;
        };
        // Sixteen rows; the Tables container gets kSidUsers, kSidAdmin and kSidCreator, which is
        // the set createTable later copies to each new table.
        const Ace aceRows[] = {
            {sys[0].tdefPage, &kSidAdmin, 393216, false},   {sys[1].tdefPage, &kSidAdmin, 393216, false},
            {sys[2].tdefPage, &kSidAdmin, 393216, false},   {sys[3].tdefPage, &kSidAdmin, 917504, false},
            {kTables, &kSidUsers, 983294, true},            {kTables, &kSidAdmin, 393217, false},
            {kRelationships, &kSidUsers, 983294, true},     {kRelationships, &kSidAdmin, 393217, false},
            {kDatabases, &kSidAdmin, 393216, false},        {kMSysDb, &kSidAdmin, 393230, false},
            {kMSysDb, &kSidCreator, 14, false},             {sys[2].tdefPage, &kSidCreator, 20, false},
            {sys[3].tdefPage, &kSidCreator, 20, false},     {sys[0].tdefPage, &kSidCreator, 20, false},
            {kTables, &kSidCreator, 1048319, true},         {kRelationships, &kSidCreator, 1048575, true}};
        for (const auto& a : aceRows) {
            const Table& t = *db->table("MSysACEs");
            std::vector<Value> r(t.columns.size());
            r[size_t(t.columnIndex("ObjectId"))] = Value::integer(a.object);
            r[size_t(t.columnIndex("SID"))] = Value::binary(*a.sid);
            r[size_t(t.columnIndex("ACM"))] = Value::integer(a.acm);
            r[size_t(t.columnIndex("FInheritable"))] = Value::boolean(a.inheritable);
            std::string err;
            if (!db->insertRow("MSysACEs", r, &err))
                throw JetError(err);
        }
        // Requested tables go through createTable like any later one; since path is still empty it
        // takes no lock, and any failure aborts the whole create.
        for (const auto& tableDef : tables) {
            std::string err;
            if (!db->createTable(tableDef, &err))
                throw JetError(err);
        }
        // Write the new file in one go, next to its final name, then move it in place.
        const std::string tmp = path + ".new";
        std::FILE* f = openFile(tmp, "wb");
        std::string why;
        bool ok = f && db->m_pages->writeImage(f, UINT32_MAX, &why) && syncFile(f);
        if (f)
            std::fclose(f);
        // renameFile replaces path in one step, then the folder entry is synced.
        if (!ok || !renameFile(tmp, path)) {
            removeFile(tmp);
            throw JetError("cannot write " + path);
        }
        syncDirectoryOf(path);
        // m_path is set only now, after the move, so openPages attaches the written file and later
        // writes go through beginWrite's lock.
        db->m_path = path;
        if (!db->openPages(&why))
            throw JetError(why);
        db->m_pages->release();
        return db;
    } catch (const std::exception& e) {
        if (error)
            *error = std::string("cannot create ") + path + ": " + e.what();
        return nullptr;
    }
}

} // namespace orl::jet
