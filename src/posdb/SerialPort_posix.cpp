#include "posdb/PosParams.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace orl {

QString portDevice(const QString& port)
{
    // COM1 is the first serial device, LPT1 the first printer port.
    static const QRegularExpression re(QStringLiteral(R"(^(COM|LPT)(\d+):?$)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(port.trimmed());
    if (!m.hasMatch())
        return QString();
    const int n = m.captured(2).toInt();
    if (n < 1)
        return QString();
    const bool com = m.captured(1).compare(QStringLiteral("COM"), Qt::CaseInsensitive) == 0;
    return (com ? QStringLiteral("/dev/ttyS") : QStringLiteral("/dev/lp")) + QString::number(n - 1);
}

bool canOpenPort(const QString& device)
{
    // Non-blocking: a serial line without carrier would otherwise hold the open.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void portResetCommand(const QString& port, const QString& baud, QString* program, QStringList* arguments)
{
    *program = QStringLiteral("stty");
    *arguments = {QStringLiteral("-F"), portDevice(port), baud, QStringLiteral("cs8"), QStringLiteral("-cstopb"),
                  QStringLiteral("-parenb")};
}

} // namespace orl
