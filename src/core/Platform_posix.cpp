#include "core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace orl {

QString loginUserName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

QString userConfigDir()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base directory rules say.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

void pinLocalTimeZone()
{
    // An unset TZ means "/etc/localtime, checked on every call"; the same file named in TZ is read once.
    // A TZ the user set is left as it is.
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
}

qint64 sizeAfterAppend(QFile& file)
{
    // A write in append mode first moves to the end, whoever wrote there: the position after it is the size.
    const off_t at = file.handle() >= 0 ? ::lseek(file.handle(), 0, SEEK_CUR) : off_t(-1);
    return at >= 0 ? qint64(at) : file.size();
}

} // namespace orl
