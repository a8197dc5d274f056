#pragma once
#include <QLockFile>
#include <QString>

namespace orl {

/// One running copy per program folder: a lock file in the folder, held while the program runs.
/// A lock left by a copy that crashed is taken over (its process no longer exists).
class SingleInstance {
public:
    explicit SingleInstance(const QString& folder);

    enum class Result { Locked, AlreadyRunning, Error };
    /// Takes the lock without waiting.
    Result tryLock();
    void unlock() { m_lock.unlock(); }
    bool isLocked() const { return m_lock.isLocked(); }
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    QLockFile m_lock;
};

} // namespace orl
