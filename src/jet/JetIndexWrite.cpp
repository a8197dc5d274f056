// Index writer of the Jet engine: keys of rows, index pages read back and written sorted.
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace orl::jet {

// ---------------------------------------------------------------------------------------------------------------
// Indexes

std::string Database::Impl::indexKey(const Table& t, const RealIndex& ri, const std::vector<Value>& row)
{
    // Concatenates the key part of each indexed column in the index's column order. The row is
    // read by position in t.columns, so it must hold one value per table column, in that order.
    std::string key;
    for (const auto& [colNum, asc] : ri.columns) {
        // Columns are matched by number, not position. The search does not stop at the first
        // match, so the last matching column wins.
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

// Splits the entry area, which starts at 0x1E0, into whole entries. Each set bit in the bitmap at
// 0x1B marks the offset from 0x1E0 where an entry ends: with bits 5 and 12 set, the entries are
// bytes 0–4 and 5–11.
std::vector<std::string> pageEntries(const uint8_t* pg)
{
    std::vector<std::string> out;
    // Each entry after the first is stored without its first `prefix` bytes. Those bytes are
    // shared with the first entry and are put back below.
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

// Returns the leaf entries in chain order. Through `pages` it also returns every branch and leaf
// page the index uses, in ascending order because they come from a set; writeIndex reuses these
// pages.
std::vector<IndexEntry> Database::Impl::readIndex(const Database& db, const Table& t, const RealIndex& ri,
                                                  std::vector<uint32_t>* pages)
{
    std::vector<IndexEntry> entries;
    std::set<uint32_t> seen;
    uint32_t firstLeaf = 0;
    // Walk the tree to collect its pages and find the leftmost leaf.
    std::function<void(uint32_t, int)> walk = [&](uint32_t pn, int depth) {
        // The depth bound and the seen set turn a cyclic or runaway tree into an error instead of
        // endless recursion.
        if (depth > 16 || !seen.insert(pn).second)
            throw JetError("index of " + t.name + " is damaged");
        const uint8_t* pg = page(db, pn);
        // The walk is depth-first in entry order, so the first 0x04 page reached is the leftmost
        // leaf.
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
            // A branch entry is a copy of its child's last entry followed by the child's page
            // number as 4 big-endian bytes.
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
        // Leaves reached only through the chain are added here, so `pages` covers them too.
        seen.insert(pn);
        for (const auto& e : pageEntries(pg)) {
            if (e.size() < 5)
                throw JetError("index entry is damaged");
            IndexEntry ie;
            // A leaf entry is the key, then a 3-byte big-endian data page, then a 1-byte row
            // number.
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

// Rebuilds the whole tree bottom-up from the sorted entries, packing pages greedily. It then
// writes every page, records the root and the distinct-key count in the table definition, and
// frees the old pages the new tree does not need.
void Database::Impl::writeIndex(Database& db, Table& t, const RealIndex& ri, std::vector<IndexEntry> entries,
                                 std::vector<uint32_t> pages)
{
    std::sort(entries.begin(), entries.end());
    // Each page has 4096 - 0x1E0 = 3616 bytes of entry space.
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
        // Starting with one leaf means an index with no entries still gets a single empty leaf,
        // which becomes the root.
        std::vector<Node> leaves(1);
        size_t used = 0;
        for (const auto& e : entries) {
            std::string b = entryBytes(e);
            // Four bytes stay spare because the entry may be copied into a parent with a child
            // pointer appended.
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
    // Each pass adds a level of parents with one entry per child, until a level has a single node,
    // the root. With 3 leaves that fit in one parent, pageNeed ends at 3 + 1 = 4.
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
    // Because `pages` is ascending, the lowest old page numbers are reused first.
    for (size_t i = 0; i < pageNeed; ++i) {
        if (i < pages.size()) {
            use.push_back(pages[i]);
        } else {
            use.push_back(allocPage(db));
        }
    }
    for (size_t i = pageNeed; i < pages.size(); ++i) {
        // Surplus pages leave the usage map before being freed, so the map lists only pages of the
        // new tree.
        setMapBit(db, ri.usageMap, pages[i], false);
        freePage(db, pages[i]);
    }
    size_t next = 0;
    std::vector<std::vector<uint32_t>> pageOf(levels.size());
    // Pages are handed out level by level, leaves first, so the root gets the last one.
    for (size_t l = 0; l < levels.size(); ++l)
        for (size_t i = 0; i < levels[l].size(); ++i)
            pageOf[l].push_back(use[next++]);
    for (size_t l = 0; l < levels.size(); ++l) {
        for (size_t i = 0; i < levels[l].size(); ++i) {
            const uint32_t pn = pageOf[l][i];
            uint8_t* pg = pageW(db, pn);
            std::memset(pg, 0, kPage);
            // Offset 24 stays zero after the memset, so pageEntries adds no shared prefix when
            // these pages are read back.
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
                    // Level l was built from level l-1's nodes in order. So the child's index is
                    // the number of entries in earlier nodes of this level plus k: if node 0 holds
                    // 5 entries, entry 2 of node 1 stands for child 7.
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
                // This bit at the entry's end offset is the boundary that pageEntries looks for.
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
    Database::Impl::writeTdefAt(db, t.tdefPage, ri.blockPos + 38, buf, 4);
    uint32_t unique = 0;
    // This relies on the sort, which makes equal keys adjacent: keys a, a, b count 2.
    for (size_t i = 0; i < entries.size(); ++i)
        if (i == 0 || entries[i].key != entries[i - 1].key)
            ++unique;
    wr32(buf, unique);
    Database::Impl::writeTdefAt(db, t.tdefPage, ri.countPos, buf, 4);
    // Keeps the in-memory definition in step, so later reads of this index start from the new
    // root.
    for (auto& r : t.realIndexes)
        if (r.number == ri.number)
            r.rootPage = root;
}

} // namespace orl::jet
