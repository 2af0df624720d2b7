// RQStagePlay, the screen the story is played on. Each frame it decides from its play mode
// whether the interpreter may run, and waits for what the interpreter asked for: a click after
// a line, a key, a choice, a movie, the end of the draw effects or a sleep. The interpreter asks
// through SetMode; the rules there are what keep skip and auto mode alive across the requests.
// Input, the bar's buttons and the backlog views are the controls' part of the screen.
#pragma once

#include <cstdint>

#include "system/main/stage.h"

// The quit question's action: Esc reaches it, no button of the bar does.
inline constexpr int32_t BAR_QUIT = 12;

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
    void OnScreenModeChanged() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;
    void OnInputReleased() override;

    // The auto delay is over: clears the armed flag and is true; false before the due time.
    bool IsAutoDue();
    bool IsAutoWaitArmed() const { return autoWaitArmed_ != 0; }
    uint32_t GetAutoDueTime() const { return autoDueTime_; }

    // Read-only views for tests.
    bool IsDragging() const { return dragging_ != 0; }
    int32_t GetBacklogPageIndex() const { return backlogPageIndex_; }

private:
    void StepMode();
    void StepAuto();
    void StepAmbient();
    void EndMovieWait();
    void IndicatorOff();
    void Run();
    static void ClearText();

    // The input side, by state and mode (rq_stage_play_input.cpp).
    void Drag(int32_t gated);
    void TextWaitKeys(int32_t gated);
    void ChoiceKeys(int32_t gated);
    void QuestionKeys(int32_t gated);
    void ListKeys(int32_t gated);
    void PageKeys(int32_t gated);
    void PressedInMode(int32_t gated);
    void Activate();
    void Choose();
    bool DisplayKey(int32_t gated);
    void BarAction(int32_t id);
    void Advance();
    void SkipOn();
    void AutoOn();
    void HideOrShowWindow();
    void ShowWindowAgain();
    void OpenScreen(int32_t target);
    void AskTitle();
    void AskQuit();
    void AnswerYes();
    void AnswerNo();
    void OpenBacklogByStyle();
    void OpenBacklogList();
    void OpenBacklogPage();
    void StepBacklogPage(int32_t delta);
    void CloseBacklogView();
    void ChooseShown(int32_t k);
    void MoveChoiceCursor(bool up);
    static void LeaveTextForView();

    int32_t playMode_ = PLAYMODE_RUN;
    uint8_t autoWaitArmed_ = 0;
    uint32_t autoDueTime_ = 0;
    int32_t dragging_ = 0;
    int32_t backlogPageIndex_ = 0;
    int32_t backlogEntryCount_ = 0;
};
