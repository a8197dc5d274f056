// Page access of the Jet engine.
#include "jet/JetPages.h"
#include "jet/JetInternal.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cstring>

namespace orl::jet {

PageStore::~PageStore() { detach(); }

// Returns the store to empty; a last-page number of UINT32_MAX means no page is remembered.
void PageStore::detach()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_path.clear();
    m_stamp = {};
    m_memory.clear();
    m_memory.shrink_to_fit();
    m_inMemory = false;
    m_slots.clear();
    m_lru.clear();
    m_dirty.clear();
    m_baseBytes = 0;
    m_baseCount = m_count = 0;
    m_lastNo = UINT32_MAX;
    m_lastPtr = nullptr;
}

void PageStore::attachFile(std::FILE* f, uint64_t bytes, const std::string& path, const FileStamp& stamp)
{
    detach();
    m_file = f;
    m_path = path;
    m_stamp = stamp;
    m_baseBytes = bytes;
    // Only whole pages count: 10000 bytes of 4096-byte pages give 2 pages, and the tail is
    // ignored.
    m_baseCount = m_count = uint32_t(bytes / kPageBytes);
}

void PageStore::attachMemory(std::vector<uint8_t> bytes)
{
    detach();
    m_memory = std::move(bytes);
    m_inMemory = true;
    m_baseBytes = m_memory.size();
    m_baseCount = m_count = uint32_t(m_memory.size() / kPageBytes);
}

void PageStore::attachNothing()
{
    detach();
    m_inMemory = true;
}

// On Windows only, this closes a file that has a known path between operations; readBase reopens
// it on the next read.
void PageStore::release()
{
#ifdef _WIN32
    if (m_file && !m_path.empty()) {
        std::fclose(m_file);
        m_file = nullptr;
    }
#endif
}

bool PageStore::readBase(uint32_t first, uint32_t count, uint8_t* into)
{
    if (m_inMemory) {
        std::memcpy(into, m_memory.data() + size_t(first) * kPageBytes, size_t(count) * kPageBytes);
        return true;
    }
    if (!m_file && !m_path.empty()) {
        // Released between operations: only the very file the pages came from may be read on.
        if (fileStamp(m_path) != m_stamp) {
            m_readError = m_path + " was replaced by another program; it must be read again";
            return false;
        }
        m_file = openForReading(m_path);
    }
    if (!m_file) {
        m_readError = "cannot open " + m_path;
        return false;
    }
    if (!readAt(m_file, uint64_t(first) * kPageBytes, into, size_t(count) * kPageBytes)) {
        m_readError = "cannot read page " + std::to_string(first) + " of " + m_path;
        return false;
    }
    return true;
}

// Cached and in-memory pages are returned directly. Any other page is read into a new slot,
// evicting the least recently used clean page when the cache is full. The result is also
// remembered in m_lastNo/m_lastPtr.
const uint8_t* PageStore::readSlow(uint32_t n)
{
    if (n >= m_count)
        throw JetError("page " + std::to_string(n) + " lies beyond the end of the file");
    auto it = m_slots.find(n);
    if (it != m_slots.end()) {
        // Dirty slots are kept out of the LRU list, so only clean pages move to the front and only
        // clean pages can be evicted.
        if (!it->second.dirty)
            m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        m_lastNo = n;
        m_lastPtr = it->second.bytes.get();
        return m_lastPtr;
    }
    if (m_inMemory) {
        m_lastNo = n;
        // A memory image is not copied on read; the pointer goes straight into the image.
        m_lastPtr = m_memory.data() + size_t(n) * kPageBytes;
        return m_lastPtr;
    }
    if (m_lru.size() >= kCachedPages) {
        const uint32_t victim = m_lru.back();
        m_lru.pop_back();
        m_slots.erase(victim);
    }
    Slot s;
    s.bytes.reset(new uint8_t[kPageBytes]);
    if (!readBase(n, 1, s.bytes.get()))
        throw JetError(m_readError);
    m_lru.push_front(n);
    s.lru = m_lru.begin();
    m_lastNo = n;
    m_lastPtr = s.bytes.get();
    m_slots.emplace(n, std::move(s));
    return m_lastPtr;
}

// Copy-on-write: the first write copies the page into a slot, marks it dirty and lists it once in
// m_dirty. A clean cached slot leaves the LRU list, so it can no longer be evicted.
uint8_t* PageStore::write(uint32_t n)
{
    if (n >= m_count)
        throw JetError("page " + std::to_string(n) + " lies beyond the end of the file");
    auto it = m_slots.find(n);
    if (it == m_slots.end()) {
        Slot s;
        s.bytes.reset(new uint8_t[kPageBytes]);
        if (!readBase(n, 1, s.bytes.get()))
            throw JetError(m_readError);
        it = m_slots.emplace(n, std::move(s)).first;
        it->second.dirty = true;
        m_dirty.push_back(n);
    } else if (!it->second.dirty) {
        m_lru.erase(it->second.lru);
        it->second.dirty = true;
        m_dirty.push_back(n);
    }
    m_lastNo = n;
    m_lastPtr = it->second.bytes.get();
    return it->second.bytes.get();
}

uint32_t PageStore::append()
{
    const uint32_t n = m_count++;
    Slot s;
    // The trailing () zero-fills the new page.
    s.bytes.reset(new uint8_t[kPageBytes]());
    s.dirty = true;
    m_slots.emplace(n, std::move(s));
    m_dirty.push_back(n);
    return n;
}

void PageStore::discard()
{
    for (uint32_t n : m_dirty)
        m_slots.erase(n);
    m_dirty.clear();
    // Appended pages were dirty and went with their slots. The remembered pointer is cleared
    // because it may point into an erased slot.
    m_count = m_baseCount;
    m_lastNo = UINT32_MAX;
    m_lastPtr = nullptr;
}

bool PageStore::writeImage(std::FILE* out, uint32_t limitPages, std::string* error)
{
    constexpr uint32_t kRun = 64; // unchanged pages copied per read
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(kRun) * kPageBytes]);
    const uint32_t end = std::min(m_count, limitPages);
    auto changed = [&](uint32_t n) -> const uint8_t* {
        auto it = m_slots.find(n);
        return it != m_slots.end() && it->second.dirty ? it->second.bytes.get() : nullptr;
    };
    // Changed pages come from their slots. Other pages are copied from the base in runs of up to
    // kRun, and a run ends at a changed page, at the limit or at the end of the base pages.
    for (uint32_t n = 0; n < end;) {
        if (const uint8_t* p = changed(n)) {
            if (!writeAll(out, reinterpret_cast<const char*>(p), kPageBytes)) {
                if (error)
                    *error = {};
                return false;
            }
            ++n;
            continue;
        }
        uint32_t k = 1;
        while (k < kRun && n + k < end && n + k < m_baseCount && !changed(n + k))
            ++k;
        if (!readBase(n, k, buf.get())) {
            if (error)
                *error = m_readError;
            return false;
        }
        if (!writeAll(out, reinterpret_cast<const char*>(buf.get()), size_t(k) * kPageBytes)) {
            if (error)
                *error = {};
            return false;
        }
        n += k;
    }
    return true;
}

} // namespace orl::jet
