// Commits of the Jet engine: changed pages reach the file through a rollback journal.
#include "jet/JetImpl.h"
#include "jet/JetSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace orl::jet {

// ---------------------------------------------------------------------------------------------------------------
// Commit with a rollback journal

namespace {

const char kJournalMagic[8] = {'O', 'R', 'L', 'J', 'N', 'L', '0', '1'};

// Computes the 64-bit FNV-1a hash used as the journal's checksum, so that a journal cut short
// while being written is recognised.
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

// Returns true when there is nothing to repair or the repair worked. It returns false only when a
// valid journal could not be applied, and then the journal is kept for another attempt.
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
    // A journal that fails any check was torn while commit was still writing it. Commit touches
    // the file only after the journal is complete and synced, so such a journal is simply deleted
    // below.
    bool valid = j.size() >= headLen + 8 && std::memcmp(j.data(), kJournalMagic, 8) == 0;
    uint64_t size = 0;
    uint32_t count = 0;
    if (valid) {
        const auto* p = reinterpret_cast<const uint8_t*>(j.data());
        size = uint64_t(rd32(p + 8)) | (uint64_t(rd32(p + 12)) << 32);
        count = rd32(p + 16);
        // The length must match the page count exactly: with count 2 it is 20 + 2 × 4100 + 8 =
        // 8228 bytes.
        valid = j.size() == headLen + size_t(count) * (4 + kPage) + 8;
        if (valid) {
            uint64_t sum = 0;
            std::memcpy(&sum, j.data() + j.size() - 8, 8);
            // The checksum is written and read with memcpy in the machine's own byte order.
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
        // Truncating to the saved size drops any pages the interrupted commit had appended.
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
    // Every failure reloads from the file and clears the page hints. This drops the uncommitted
    // changes, so memory matches the disk again.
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
        // Only pages already on disk are saved, because truncating to the saved size removes
        // appended ones. With a 10-page file and dirty pages 3 and 12, only page 3 enters the
        // journal.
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
        // The journal must be wholly on disk before any database page is overwritten. Otherwise a
        // crash could leave no intact copy of a page.
        bool ok = f && writeAll(f, j.data(), j.size()) && std::fflush(f) == 0 && syncFile(f);
        if (f)
            std::fclose(f);
        if (!ok) {
            removeFile(jp);
            return fail("cannot write the journal " + jp + " (disk full?)");
        }
        // Syncing the directory makes the new journal's directory entry durable too.
        syncDirectoryOf(m_path);
    }
    // 2. Write the changed pages into the file.
    std::FILE* f = openFile(m_path, "r+b");
    // This test hook tears the first dirty page and stops with the journal in place, so the next
    // recoverJournal must restore that page.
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
    // Here truncateFile grows the file to its new length.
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
    // The hints are dropped even when nothing is reloaded.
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
