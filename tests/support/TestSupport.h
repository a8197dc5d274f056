#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace orl::test {

/// Folder of the source tree's tests (fixtures, expected files).
inline QString testRoot() { return QStringLiteral(ORLUNE_TEST_ROOT); }
/// The read-only shared folder (sample Access files); may be absent.
inline QString sharedDir() { return QStringLiteral(ORLUNE_SHARED_DIR); }
/// Folder of the built executables.
inline QString binDir() { return QStringLiteral(ORLUNE_BIN_DIR); }

/// True under continuous integration (environment variable CI is "true"). There a missing server or sample is a
/// failure: a green run must mean that every test ran.
inline bool underCi() { return qEnvironmentVariable("CI") == QStringLiteral("true"); }

/// A file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);
/// Writes (replaces) a whole file; false when it cannot.
bool writeAll(const QString& path, const QByteArray& bytes);

/// Every message of the log grid, oldest first.
QStringList gridMessages();
/// True when a message of the log grid contains `text`.
bool gridHas(const QString& text);

} // namespace orl::test

/// Leaves the running test because what it needs (PostgreSQL, the FTP server, sample files) is missing: a skip
/// on a developer's machine, a failure under CI. `why` may be a stream expression: ORL_MISSING("no " << name).
#define ORL_MISSING(why)                                                                                              \
    do {                                                                                                              \
        if (::orl::test::underCi())                                                                                   \
            GTEST_FAIL() << "required under CI=true: " << why;                                                        \
        else                                                                                                          \
            GTEST_SKIP() << why;                                                                                      \
    } while (0)
