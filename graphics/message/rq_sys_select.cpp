// The choice menu: its records, the layout and the chosen-choice marks.
#include "graphics/message/rq_sys_select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file/g_string.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/debug_out.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/ui/rq_user_interface.h"

RQSysSelect g_SysSelect;

namespace {

// Button tops by shown count. The sixth row keeps the five-row menu's top and bottom; its
// neighbours overlap by 6 pixels, where the upper (lower-numbered) hot spot wins the hit test.
constexpr std::array<std::array<int32_t, kChoiceRecordCount>, kChoiceRecordCount> kLayout{{
    {208},
    {122, 252},
    {67, 197, 327},
    {10, 140, 270, 400},
    {0, 100, 204, 312, 420},
    {0, 84, 168, 252, 336, 420},
}};

constexpr float kButtonX = 131.0f;
constexpr int kButtonWidth = 1022;
constexpr int kButtonHeight = 90;
constexpr const char* kButtonSheet = "spSelect";
// The text line's bottom stands this far below the button's top.
constexpr int32_t kTextBaseline = 60;
constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kPixelsPerByte = 15;
// The left edge of a full 898-pixel line centred on the screen.
constexpr int32_t kFullLineLeft = (kScreenWidth - 898) / 2;
constexpr int kKeptTextBytes = kChoiceTextBytes - 1;

void DebugLine(const char* what, int32_t value) {
    char line[160];
    std::snprintf(line, sizeof line, "choice menu: %s %d\n", what, value);
    plat::OutputDebugStringA(line);
}

}  // namespace

RQSysSelect::~RQSysSelect() {
    // The global one ends at program exit, when the input table (another translation unit) may
    // be gone already and nothing hit-tests any more.
    if (this == &g_SysSelect) {
        return;
    }
    for (int i = 0; i < kChoiceRecordCount; ++i) {
        g_InputControl.DisableHotSpot(CHOICE_BUTTON_FIRST + i);
    }
}

void RQSysSelect::SetCounts(int32_t shown, int32_t total) {
    if (shown > kChoiceRecordCount) {
        DebugLine("shown count above six, kept as six:", shown);
        shown = kChoiceRecordCount;
    }
    shownCount_ = shown;
    optionCount_ = total;
}

int32_t RQSysSelect::GetShownCount() const {
    return shownCount_;
}

int32_t RQSysSelect::GetOptionCount() const {
    return optionCount_;
}

int32_t RQSysSelect::ButtonTop(int32_t shown, int32_t index) {
    if (shown < 1 || shown > kChoiceRecordCount || index < 0 || index >= shown) {
        return 0;
    }
    return kLayout[static_cast<size_t>(shown - 1)][static_cast<size_t>(index)];
}

void RQSysSelect::AddChoice(int32_t choiceId, int32_t index, const char* text) {
    if (!IsShown(index) || text == nullptr) {
        return;
    }
    ChoiceRecord& r = records_[static_cast<size_t>(index)];
    r.choiceId = choiceId;
    r.y = ButtonTop(shownCount_, index);
    // The text need not end within the record, and its cut must not split a character.
    int n = 0;
    while (n < kKeptTextBytes && text[n] != '\0') {
        if (GString::IsLeadByte(static_cast<uint8_t>(text[n]))) {
            if (n + 1 >= kKeptTextBytes || text[n + 1] == '\0') {
                break;
            }
            n += 2;
        } else {
            ++n;
        }
    }
    std::memcpy(r.text.data(), text, static_cast<size_t>(n));
    r.text[static_cast<size_t>(n)] = '\0';
}

int32_t RQSysSelect::TextLeft(const char* text) {
    const auto bytes = static_cast<int32_t>(std::strlen(text));
    const int32_t centred = (kScreenWidth - bytes * kPixelsPerByte) / 2;
    // Past 85 bytes centring would start the text off the screen's left edge, its first
    // characters lost: such a text starts where a full line centred on the screen would.
    return centred < 0 ? kFullLineLeft : centred;
}

int32_t RQSysSelect::MarkOf(int32_t choiceId) {
    if (choiceId < 0 || choiceId >= kChoiceMarkCount) {
        return -1;
    }
    return g_SysConfig.GetData().choiceMarks[static_cast<size_t>(choiceId)];
}

void RQSysSelect::ShowChoices() {
    g_2DLayerControl.RemoveGroup(GROUP_CHOICE_TEXT);
    for (int32_t i = 0; i < shownCount_; ++i) {
        const ChoiceRecord& r = records_[static_cast<size_t>(i)];
        g_UserInterface.AddButton(CHOICE_BUTTON_FIRST + i, kButtonX, static_cast<float>(r.y),
                                  kButtonWidth, kButtonHeight, 2, 2, kButtonSheet, -1, -1, 0,
                                  nullptr, false, 1.0, 0);
        g_SysMessage.DrawChoiceText(MarkOf(r.choiceId), r.text.data(), TextLeft(r.text.data()),
                                    r.y + kTextBaseline);
    }
}

const char* RQSysSelect::GetChoiceText(int32_t index) const {
    return IsShown(index) ? records_[static_cast<size_t>(index)].text.data() : "";
}

void RQSysSelect::MarkChosen(int32_t index) {
    if (!IsShown(index)) {
        return;
    }
    const int32_t id = records_[static_cast<size_t>(index)].choiceId;
    if (id < 0 || id >= kChoiceMarkCount) {
        DebugLine("choice id outside 0-299 not marked:", id);
        return;
    }
    g_SysConfig.GetData().choiceMarks[static_cast<size_t>(id)] = 1;
}

ChoiceMap RQSysSelect::MapChoices(const SaveRecord& record, int32_t optionCount) {
    ChoiceMap map;
    map.option.fill(-1);
    const int32_t count = std::min(optionCount, kChoiceSwitchCount);
    for (int32_t i = 0; i < count; ++i) {
        if (record.choiceEnabled[static_cast<size_t>(i)] != 1) {
            continue;
        }
        if (map.shown < kChoiceRecordCount) {
            map.option[static_cast<size_t>(map.shown)] = i;
            ++map.shown;
        }
        ++map.enabled;
    }
    return map;
}
