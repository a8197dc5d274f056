#include "core/SingleInstance.h"

#include <QDir>

namespace orl {

SingleInstance::SingleInstance(const QString& folder)
    : m_path(QDir(folder).absoluteFilePath(QStringLiteral("Orlune.lck")))
    , m_lock(m_path)
{
    // The program runs for months: only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::tryLock()
{
    if (m_lock.isLocked())
        return Result::Locked;
    if (m_lock.tryLock(0))
        return Result::Locked;
    if (m_lock.error() != QLockFile::LockFailedError)
        return Result::Error;
    // A lock file without an owner in it (a crash while it was written) would block every start. Removing it
    // is safe: removeStaleLockFile() needs the system lock that a running owner holds.
    qint64 pid = 0;
    QString host;
    QString app;
    if (!m_lock.getLockInfo(&pid, &host, &app) && m_lock.removeStaleLockFile() && m_lock.tryLock(0))
        return Result::Locked;
    return Result::AlreadyRunning;
}

} // namespace orl
