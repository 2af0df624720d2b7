// g_SysSelect, the choice menu, as far as the message window calls it: how many choices are shown
// and the rebuild of their buttons and texts after the bar is rebuilt.
#pragma once

#include <cstdint>

class RQSysSelect {
public:
    virtual ~RQSysSelect() = default;

    // (-1, -1) closes the menu: no choice is on offer any more.
    void SetCounts(int32_t shown, int32_t total) {
        shownCount_ = shown;
        optionCount_ = total;
    }
    // The number of choices on screen; 0 or below: no menu.
    int32_t GetShownCount() const { return shownCount_; }
    int32_t GetOptionCount() const { return optionCount_; }
    // Puts the shown choices' buttons and texts up again.
    void ShowChoices();

private:
    int32_t shownCount_ = -1;
    int32_t optionCount_ = -1;
};

extern RQSysSelect g_SysSelect;
