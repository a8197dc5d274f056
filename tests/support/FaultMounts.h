#pragma once
// Folders that fail the way real disks do: full, or read-only. Both need root (mount); where that is missing a
// test reports it with ORL_MISSING, so under CI=true it fails instead of passing untested.
#include <QString>

namespace orl::test {

/// A folder on a small file system of its own (tmpfs), to run out of space on purpose.
class SmallDisk {
public:
    SmallDisk() = default;
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    /// Mounts a tmpfs of `kib` KiB over `path` (created when missing); what was in the folder is hidden until
    /// the disk goes away. False, with error(), when mounting is not possible here.
    bool mount(const QString& path, int kib = 256);
    /// Fills the disk until at most `leaveBytes` stay free (rounded down to whole pages).
    bool fill(qint64 leaveBytes = 0);
    /// Gives back what fill() took.
    void release();
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

/// A folder made read-only with a read-only bind mount of itself (chmod does not stop root).
class ReadOnlyFolder {
public:
    ReadOnlyFolder() = default;
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    /// False, with error(), when the folder cannot be made read-only here.
    bool protect(const QString& path);
    /// Writable again.
    void release();
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

} // namespace orl::test
