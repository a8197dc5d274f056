/*
 * Windows protection of stored secrets. Each value goes through DPAPI for the current user with
 * prompts forbidden. The blob the system returns is copied into a QByteArray before its buffer is
 * released with LocalFree. On failure the caller gets an empty array, and unprotectSecret also
 * sets ok false.
 */
#include "core/SecretStore.h"

#include <windows.h>

#include <wincrypt.h>

namespace orl {

// DPAPI ties the value to the current Windows user; another account cannot read it.
QByteArray protectSecret(const QByteArray& plain)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.constData()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, L"Orlune", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return result;
}

QByteArray unprotectSecret(const QByteArray& stored, bool* ok)
{
    DATA_BLOB in{static_cast<DWORD>(stored.size()), reinterpret_cast<BYTE*>(const_cast<char*>(stored.constData()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        if (ok)
            *ok = false;
        return {};
    }
    QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    // The clear bytes are wiped from the system's buffer before it is freed, so only the returned
    // copy holds them.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (ok)
        *ok = true;
    return result;
}

} // namespace orl
