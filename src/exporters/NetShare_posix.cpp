#include "exporters/NetShare.h"

#include "io/Files.h"

namespace orl {

bool connectNetShare(const QString& path, const QString&, const QString&)
{
    // Shares are mounted by the system here (fstab, autofs); there is nothing to connect from the program.
    return DirExists(path);
}

} // namespace orl
