#pragma once
#include <QString>

namespace orl::test {

/// Folder of the source tree's tests (fixtures, expected files).
inline QString testRoot() { return QStringLiteral(ORLUNE_TEST_ROOT); }
/// The read-only shared folder (sample Access files); may be absent.
inline QString sharedDir() { return QStringLiteral(ORLUNE_SHARED_DIR); }
/// Folder of the built executables.
inline QString binDir() { return QStringLiteral(ORLUNE_BIN_DIR); }

} // namespace orl::test
