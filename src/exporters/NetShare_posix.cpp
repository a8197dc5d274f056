#include "exporters/NetShare.h"

#include "io/Files.h"

namespace orl {

bool connectNetShare(const QString& path)
{
    // Shares are mounted by the system here (fstab, autofs); there is nothing to connect from the program.
    return DirExists(path);
}

} // namespace orl
