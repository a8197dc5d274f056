#include "exporters/NetShare.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "io/Files.h"
#include "io/Process.h"

#include <QDir>

namespace orl {

bool connectNetShare(const QString& path, const QString& user, const QString& password)
{
    const QString target = QDir::toNativeSeparators(path);
    // A stale mapping of S: would make the new one fail; its own result does not matter.
    ShellWait(QStringLiteral("net"), {QStringLiteral("use"), QStringLiteral("s:"), QStringLiteral("/DELETE"),
                                      QStringLiteral("/YES")});
    clock().processEvents();
    const int code = ShellWait(QStringLiteral("net"),
                               {QStringLiteral("use"), QStringLiteral("s:"), target, password,
                                QStringLiteral("/USER:") + user, QStringLiteral("/PERSISTENT:YES")});
    // "net use" can report an error for a mapping that works (already connected by another name), and succeed
    // while the folder is still not there: the folder itself decides.
    const bool reachable = DirExists(path);
    if (code != 0)
        WriteLog(QStringLiteral("net use ") + target + QStringLiteral(" 結束代碼:") + QString::number(code));
    return reachable;
}

} // namespace orl
