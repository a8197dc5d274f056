#include "io/Process.h"

namespace orl::detail {

void applyWindowStyle(QProcess&, int)
{
    // Programs started here have no window to place.
}

} // namespace orl::detail
