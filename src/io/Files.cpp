/*
 * File helpers: Big5 text appends that log their failures, path tests and name splitting, a wait
 * driven by the clock, and a replacing copy handed to stagedCopy.
 */
#include "io/Files.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TextCodec.h"
#include "io/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace orl {
namespace {

bool appendBig5(const QString& text, const QString& path, bool lineEnd)
{
    QByteArray bytes = toBig5(text);
    if (lineEnd)
        bytes += "\r\n";
    QFile f(path);
    // An empty path is refused before any open is tried; both failures are logged under code 75.
    if (path.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        WriteErrLog(QStringLiteral("WriteTEXT"), QStringLiteral("無法開啟檔案: ") + path + QStringLiteral(" (") +
                                                      f.errorString() + QStringLiteral(")"), 75);
        return false;
    }
    const bool written = f.write(bytes) == bytes.size();
    // Closing before the error check also catches a failure while the last bytes are flushed on
    // close.
    f.close();
    if (!written || f.error() != QFileDevice::NoError) {
        WriteErrLog(QStringLiteral("WriteTEXT"), QStringLiteral("無法寫入檔案: ") + path + QStringLiteral(" (") +
                                                      f.errorString() + QStringLiteral(")"), 61);
        return false;
    }
    return true;
}

} // namespace

bool WriteFile(const QString& text, const QString& path)
{
    return appendBig5(text, path, false);
}

bool WriteTEXT(const QString& text, const QString& path)
{
    return appendBig5(text, path, true);
}

QString EnsureTrailing(const QString& text, const QString& separator)
{
    // An empty separator leaves the text as it is.
    if (text.isEmpty() || separator.isEmpty() || text.endsWith(separator))
        return text;
    return text + separator;
}

bool DirExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

QString GetFileName(const QString& path)
{
    // Both separators count, so "C:\a/b.txt" gives "b.txt".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString GetFileNameNoExt(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last dot is used: "a.tar.gz" gives "a.tar", and ".profile" gives "".
    return dot < 0 ? fileName : fileName.left(dot);
}

void WaitSeconds(double seconds)
{
    // Written as a negation so that NaN, zero and negative values all return at once.
    if (!(seconds > 0))
        return;
    // Rounded down: 1.2345 s sleeps 1234 ms.
    clock().sleepMs(static_cast<qint64>(std::floor(seconds * 1000.0)));
}

bool copyReplacing(const QString& source, const QString& target)
{
    return stagedCopy(source, target);
}

} // namespace orl
