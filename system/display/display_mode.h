// The display state, the start-up probe of the desktop and its full-screen mode, and the black
// cover put up around a switch between the window and full screen.
#pragma once

#include <cstdint>

enum DisplayState : int32_t {
    DISPLAY_WINDOW = 0,
    DISPLAY_FULL_SCREEN = 1,
};

extern int32_t g_DisplayState;
extern int32_t g_FullScreenModeFound;

// False after showing its message on a desktop below 1280x720: the program must end. Otherwise
// the first 1280x720 32-bit mode of the desktop's display that passes the test change marks
// full screen as available.
bool ProbeDisplayModes();
int32_t GetDisplayState();
bool IsFullScreenModeFound();

// Both put up the cover first; the size is not used (the switch is always to 1280x720).
int EnterFullScreenState(int width, int height);
void EnterWindowState();
// Commits the cover (layer 2197, group 106) and fades it in; a running movie stops where it is.
void CoverDisplayChange();
