#pragma once
#include <QString>

namespace orl {

/// Outcome of the start-up sequence, for the command line and window front ends.
struct StartupResult {
    enum class Status {
        Ok,             ///< globals set; go on with InitParam and the service
        AlreadyRunning, ///< another copy runs in this folder: end silently with exitCode 0
        NoFolder,       ///< the program folder does not exist: show `message`, exitCode 2
        Failed,         ///< lock file or LOG folder could not be made: show `message`, exitCode 1
    };
    Status status = Status::Failed;
    int exitCode = 1;
    QString message;
    bool ok() const { return status == Status::Ok; }
};

/// Start-up sequence: checks `homeDir` (the program folder; empty = the executable's folder), makes sure only
/// one copy runs there (the lock is held until the process ends), makes it the current directory, creates its
/// LOG folder and calls InitGlobal("Orlune.INI", folder).
StartupResult startup(const QString& homeDir);

/// Gives up the single-copy lock taken by startup() (tests, and a front end that restarts itself).
void releaseStartupLock();

} // namespace orl
