/*
 * Windows versions of the platform helpers. User and computer names come from the Win32 calls,
 * with environment variables as fallbacks, and the configuration folder comes from %APPDATA% or
 * else the home folder.
 */
#include "core/Platform.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace orl {

QString loginUserName()
{
    wchar_t buf[257] = {};
    // size counts wide characters with the terminating NUL, so 257 leaves room for a 256-character
    // name.
    DWORD size = 257;
    if (!GetUserNameW(buf, &size))
        return qEnvironmentVariable("USERNAME");
    return QString::fromWCharArray(buf);
}

QString computerName()
{
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &size))
        return qEnvironmentVariable("COMPUTERNAME");
    // On success size holds the name's length without the NUL, so it bounds the copy.
    return QString::fromWCharArray(buf, static_cast<int>(size));
}

QString userConfigDir()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    return appData.isEmpty() ? QDir::homePath() : QDir::fromNativeSeparators(appData);
}

void pinLocalTimeZone()
{
    // The Windows C library reads the zone once already.
}

qint64 sizeAfterAppend(QFile& file)
{
    return file.size();
}

} // namespace orl
