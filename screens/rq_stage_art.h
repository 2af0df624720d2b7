// RQStageArt, the gallery of event pictures and movies, opened from the title. Pages of twelve
// tiles in two modes: a CG tile stands for a group of variants and opens a full-screen viewer
// that steps through every seen CG; a movie tile loops its movie. Page and mode outlive a visit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "system/main/stage.h"

class RQStageArt : public RQStage {
public:
    static constexpr int kTilesPerPage = 12;
    static constexpr int kMaxPages = 12;  // page ids 0-11 stay clear of tiles and tabs

    // 0 goes on with 1 in the same frame; 4 and 6 show what is to be viewed, then 5 and 7.
    enum State : int32_t {
        STATE_START = 0,
        STATE_BUILD = 1,
        STATE_LEAVING = 3,
        STATE_SHOW_CG = 4,
        STATE_CG_VIEWER = 5,
        STATE_START_MOVIE = 6,
        STATE_MOVIE = 7,
        STATE_PAGE = 10,
    };

    void Init() override { state_ = STATE_START; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override { StandardPointerMove(STATE_LEAVING); }
    void OnInputPressed(int32_t code) override;

    // Entry i starts a CG group: its stem (the name less its last character) differs from the
    // entry before it, which is not empty.
    bool IsGroupStart(int32_t i) const;
    void BuildMoviePage();
    void DrawFraction(int32_t seen, int32_t total, int32_t x, int32_t y);
    void DrawSmallDigit(int32_t digit, int32_t x, int32_t y, int32_t dx);
    void DrawPercentDigit(int32_t layerIndex, int32_t digit, int32_t x, int32_t y);
    void UpdateHighlight();
    void Activate();
    void GoBack();
    void ShowCg();
    void NextSeenCg();
    void PrevSeenCg();
    void NextSeenMovie();
    void PrevSeenMovie();

    // Views for tests.
    int32_t GetPage() const { return page_; }
    int32_t GetPageCount() const { return pageCount_; }
    int32_t GetArtMode() const { return mode_; }
    int32_t GetIndexToShow() const { return indexToShow_; }
    int32_t GetSmallDigitCount() const { return smallDigitCount_; }
    // The first entry of every CG group, in table order.
    std::vector<int32_t> GroupStarts() const;

private:
    void DrawPercentage();
    // Page buttons, tabs and back: the part both modes share.
    void BuildControls(int32_t itemCount);
    void MoveCursor(int32_t key);
    void StartMovie();
    void KeepDigitsUnderViewer();
    int32_t GroupOf(int32_t cgIndex) const;
    void StepSeen(bool movie, bool forward);

    int32_t page_ = 0;
    int32_t pageCount_ = 0;
    int32_t viewedIndex_ = -1;
    int32_t indexToShow_ = 0;
    int32_t mode_ = 0;
    int32_t smallDigitCount_ = 0;
    std::string backgroundName_ = "pCg";
    int32_t groupCount_ = 0;
    std::array<std::string, kTilesPerPage> tileSheets_{};
    bool highlightShown_ = false;  // the fade starts once, when the hover leaves the tiles
};
