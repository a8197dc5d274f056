/*
 * Turns a port name into a Windows device path, tests whether that device opens, and builds a CMD
 * MODE command that sets the port's speed with no parity, 8 data bits and 1 stop bit.
 */
#include "posdb/PosParams.h"

#include <windows.h>

namespace orl {

QString portDevice(const QString& port)
{
    QString name = port.trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.isEmpty() ? QString() : QStringLiteral("\\\\.\\") + name;
}

bool canOpenPort(const QString& device)
{
    const std::wstring path = device.toStdWString();
    // Share mode 0 asks for exclusive access, so a port that another process holds fails to open
    // here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

void portResetCommand(const QString& port, const QString& baud, QString* program, QStringList* arguments)
{
    *program = QStringLiteral("CMD");
    *arguments = {QStringLiteral("/C"), QStringLiteral("MODE"), port, baud + QStringLiteral(",n,8,1")};
}

} // namespace orl
