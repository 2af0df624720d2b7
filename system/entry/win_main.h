// The entry point: start-up in its fixed order, the main loop with its input-priority pump, and
// the shut-down; and the window procedure that hands window input to the current screen as
// input codes. WinMain is made of the three functions below, which the end-to-end harness also
// calls one by one.
#pragma once

#include <cstdint>

#include "platform/win/win_user.h"

// StartProgram's answer when the main loop is to run.
inline constexpr int kProgramContinues = -1;

int WinMain(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, char* commandLine,
            int showCommand);

// Start-up steps up to the main loop. kProgramContinues, or the exit code: 0 for another copy
// already running and for a successful compile-only run, 1 for every failure.
int StartProgram(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, char* commandLine,
                 int showCommand);
// One pass of the main loop; false once the stage index is 35.
bool RunMainLoopPass();
// The shut-down after the loop; the exit code.
int EndProgram();

plat::LRESULT MainWindowProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wParam,
                             plat::LPARAM lParam);

// Whether closing the window in a debug mode writes "DebugWindowSetting.ini": only once the
// start-up has finished, so a failed start-up saves nothing.
void AllowWindowSettingsWrite(bool allowed);

// The number at the start of the command line, read as atoi reads it; 0 for values outside 0-8,
// a number beyond the int range included.
int32_t ParseLaunchMode(const char* commandLine);
// The launch mode of this run (after StartProgram read it).
int32_t GetLaunchMode();
