// RQStagePlay, the screen the story is played on. Each frame it decides from its play mode
// whether the interpreter may run, and waits for what the interpreter asked for: a click after
// a line, a key, a choice, a movie, the end of the draw effects or a sleep. The interpreter asks
// through SetMode; the rules there are what keep skip and auto mode alive across the requests.
// Input, the bar's buttons and the backlog views are the controls' part of the screen.
#pragma once

#include <cstdint>

#include "screens/rq_stage.h"

class RQStagePlay : public RQStage {
public:
    RQStagePlay() = default;

    void Init() override;
    bool Step() override;
    int32_t GetPlayMode() override { return playMode_; }
    int32_t GetPlayState() override { return state_; }
    void SetPlayState(int32_t state) override { state_ = state; }
    void SetMode(int32_t request) override;
    void StartAutoWait() override;
    void OnScreenModeChanged() override {}             // PENDING
    void OnMouseMove() override {}                     // PENDING
    void OnInputPressed(int32_t /*code*/) override {}  // PENDING
    void OnInputReleased() override {}                 // PENDING

    // The auto delay is over: clears the armed flag and is true; false before the due time.
    bool IsAutoDue();
    bool IsAutoWaitArmed() const { return autoWaitArmed_ != 0; }
    uint32_t GetAutoDueTime() const { return autoDueTime_; }

private:
    void StepMode();
    void StepAuto();
    void StepAmbient();
    void EndMovieWait();
    void IndicatorOff();
    void Run();
    static void ClearText();

    int32_t playMode_ = PLAYMODE_RUN;
    int32_t hoveredId_ = -1;
    int32_t cursorId_ = -1;
    int32_t previousCursorId_ = -1;
    uint8_t autoWaitArmed_ = 0;
    uint32_t autoDueTime_ = 0;
    int32_t dragging_ = 0;
    int32_t backlogPageIndex_ = 0;
    int32_t backlogEntryCount_ = 0;
};
