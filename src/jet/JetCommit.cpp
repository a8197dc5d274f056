// Commits of the Jet engine: the new content is written beside the file and moved over it in one step, so every
// reader sees the previous or the new file, never a half-written one, and nothing needs repairing after a crash.
#include "jet/JetImpl.h"
#include "jet/JetPages.h"
#include "jet/JetSync.h"

#include <chrono>
#include <thread>

namespace orl::jet {

namespace {

bool g_crashDuringCommit = false;

} // namespace

void setCrashAfterJournalForTesting(bool on) { g_crashDuringCommit = on; }

std::string Database::Impl::newFilePath(const std::string& path) { return path + ".orlune-new"; }

bool Database::Impl::beginWrite(Database& db)
{
    if (db.m_path.empty() || db.m_lock)
        return true;
    std::string why;
    db.m_lock = WriterLock::acquire(db.m_path, db.m_lockWaitMs, &why);
    if (!db.m_lock)
        throw JetError(why);
    // Another writer may have committed since this handle read the file: start from its content.
    if (fileStamp(db.m_path) != db.m_stamp) {
        if (db.hasChanges())
            throw JetError(db.m_path + " was changed by another program; the changes made here were not written");
        if (!db.load(&why))
            throw JetError(why);
        db.m_insertPage.clear();
        db.m_lvalPage.clear();
    }
    return true;
}

bool Database::commit(std::string* error)
{
    if (!hasChanges()) {
        m_lock.reset();
        return true;
    }
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        std::string ignored;
        load(&ignored);
        m_pages->release();
        m_insertPage.clear();
        m_lvalPage.clear();
        m_lock.reset();
        return false;
    };
    if (m_path.empty() || m_readOnly)
        return fail("the database is open read-only");
    if (!m_lock)
        return fail("internal: commit without the writer lock");
    const std::string tmp = Impl::newFilePath(m_path);
    std::FILE* f = openFile(tmp, "wb");
    if (!f)
        return fail("cannot write " + tmp + " (no right to write in that folder?)");
    if (g_crashDuringCommit) {
        g_crashDuringCommit = false;
        std::string ignored;
        m_pages->writeImage(f, m_pages->pageCount() / 2, &ignored);
        std::fclose(f);
        if (error)
            *error = "simulated crash";
        return false; // as if the process had died here: the file and this handle are left as they are
    }
    // Unchanged pages are copied from the open file, changed ones come from memory.
    std::string why;
    bool ok = m_pages->writeImage(f, UINT32_MAX, &why) && syncFile(f);
    std::fclose(f);
    copyPermissions(m_path, tmp);
    if (!ok) {
        removeFile(tmp);
        return fail(!why.empty() ? why + "; the file keeps its previous content"
                                 : "cannot write " + m_path + " (disk full?); the file keeps its previous content");
    }
    // Some systems refuse to move a file over one that is open here: close it first (the writer lock keeps other
    // writers away until the new file is open again).
    m_pages->detach();
    // A reader of another program may have the file open for a moment (Windows refuses the move then): retry
    // briefly before giving up.
    bool moved = renameFile(tmp, m_path);
    for (int attempt = 0; !moved && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        moved = renameFile(tmp, m_path);
    }
    if (!moved) {
        removeFile(tmp);
        return fail("cannot replace " + m_path + " (open in another program?); the file keeps its previous content");
    }
    syncDirectoryOf(m_path);
    // The tables as known here are those of the new file: only the pages are read from it from now on.
    std::string reopenError;
    const bool reopened = openPages(&reopenError);
    m_pages->release();
    m_lock.reset();
    if (!reopened) {
        if (error)
            *error = reopenError;
        return false;
    }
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
    const bool ok = !hasChanges() || load(error);
    m_pages->release();
    m_lock.reset();
    return ok;
}

bool Database::changedOnDisk() const { return !m_path.empty() && fileStamp(m_path) != m_stamp; }

bool Database::reload(std::string* error)
{
    if (hasChanges()) {
        if (error)
            *error = "uncommitted changes";
        return false;
    }
    m_insertPage.clear();
    m_lvalPage.clear();
    const bool ok = load(error);
    m_pages->release();
    return ok;
}

} // namespace orl::jet
