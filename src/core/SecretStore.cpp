#include "core/SecretStore.h"

#include "core/Globals.h"
#include "core/IniFile.h"
#include "core/Platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace orl {
namespace {

QMutex& storeMutex()
{
    static QMutex m;
    return m;
}

QString programFolder()
{
    const QString dir = globals().programDir.isEmpty() ? QDir::currentPath() : globals().programDir;
    const QFileInfo fi(dir);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

// One section per program folder. Section names ignore letter case while folder names need not,
// so the section is named by a hash of the folder; the folder itself is kept beside it for people.
QString sectionFor(const QString& folder)
{
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("Install-") + QString::fromLatin1(hash.left(16));
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString secretStorePath()
{
    return userConfigDir() + QStringLiteral("/Orlune/credentials.ini");
}

bool saveSecret(const QString& name, const QString& value)
{
    QMutexLocker lock(&storeMutex());
    const QString path = secretStorePath();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    IniFile ini(IniFile::Encoding::Utf8);
    if (!ini.load(path)) // an unreadable store is left for someone to look at, not replaced
        return false;
    const QByteArray protectedValue = protectSecret(value.toUtf8());
    if (protectedValue.isEmpty() && !value.isEmpty())
        return false;
    const QString folder = programFolder();
    const QString section = sectionFor(folder);
    ini.setValue(section, QStringLiteral("Folder"), folder);
    // Base64 keeps blanks, quotes and line breaks of a password exact through the profile format.
    ini.setValue(section, name, QString::fromLatin1(protectedValue.toBase64()));
    return ini.save(path, kOwnerOnly);
}

bool hasSecret(const QString& name)
{
    QMutexLocker lock(&storeMutex());
    IniFile ini(IniFile::Encoding::Utf8);
    return ini.load(secretStorePath()) && ini.contains(sectionFor(programFolder()), name);
}

QString loadSecret(const QString& name)
{
    QMutexLocker lock(&storeMutex());
    IniFile ini(IniFile::Encoding::Utf8);
    if (!ini.load(secretStorePath()))
        return {};
    const QString stored = ini.value(sectionFor(programFolder()), name);
    if (stored.isEmpty())
        return {};
    bool ok = false;
    const QByteArray plain = unprotectSecret(QByteArray::fromBase64(stored.toLatin1()), &ok);
    return ok ? QString::fromUtf8(plain) : QString();
}

} // namespace orl
