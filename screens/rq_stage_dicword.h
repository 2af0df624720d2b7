// RQStageDicword, the word dictionary, opened from the title or from play: the define data's
// words in a scrolling list of twenty rows. Words not met yet show as question marks; a met
// word shows its text, and choosing it shows its explanation picture beside the list. Words met
// but not looked at yet carry a "new" mark until they are chosen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/font/rq_font_control.h"
#include "system/main/stage.h"

class RQStageDicword : public RQStage {
public:
    enum State : int32_t { STATE_START = 0, STATE_BUILD = 1, STATE_IDLE = 2, STATE_LEAVING = 3 };
    static constexpr int32_t kRows = 20;
    static constexpr int32_t kMarkerSlot = 95;
    static constexpr int32_t kPictureLayer = 2302;
    static constexpr int32_t kPictureGroup = 120;
    static constexpr int32_t kBarLayer = 2702;
    static constexpr int32_t kFrameLayer = 2703;
    static constexpr int32_t kNewMarkLayer = 2704;  // + row counted from the bottom
    static constexpr int32_t kDigitLayer = 2725;
    static constexpr int32_t kFirstTextSlot = 70;
    static constexpr const char* kSheet = "pItemListButton";
    // "？？？？？" in CP932: a word the player has not met yet.
    static constexpr const char* kUnmetText = "\x81\x48\x81\x48\x81\x48\x81\x48\x81\x48";

    struct ListEntry {
        std::string text;
        std::string picture;  // empty: nothing to show
        int32_t index = 0;
    };

    void Init() override { state_ = STATE_START; }
    bool Step() override;
    void LoadEntries() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;
    void OnInputReleased() override;

    // Views for tests.
    int32_t GetChosenWord() const { return chosenWord_; }
    // The row of the chosen word at the scrollbar's value, outside 0-19 when scrolled away.
    int32_t GetSelectedRow() const;
    int32_t GetScrollValue() const;
    int32_t GetSteps() const { return entryCount_ <= kRows ? 1 : entryCount_ - (kRows - 1); }
    // The word row r shows at the current value, -1 for an empty row.
    int32_t WordAtRow(int32_t r) const;
    bool IsDragging() const { return dragFlag_ != 0; }
    const std::vector<ListEntry>& GetEntries() const { return entries_; }

private:
    void BuildList();
    void DrawRows();
    void ShowWord(int32_t n);
    void Decorate();
    void Activate();
    void ScrollBy(bool up);
    void GoBack();

    int32_t chosenWord_ = -1;  // the selection follows the word, not a row
    int32_t dragFlag_ = 0;
    std::vector<ListEntry> entries_;
    int32_t entryCount_ = 0;
    int32_t lastHoveredId_ = -1;
    bool entryBuild_ = false;  // the start position is taken only when the screen is entered
    int32_t keptValue_ = 0;    // the value a rebuild (display switch) puts back
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};
