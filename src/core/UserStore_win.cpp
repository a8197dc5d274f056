/*
 * Backs the per-user store with the Windows registry under HKEY_CURRENT_USER, at the key path that
 * VB's GetSetting and SaveSetting use. A read accepts only string values. It returns `def` when
 * the key or value is missing, has another type, or cannot be read. A write creates any missing
 * part of the key path and stores the text as REG_SZ.
 */
#include "core/UserStore.h"

#include <windows.h>

#include <vector>

namespace orl {
namespace {

// The place VB's GetSetting/SaveSetting use, where the POS programs keep their values too.
std::wstring keyPath(const QString& app, const QString& section)
{
    return (QStringLiteral("Software\\VB and VBA Program Settings\\") + app + u'\\' + section).toStdWString();
}

} // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath(app, section).c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return def;
    const std::wstring name = key.toStdWString();
    DWORD type = 0;
    DWORD size = 0;
    QString result = def;
    // The first query passes no buffer and only learns the value's type and byte size.
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One extra wide character, forced to null below, because registry string data need not
        // end with a terminator.
        std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS) {
            buf.back() = L'\0';
            result = QString::fromWCharArray(buf.data());
        }
    }
    RegCloseKey(h);
    return result;
}

bool SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath(app, section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name = key.toStdWString();
    const std::wstring data = value.toStdWString();
    // The byte count includes the terminating null, as REG_SZ data expects.
    const LONG rc = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

} // namespace orl
