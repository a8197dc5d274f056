#include "core/UserStore.h"

#include "core/IniFile.h"
#include "core/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace orl {
namespace {

QMutex& storeMutex()
{
    static QMutex m;
    return m;
}

QString storePath(const QString& app)
{
    return userConfigDir() + u'/' + app.toUpper() + QStringLiteral(".ini");
}

// Profile reads trim blanks and drop one pair of quotes; quoting such values keeps them exact,
// as the registry does.
QString protectValue(const QString& value)
{
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                        value.back() == value.front();
    if (quoted || value != value.trimmed())
        return u'"' + value + u'"';
    return value;
}

} // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def)
{
    QMutexLocker lock(&storeMutex());
    IniFile ini(IniFile::Encoding::Utf8);
    if (!ini.load(storePath(app)) || !ini.contains(section, key))
        return def;
    return ini.value(section, key);
}

bool SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&storeMutex());
    const QString path = storePath(app);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    IniFile ini(IniFile::Encoding::Utf8);
    if (!ini.load(path)) // never replace a store we cannot read
        return false;
    ini.setValue(section, key, protectValue(value));
    return ini.save(path);
}

} // namespace orl
