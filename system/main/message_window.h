// The message window as the start-up and the screen switch call it: the real one once its folder
// is in the tree, else a stand-in that does nothing.
#pragma once

#if __has_include("graphics/message/rq_sys_message.h")
#include "graphics/message/rq_sys_message.h"
#else
#include <cstdint>

class RQSysMessage {
public:
    void Init() {}                        // PENDING
    void RedrawMessage() {}               // PENDING
    void ShowWindow(int32_t /*show*/) {}  // PENDING
};
inline RQSysMessage g_SysMessage;
#endif
