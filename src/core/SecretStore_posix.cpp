#include "core/SecretStore.h"

namespace orl {

// Here the credentials file's owner-only mode is the protection; the value is kept as it is.
QByteArray protectSecret(const QByteArray& plain)
{
    return plain;
}

QByteArray unprotectSecret(const QByteArray& stored, bool* ok)
{
    if (ok)
        *ok = true;
    return stored;
}

} // namespace orl
