// The platform's end of program.
#pragma once

namespace plat {

// Ends what the platform started, in reverse order of start: the periodic timers (killing any
// left, after a running callback returns), the rasterizer's helper threads, the mixers and
// their sinks, the fonts, then SDL. The last call of a program; each piece starts again on its
// next use, so a test process may go on.
void Shutdown();

}  // namespace plat
