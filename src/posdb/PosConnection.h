#pragma once
// Kept for readers that include the connection accessor or the SQL literal helpers by this name.
#include "posdb/PosDb.h"
