// RQStageLogo, the screen current at start-up: the logo with a greeting voice, a warning page
// with a second voice, an attention page and the animation library's own logo with its jingle,
// then the title menu. One of nine characters, drawn once per run, speaks both voices and owns
// the warning page. Each page has a minimum time and, where it came with a voice, also waits
// for the voice; any input cuts the current wait short.
#pragma once

#include <array>
#include <cstdint>

#include "system/main/stage.h"

class RQStageLogo : public RQStage {
public:
    static constexpr int kCharacterCount = 9;

    void Init() override;
    bool Step() override;
    void SetMode(int32_t mode) override { phase_ = mode; }
    void OnInputPressed(int32_t code) override;
    // No widgets: the display switch has nothing to rebuild.
    void OnScreenModeChanged() override {}

    int32_t GetCharacter() const { return character_; }
    int32_t GetPhase() const { return phase_; }
    int32_t GetSequenceStep() const { return step_; }
    uint32_t GetDueTime() const { return dueTime_; }
    const char* GetFirstVoice() const { return firstVoices_[character_].data(); }
    const char* GetSecondVoice() const { return secondVoices_[character_].data(); }
    const char* GetWarningPage() const { return warningPages_[character_].data(); }

private:
    using Name = std::array<char, 260>;

    void RunSequence();
    void PerformStep(uint32_t now);

    uint32_t dueTime_ = 0;
    int32_t step_ = 0;
    int32_t phase_ = 0;
    int32_t character_ = 0;
    std::array<Name, 10> firstVoices_{};
    std::array<Name, 10> secondVoices_{};
    std::array<Name, 10> warningPages_{};
    std::array<Name, 10> attentionPages_{};
    // The full-screen start's hold: the sequence waits for it with frames still presented.
    uint32_t holdUntil_ = 0;
    bool holding_ = false;
};
