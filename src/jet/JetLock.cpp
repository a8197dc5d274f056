// The writer lock shared by both systems: writers of one process take turns in arrival order, so a writer that
// commits row by row cannot keep another one out; the system-specific part (JetSync_*) excludes other processes.
#include "jet/JetSync.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace orl::jet {

namespace {

struct Turns {
    uint64_t next = 0, serving = 0;
    std::set<uint64_t> abandoned;
    bool held = false;
};

std::mutex g_turnsMutex;
std::condition_variable g_turnsChanged;
std::map<std::string, Turns> g_turns;

void advance(Turns& t)
{
    ++t.serving;
    while (t.abandoned.erase(t.serving))
        ++t.serving;
}

} // namespace

// Implemented per system: take the cross-process lock within the deadline.
bool lockAcrossProcesses(const std::string& ldb, std::chrono::steady_clock::time_point deadline, void*& handle,
                         std::string* error);
void unlockAcrossProcesses(const std::string& ldb, void* handle);

struct WriterLock::Os {
    void* handle = nullptr;
};

std::unique_ptr<WriterLock> WriterLock::acquire(const std::string& dbPath, int waitMs, std::string* error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(fsPath(dbPath), ec).u8string();
    std::string key = ec ? dbPath : std::string(canonical.begin(), canonical.end()); // UTF-8 on every system
    const std::string busy = "the database " + dbPath + " is being written by another program or connection (lock "
                             "file " + lockFilePath(dbPath) + "); try again later";
    {
        std::unique_lock<std::mutex> g(g_turnsMutex);
        Turns& t = g_turns[key];
        const uint64_t ticket = t.next++;
        const bool mine = g_turnsChanged.wait_until(g, deadline, [&] { return t.serving == ticket && !t.held; });
        if (!mine) {
            if (t.serving == ticket)
                advance(t);
            else
                t.abandoned.insert(ticket);
            g_turnsChanged.notify_all();
            if (error)
                *error = busy;
            return nullptr;
        }
        t.held = true;
    }
    std::unique_ptr<WriterLock> lock(new WriterLock());
    lock->m_key = key;
    lock->m_ldb = lockFilePath(dbPath);
    lock->m_os = new Os();
    std::string why;
    if (!lockAcrossProcesses(lock->m_ldb, deadline, lock->m_os->handle, &why)) {
        if (error)
            *error = why.empty() ? busy : why;
        return nullptr; // the destructor gives the turn on
    }
    return lock;
}

WriterLock::~WriterLock()
{
    if (m_os) {
        if (m_os->handle)
            unlockAcrossProcesses(m_ldb, m_os->handle);
        delete m_os;
    }
    std::lock_guard<std::mutex> g(g_turnsMutex);
    Turns& t = g_turns[m_key];
    t.held = false;
    advance(t);
    g_turnsChanged.notify_all();
}

std::string lockFilePath(const std::string& dbPath)
{
    const auto slash = dbPath.find_last_of("/\\");
    const auto dot = dbPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return dbPath.substr(0, dot) + ".ldb";
    return dbPath + ".ldb";
}

} // namespace orl::jet
