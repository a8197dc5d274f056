// Page access of the Jet engine: pages are read from the open file on demand through a small cache; changed and
// new pages stay in memory until a commit writes the new file image.
#pragma once
#include "jet/JetDatabase.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orl::jet {

class PageStore {
public:
    static constexpr uint32_t kPageBytes = 4096;
    /// Unchanged pages kept in memory at most (4 MB); changed pages are always kept.
    static constexpr size_t kCachedPages = 1024;

    PageStore() = default;
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    /// Reads from an open file from now on (the store takes the handle); earlier pages and changes are dropped.
    /// `path` and `stamp` let the store open the file again after release().
    void attachFile(std::FILE* f, uint64_t bytes, const std::string& path, const FileStamp& stamp);
    /// Windows: closes the file between operations (the pages already read stay), since a file open there cannot
    /// be replaced by another writer's commit; the next read opens it again if it is still the same file.
    /// Elsewhere the file stays open, and keeps its content whatever other writers do.
    void release();
    /// Reads from bytes in memory.
    void attachMemory(std::vector<uint8_t> bytes);
    /// No content: every page is new.
    void attachNothing();
    /// Closes the file (a commit moves another file over it on systems that refuse to replace an open file).
    void detach();

    uint32_t pageCount() const { return m_count; }
    /// Size of the content read from (the file), in bytes.
    uint64_t baseBytes() const { return m_baseBytes; }
    bool hasChanges() const { return !m_dirty.empty() || m_count != m_baseCount; }

    /// The page, valid until other pages are read (changed pages stay valid until the changes are dropped or
    /// written). Throws JetError beyond the end or when the file cannot be read.
    const uint8_t* read(uint32_t n)
    {
        if (n == m_lastNo && m_lastPtr)
            return m_lastPtr;
        return readSlow(n);
    }
    /// The page for changing; the same address from then on until the changes are dropped or written.
    uint8_t* write(uint32_t n);
    /// A new zero page at the end.
    uint32_t append();
    /// Forgets every change.
    void discard();
    /// Writes the whole image (unchanged pages copied from the file in runs, changed pages from memory);
    /// `limitPages` stops early (a simulated crash). False on a read or write failure.
    bool writeImage(std::FILE* out, uint32_t limitPages, std::string* error);

private:
    const uint8_t* readSlow(uint32_t n);
    bool readBase(uint32_t first, uint32_t count, uint8_t* into);

    struct Slot {
        std::unique_ptr<uint8_t[]> bytes;
        bool dirty = false;
        std::list<uint32_t>::iterator lru; ///< place among the unchanged pages (front: most recent)
    };

    std::FILE* m_file = nullptr;
    std::string m_path;
    FileStamp m_stamp;
    std::string m_readError;
    std::vector<uint8_t> m_memory;
    bool m_inMemory = false;
    uint64_t m_baseBytes = 0;
    uint32_t m_baseCount = 0;
    uint32_t m_count = 0;
    std::unordered_map<uint32_t, Slot> m_slots;
    std::list<uint32_t> m_lru;
    std::vector<uint32_t> m_dirty;
    uint32_t m_lastNo = UINT32_MAX;
    const uint8_t* m_lastPtr = nullptr;
};

/// Releases the store's file at the end of a public operation (see PageStore::release()).
struct PageRelease {
    PageStore& pages;
    explicit PageRelease(PageStore& p)
        : pages(p)
    {
    }
    ~PageRelease() { pages.release(); }
    PageRelease(const PageRelease&) = delete;
    PageRelease& operator=(const PageRelease&) = delete;
};

} // namespace orl::jet
