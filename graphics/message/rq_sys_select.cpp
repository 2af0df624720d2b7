#include "graphics/message/rq_sys_select.h"

#include <algorithm>
#include <string>

#include "platform/core/debug_out.h"

RQSysSelect g_SysSelect;

ChoiceMap RQSysSelect::MapChoices(const SaveRecord& record, int32_t optionCount) {
    ChoiceMap map;
    const int32_t count = std::min(optionCount, static_cast<int32_t>(record.choiceEnabled.size()));
    for (int32_t i = 0; i < count; ++i) {
        if (record.choiceEnabled[static_cast<size_t>(i)] != 1) {
            continue;
        }
        if (map.enabled < kChoiceMenuRecords) {
            map.option[static_cast<size_t>(map.enabled)] = i;
        }
        ++map.enabled;
    }
    map.shown = std::min(map.enabled, kChoiceMenuRecords);
    return map;
}

void RQSysSelect::SetCounts(int32_t shown, int32_t total) {
    if (shown > kChoiceMenuRecords) {
        const std::string line = "Choice menu: " + std::to_string(shown) +
                                 " choices asked for, the menu shows the first 6\n";
        plat::OutputDebugStringA(line.c_str());
        shown = kChoiceMenuRecords;
    }
    shownCount_ = shown;
    optionCount_ = total;
}

void RQSysSelect::AddChoice(int32_t /*choiceId*/, int32_t /*index*/, const char* /*text*/) {
}  // PENDING
void RQSysSelect::ShowChoices() {}  // PENDING
