// The engine's internal operations on a Database (not part of its interface).
#pragma once
#include "jet/JetInternal.h"

namespace orl::jet {

struct IndexEntry {
    std::string key;  ///< flag bytes and key bytes
    uint32_t page = 0;
    uint8_t row = 0;
    bool operator<(const IndexEntry& o) const
    {
        if (key != o.key)
            return key < o.key;
        if (page != o.page)
            return page < o.page;
        return row < o.row;
    }
};

/// The page a table last put rows into (0 when none yet), per table definition page.
inline uint32_t lookupCache(const std::vector<std::pair<uint32_t, uint32_t>>& v, uint32_t key)
{
    for (const auto& [k, p] : v)
        if (k == key)
            return p;
    return 0;
}

inline void storeCache(std::vector<std::pair<uint32_t, uint32_t>>& v, uint32_t key, uint32_t page)
{
    for (auto& [k, p] : v)
        if (k == key) {
            p = page;
            return;
        }
    v.push_back({key, page});
}

struct Relationship {
    std::string name, child, parent;
    std::vector<std::pair<std::string, std::string>> columns; ///< child column, parent column, in key order
    int64_t flags = 0;
    bool enforced() const { return !(flags & 0x2); }         // "don't enforce" flag
    bool cascadeDelete() const { return (flags & 0x1000) != 0; }
};

struct RelationCache {
    std::vector<Relationship> list;
};

struct Database::Impl {
    static const uint8_t* page(const Database& db, uint32_t n);
    static uint8_t* pageW(Database& db, uint32_t n);
    static std::pair<uint16_t, uint16_t> rowBounds(const uint8_t* pg, int row);
    static std::string rowBytes(const Database& db, uint32_t ptr);
    static std::set<uint32_t> readUsageMap(const Database& db, uint32_t ptr);
    static std::string tdefBytes(const Database& db, uint32_t pageNo, std::vector<uint32_t>* chain);
    static Table parseTdef(const Database& db, uint32_t pageNo, const std::string& name);
    static std::string readLongValue(const Database& db, const uint8_t* p, size_t n);
    static std::vector<Value> decodeRow(const Database& db, const Table& t, const uint8_t* r, size_t n);
    static void forEachRow(const Database& db, const Table& t,
                           const std::function<bool(uint32_t, int, const uint8_t*, size_t)>& fn);
    static void maskHeader(uint8_t* hdr);

    // Writing.
    /// Takes the writer lock before the first change after a commit, and re-reads the file when another writer
    /// changed it since. Throws JetError when the lock cannot be had.
    static bool beginWrite(Database& db);
    static std::string newFilePath(const std::string& path);
    /// Refuses a row whose parent row (an enforced relationship) is missing.
    /// The relationships of the file, read once per state of the file (every insert consults them).
    static const std::vector<Relationship>& relationships(Database& db);
    /// True when an enforced relationship names the table as the child.
    static bool hasParents(Database& db, const Table& child);
    static void checkParentsExist(Database& db, const Table& child, const std::vector<Value>& row);
    /// Deletes the child rows of deleted parent rows (cascading relationships) or refuses (the others).
    static void deleteChildren(Database& db, const std::string& parent, const std::vector<std::vector<Value>>& deleted,
                               int depth);
    static uint32_t allocPage(Database& db);
    static void freePage(Database& db, uint32_t n);
    static void setMapBit(Database& db, uint32_t mapPtr, uint32_t page, bool on);
    static void setGlobalBit(Database& db, uint32_t page, bool used);
    static uint32_t addRow(Database& db, uint32_t pageNo, const std::string& row);
    static void replaceRow(Database& db, uint32_t ptr, const std::string& row);
    static std::string encodeRow(Database& db, Table& t, const std::vector<Value>& values);
    static uint32_t insertRowBytes(Database& db, Table& t, const std::string& row);
    static Table* tableW(Database& db, std::string_view name);
    static void writeTdefCounters(Database& db, const Table& t);
    /// Writes bytes into a table definition, following its page chain.
    static void writeTdefAt(Database& db, uint32_t tdefPage, size_t pos, const uint8_t* data, size_t n);
    static std::vector<IndexEntry> readIndex(const Database& db, const Table& t, const RealIndex& ri,
                                             std::vector<uint32_t>* pages);
    static void writeIndex(Database& db, Table& t, const RealIndex& ri, std::vector<IndexEntry> entries,
                           std::vector<uint32_t> pages);
    static std::string indexKey(const Table& t, const RealIndex& ri, const std::vector<Value>& row);
    static void buildTdef(Database& db, Table& t, const std::vector<uint32_t>& pagesHint, uint8_t tableType);
};

} // namespace orl::jet
