// The display state and the start-up probe of the desktop. Only the desktop check is built so
// far: the search for a full-screen mode comes with the display-mode switch, and until then no
// mode is found, so the program always plays in its window.
#pragma once

#include <cstdint>

enum DisplayState : int32_t {
    DISPLAY_WINDOW = 0,
    DISPLAY_FULL_SCREEN = 1,
};

extern int32_t g_DisplayState;
extern int32_t g_FullScreenModeFound;

// False after showing its message on a desktop below 1280x720: the program must end.
bool ProbeDisplayModes();
int32_t GetDisplayState();
bool IsFullScreenModeFound();
