// Dialog procedures of the three developer windows: the flag window (template 101), the
// scenario line window (106) and the texture list (108), created at start-up in the debug
// launch modes.
#pragma once

#include "platform/win/win_user.h"

plat::INT_PTR FlagWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                             plat::LPARAM lParam);
plat::INT_PTR ScenarioWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                 plat::LPARAM lParam);
plat::INT_PTR TextureListWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                    plat::LPARAM lParam);
