// RQStageMemory, the scene replay gallery opened from the title: the define data's scenes eight
// to a page, unlocked ones as thumbnails that replay the story from its start with the scene's
// number in the save record, locked ones as empty frames, and a counter of unlocked scenes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/font/rq_font_control.h"
#include "system/main/stage.h"

class RQStageMemory : public RQStage {
public:
    enum State : int32_t { STATE_START = 0, STATE_BUILD = 1, STATE_LEAVING = 3, STATE_IDLE = 4 };
    // Tabs are ids 0 to 12, one per page; thumbnails and locked hot spots follow them.
    static constexpr int32_t kMaxPages = 13;
    static constexpr int32_t kPerPage = 8;
    static constexpr int32_t kMaxListed = kMaxPages * kPerPage;
    static constexpr int32_t kThumbId = 13;   // + position, unlocked scenes
    static constexpr int32_t kLockedId = 21;  // + position, locked scenes
    static constexpr int32_t kBackId = 36;
    static constexpr int32_t kFrameLayer = 2680;
    static constexpr int32_t kHighlightLayer = 5253;
    static constexpr int32_t kFrameGroup = 122;
    static constexpr int32_t kHighlightGroup = 116;
    static constexpr int32_t kTitleSlot = 70;
    static constexpr const char* kSheet = "pMemoryButton";

    void Init() override { state_ = STATE_START; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override { StandardPointerMove(STATE_LEAVING); }
    void OnInputPressed(int32_t code) override;

    // u unlocked of total scenes: each number while below 100, the separator always.
    void DrawCounter(int32_t unlocked, int32_t total);

    // Views for tests.
    int32_t GetPage() const { return page_; }
    int32_t GetPageCount() const { return pageCount_; }
    int32_t GetShown(int32_t position) const { return shown_[static_cast<size_t>(position)]; }
    // Table indices of the listed scenes, in order.
    const std::vector<int32_t>& GetListed() const { return listed_; }
    void SetCursorForTest(int32_t id) { hoveredId_ = cursorId_ = id; }

private:
    void CollectScenes();
    int32_t FilledPositions() const;
    bool Unlocked(int32_t scene) const;
    // The id a filled position answers to: its thumbnail or its locked hot spot.
    int32_t PositionId(int32_t position) const;
    void FixIdsAfterPageChange();
    void MoveCursor(int32_t key);
    void Preview();
    void DrawTitle(int32_t scene);
    void ClearTitle();
    void Activate();
    void StartReplay(int32_t scene);
    void GoBack();

    int32_t page_ = 0;
    int32_t pageCount_ = 0;
    int32_t groupFilter_ = 0;
    std::string background_ = "pMemory";
    std::array<int32_t, 100> shown_{};
    std::vector<int32_t> listed_;
    bool highlightShown_ = false;
    int32_t titleShown_ = -1;  // the scene whose title slot 70 holds
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};
