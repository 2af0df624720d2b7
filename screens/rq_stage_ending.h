// RQStageEnding, the ending credits: eleven credit pictures fade in and out over a dark veil
// while the ending theme plays once, then a final picture chosen by the story stays until a
// fresh key, click or wheel notch goes back to the title. Input during the slides jumps to the
// final picture. Every entry restarts the show: the switch sets the phase to 0 on leaving.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "system/main/stage.h"

class RQStageEnding : public RQStage {
public:
    enum Phase : int32_t { PHASE_START = 0, PHASE_SHOW = 1, PHASE_LEAVE = 2, PHASE_DONE = 3 };
    static constexpr int32_t kSlideCount = 11;
    static constexpr int32_t kFinalName = 11;  // index of the final picture among the names
    static constexpr int32_t kBlackLayer = 2301;
    static constexpr int32_t kVeilLayer = 2303;
    static constexpr int32_t kSlideLayer = 2304;
    static constexpr uint32_t kFirstSlideMs = 500;
    static constexpr uint32_t kSlideShownMs = 16500;
    static constexpr uint32_t kSlideGapMs = 1200;
    static constexpr uint32_t kFinalDelayMs = 3000;
    static constexpr uint32_t kSlideFadeMs = 800;
    static constexpr uint32_t kFinalFadeMs = 2000;
    static constexpr int32_t kEndingBgm = 9;
    static constexpr int32_t kFinalPictureFlag = 10;  // local flag that picks the final picture

    RQStageEnding();
    void Init() override {
        phase_ = PHASE_START;
        step_ = 0;
    }
    bool Step() override;
    void SetMode(int32_t mode) override { phase_ = mode; }
    void OnInputPressed(int32_t code) override;
    // No display-mode keys here, so nothing to rebuild.
    void OnScreenModeChanged() override {}

    // Views for tests.
    int32_t GetPhase() const { return phase_; }
    int32_t GetSlideStep() const { return step_; }
    int32_t GetSlideIndex() const { return slideIndex_; }
    uint32_t GetDueTime() const { return dueTime_; }
    const std::string& GetPictureName(int32_t i) const { return names_[static_cast<size_t>(i)]; }

private:
    void Start();
    void RunSlides();
    void CommitSlide(const std::string& picture, uint32_t fadeMs);
    void ReleaseSlide();

    uint32_t dueTime_ = 0;
    int32_t step_ = 0;
    int32_t phase_ = PHASE_START;
    std::array<std::string, kSlideCount + 1> names_{};
    int32_t slideIndex_ = 0;
};
