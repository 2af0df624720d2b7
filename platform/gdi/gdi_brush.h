// Solid brushes, kept apart from the font handles so that deleting one never needs the font
// lock (a global destructor may delete its brush after the fonts are gone).
#pragma once

#include "platform/gdi/gdi.h"

namespace plat {

// True when object was a live brush, now deleted.
bool DeleteBrush(HGDIOBJ object);

}  // namespace plat
