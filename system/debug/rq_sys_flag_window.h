// g_SysFlagWindow: the developer flag window of the debug launch modes. The interpreter reports
// every flag it changes; the bodies do nothing observable until the debug windows are built.
#pragma once

#include "platform/win/win_user.h"

class RQSysFlagWindow {
public:
    // Binds the model to its dialog once, at start-up; a null dialog leaves it unattached.
    void Attach(plat::HWND dialog);
    // Writes both pages when a dialog is attached.
    void Refresh();
    // kind 'A' is a global flag, any other kind a local one.
    void MarkChangedFlag(char kind, int index);
    // One of the status lines under the flags (music, ambient channels).
    void SetStatusLine(int line, const char* text);
    // Blanks the status lines of a new game.
    void ClearStatusLines();
};

extern RQSysFlagWindow g_SysFlagWindow;
