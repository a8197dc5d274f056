/*
 * Makes test folders that fail like real disks by running mount and umount. SmallDisk mounts a
 * size-limited tmpfs and fills it with a padding file. ReadOnlyFolder bind-mounts a folder over
 * itself, then remounts it read-only. Each object records its mounted path so that teardown can
 * unmount it.
 */
#include "support/FaultMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace orl::test {
namespace {

const QString kFill = QStringLiteral("~disk-fill.bin");

// Waits up to 10 s for mount to start and 30 s for it to finish. A nonzero exit puts the command
// line and its trimmed stderr into error.
bool runMount(const QStringList& args, QString& error)
{
    QProcess p;
    p.start(QStringLiteral("mount"), args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        error = QStringLiteral("mount did not run: ") + p.errorString();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("mount ") + args.join(u' ') + QStringLiteral(": ") +
                QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

void unmount(const QString& path)
{
    QProcess p;
    // -l detaches the mount even while a test still holds files open in it, so teardown is not
    // blocked by leftover handles.
    p.start(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    p.waitForFinished(30000);
}

} // namespace

SmallDisk::~SmallDisk()
{
    if (!m_path.isEmpty())
        unmount(m_path);
}

bool SmallDisk::mount(const QString& path, int kib)
{
    QDir().mkpath(path);
    if (!runMount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), path},
                  m_error))
        return false;
    m_path = path;
    return true;
}

bool SmallDisk::fill(qint64 leaveBytes)
{
    QFile f(QDir(m_path).filePath(kFill));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return leaveBytes == 0; // already full
    const QByteArray page(4096, '\0');
    // Stops at the first short write or failed flush, which happens when the tmpfs has no room
    // left.
    while (f.write(page) == page.size() && f.flush()) {
    }
    f.close();
    if (leaveBytes > 0) {
        const qint64 size = QFileInfo(f).size();
        // Frees only whole pages: with leaveBytes 10000 the file shrinks by 2 × 4096 = 8192 bytes.
        f.resize(std::max<qint64>(0, size - (leaveBytes / 4096) * 4096));
    }
    return true;
}

void SmallDisk::release()
{
    QFile::remove(QDir(m_path).filePath(kFill));
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    release();
}

bool ReadOnlyFolder::protect(const QString& path)
{
    if (!runMount({QStringLiteral("--bind"), path, path}, m_error))
        return false;
    // Set before the remount so that release() can undo the bind mount if the remount fails.
    m_path = path;
    if (!runMount({QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path}, m_error)) {
        release();
        return false;
    }
    return true;
}

void ReadOnlyFolder::release()
{
    if (!m_path.isEmpty())
        unmount(m_path);
    m_path.clear();
}

} // namespace orl::test
