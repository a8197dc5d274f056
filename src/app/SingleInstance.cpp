#include "app/SingleInstance.h"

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
    return m_lock.error() == QLockFile::LockFailedError ? Result::AlreadyRunning : Result::Error;
}

} // namespace orl
