// g_SysSelect, the choice menu: one wide button per offered option over the scene, its text
// centred on it, tinted when the option was chosen in an earlier play-through. The interpreter's
// Select fills it (SetCounts, AddChoice, ShowChoices), the play screen reads the click back
// (GetChoiceText, MarkChosen) and closes it with SetCounts (-1, -1); the message window puts the
// buttons up again whenever it rebuilds its bar.
//
// Counts, indices, ids and texts all come from the compiled scenario, which a damaged or foreign
// image can fill with anything, so every entry point bounds them against the six records, the
// ten option switches and the 300 chosen-choice marks.
#pragma once

#include <array>
#include <cstdint>

#include "system/data/save_record.h"

// Widget ids of the choice buttons: CHOICE_BUTTON_FIRST + shown index.
inline constexpr int32_t CHOICE_BUTTON_FIRST = 13;
inline constexpr int kChoiceRecordCount = 6;
inline constexpr int kChoiceTextBytes = 300;
// The option switches of a save record: options past them are never enabled.
inline constexpr int kChoiceSwitchCount = 10;

struct ChoiceRecord {
    int32_t choiceId = 0;  // indexes the chosen-choice marks when in 0-299
    int32_t y = 0;         // top of the button
    std::array<char, kChoiceTextBytes> text{};
};

// Which options of a Select go on screen: option i is enabled when i < 10 and its switch is
// exactly 1; the first six enabled ones are shown.
struct ChoiceMap {
    int32_t enabled = 0;
    int32_t shown = 0;
    std::array<int32_t, kChoiceRecordCount> option{};  // option number of shown choice k; -1 past
};

class RQSysSelect {
public:
    RQSysSelect() = default;
    virtual ~RQSysSelect();
    RQSysSelect(const RQSysSelect&) = delete;
    RQSysSelect& operator=(const RQSysSelect&) = delete;

    // (-1, -1) closes the menu. A shown count above six is kept as six (one line); the option
    // count is kept as given.
    void SetCounts(int32_t shown, int32_t total);
    // Choices on screen: 0 after construction, -1 once closed; a menu is up when above 0.
    int32_t GetShownCount() const;
    int32_t GetOptionCount() const;
    // Fills record index (0 .. shown - 1) with the id, the layout's y and a copy of the text cut
    // to 299 bytes on a character boundary. Anything else, or a null text, is ignored.
    void AddChoice(int32_t choiceId, int32_t index, const char* text);
    // Removes text slot 112 and puts every shown choice's button and text up.
    void ShowChoices();
    // The text of shown choice index; "" outside the shown ones, never null.
    const char* GetChoiceText(int32_t index) const;
    // Marks shown choice index's id as chosen in the system data; ids outside 0-299 mark nothing.
    void MarkChosen(int32_t index);

    static ChoiceMap MapChoices(const SaveRecord& record, int32_t optionCount);
    // Button top of choice index for a shown count of 1-6.
    static int32_t ButtonTop(int32_t shown, int32_t index);
    // Left edge of a choice text: centred at 15 pixels per byte, never left of a full line's.
    static int32_t TextLeft(const char* text);

    // Read-only view for tests.
    const ChoiceRecord& GetRecord(int index) const { return records_[static_cast<size_t>(index)]; }

private:
    bool IsShown(int32_t index) const { return index >= 0 && index < shownCount_; }
    // The chosen-choice mark of an id: -1 (never chosen) outside the marks.
    static int32_t MarkOf(int32_t choiceId);

    std::array<ChoiceRecord, kChoiceRecordCount> records_{};
    int32_t shownCount_ = 0;
    int32_t optionCount_ = 0;
};

extern RQSysSelect g_SysSelect;
