// g_SysFlagWindow: the developer flag window of the debug launch modes. The interpreter reports
// every flag it changes; the body does nothing observable until the debug windows are built.
#pragma once

class RQSysFlagWindow {
public:
    // kind 'A' is a global flag, any other kind a local one.
    void MarkChangedFlag(char kind, int index);
};

extern RQSysFlagWindow g_SysFlagWindow;
