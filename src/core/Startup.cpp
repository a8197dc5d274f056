/*
 * Runs start-up in a fixed order. It resolves and checks the program folder, takes the single-copy
 * lock, and makes the folder current. It then sets the error-log path, creates LOG, and only then
 * hands the lock to a process-wide holder and calls InitGlobal. Each early return destroys the
 * local SingleInstance, and QLockFile unlocks on destruction, so a failed start leaves no lock
 * behind. releaseStartupLock empties the holder when a test or a restarting front end must free
 * the folder.
 */
#include "core/Startup.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace orl {
namespace {

// Held for the life of the process: a result object the caller may drop must not release it.
std::unique_ptr<SingleInstance>& startupLock()
{
    // Function-local static: the lock stays held until releaseStartupLock or static destruction at
    // process exit.
    static std::unique_ptr<SingleInstance> lock;
    return lock;
}

StartupResult result(StartupResult::Status status, int exitCode, const QString& message = QString())
{
    StartupResult r;
    r.status = status;
    r.exitCode = exitCode;
    r.message = message;
    return r;
}

} // namespace

StartupResult startup(const QString& homeDir)
{
    QString dir = homeDir;
    // Without a QCoreApplication, applicationDirPath is unavailable, so the current directory
    // stands in.
    if (dir.isEmpty())
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QFileInfo fi(dir);
    if (!fi.exists() || !fi.isDir())
        return result(StartupResult::Status::NoFolder, 2, QStringLiteral("程式目錄不存在: ") + QDir::toNativeSeparators(dir));
    // An absolute, cleaned path gives the same lock-file path however the folder was spelled.
    const QString folder = QDir::cleanPath(fi.absoluteFilePath());

    auto lock = std::make_unique<SingleInstance>(folder);
    switch (lock->tryLock()) {
    case SingleInstance::Result::Locked:
        break;
    case SingleInstance::Result::AlreadyRunning:
        return result(StartupResult::Status::AlreadyRunning, 0, QStringLiteral("程式已在執行中: ") + folder);
    case SingleInstance::Result::Error:
        return result(StartupResult::Status::Failed, 1,
                      QStringLiteral("無法建立鎖定檔: ") + QDir::toNativeSeparators(lock->lockPath()));
    }

    // The lock is taken before the folder becomes current, so a second copy leaves without
    // changing its working directory.
    if (!QDir::setCurrent(folder))
        return result(StartupResult::Status::Failed, 1, QStringLiteral("無法進入程式目錄: ") + folder);
    // The error log is known before InitGlobal so that a failure here leaves its record.
    globals().errPath = folder + u'/' + globals().exeName + QStringLiteral(".ERR");
    if (!QDir(folder).mkpath(QStringLiteral("LOG"))) {
        const QString msg = QStringLiteral("無法建立目錄: ") + folder + QStringLiteral("/LOG");
        WriteErrLog(QStringLiteral("sub_Main"), msg, 75);
        return result(StartupResult::Status::Failed, 1, msg);
    }
    // The lock moves to the process-wide holder only after every check has passed.
    startupLock() = std::move(lock);
    InitGlobal(globals().exeName + QStringLiteral(".INI"), folder);
    return result(StartupResult::Status::Ok, 0);
}

void releaseStartupLock()
{
    startupLock().reset();
}

} // namespace orl
