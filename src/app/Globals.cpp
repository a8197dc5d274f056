/*
 * Hands out one process-wide Globals, built on first use.
 */
#include "app/Globals.h"

namespace orl {

Globals& globals()
{
    static Globals g;
    return g;
}

} // namespace orl
