// The launch mode: the number at the start of the command line. It picks the developer modes
// (compiling the define file and the scenario, the debug windows) and is passed to both loaders.
// Any value outside 0-8 plays normally.
#pragma once

#include <cstdint>

enum LaunchMode : int32_t {
    LAUNCH_NORMAL = 0,
    LAUNCH_FLAG_WINDOW = 1,
    LAUNCH_COMPILE_AND_QUIT = 2,  // compile the define file and the scenario, then end
    LAUNCH_COMPILE_AND_RUN = 3,   // compile both, then play
    LAUNCH_COMPILE_DEFINE = 4,    // compile the define file, then end
    LAUNCH_SCENARIO_WINDOW = 5,
    LAUNCH_FLAG_AND_SCENARIO_WINDOWS = 6,
    LAUNCH_TEXTURE_WINDOW = 7,
    LAUNCH_ALL_WINDOWS = 8,
};
