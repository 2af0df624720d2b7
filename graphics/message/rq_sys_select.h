// g_SysSelect, the choice menu, as far as the message window, the Select and the play screen call
// it: how many choices are shown and of how many options, which options those are, and the
// rebuild of their buttons and texts after the bar is rebuilt.
#pragma once

#include <array>
#include <cstdint>

#include "system/data/save_record.h"

inline constexpr int32_t kChoiceMenuRecords = 6;  // choices the menu can show at once

// Which options of a Select are offered: `enabled` in all, the first `shown` of them on the
// menu, `option[k]` the 0-based option number of shown choice k.
struct ChoiceMap {
    int32_t enabled = 0;
    int32_t shown = 0;
    std::array<int32_t, kChoiceMenuRecords> option{};
};

class RQSysSelect {
public:
    virtual ~RQSysSelect() = default;

    // Option i is offered only when i < 10 and its switch in the record is exactly 1.
    static ChoiceMap MapChoices(const SaveRecord& record, int32_t optionCount);

    // The choices on screen and the options of their Select; (-1, -1) closes the menu. A shown
    // count above the menu's six records is stored as six, with one diagnostic line.
    void SetCounts(int32_t shown, int32_t total);
    // The number of choices on screen; 0 after construction, -1 after a close.
    int32_t GetShownCount() const { return shownCount_; }
    int32_t GetOptionCount() const { return optionCount_; }
    // Puts a choice's text and id into menu record `index` (0-5).
    void AddChoice(int32_t choiceId, int32_t index, const char* text);
    // Puts the shown choices' buttons and texts up again.
    void ShowChoices();

private:
    int32_t shownCount_ = 0;
    int32_t optionCount_ = 0;
};

extern RQSysSelect g_SysSelect;
