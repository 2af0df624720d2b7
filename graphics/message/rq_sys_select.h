// g_SysSelect, the choice menu, as far as the message window calls it: how many choices are shown
// and the rebuild of their buttons and texts after the bar is rebuilt.
#pragma once

#include <cstdint>

class RQSysSelect {
public:
    virtual ~RQSysSelect() = default;

    // The number of choices on screen; 0: no menu.
    int32_t GetShownCount() const;
    // -1, -1: no menu.
    void SetCounts(int32_t shown, int32_t total);
    // Puts the shown choices' buttons and texts up again.
    void ShowChoices();
};

extern RQSysSelect g_SysSelect;
