// RQStageTitle, the title menu: the menu picture, ten buttons and the title music. It starts a
// new game, opens the load, settings, volume, gallery, replay, music, flowchart and dictionary
// screens, and quits (after a question when confirmations are on).
#pragma once

#include <cstdint>

#include "system/main/stage.h"

enum TitleState : int32_t {
    TITLE_BUILD = 0,
    TITLE_MENU = 1,
    TITLE_QUIT_ASKED = 2,
    TITLE_LEAVING = 3,
    TITLE_START_DELAY_1 = 4,
    TITLE_START_DELAY_2 = 5,
};

class RQStageTitle : public RQStage {
public:
    static constexpr int kButtonCount = 10;

    // The first entry shows the menu on the third frame.
    void Init() override { state_ = TITLE_START_DELAY_1; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override { StandardPointerMove(TITLE_LEAVING); }
    void OnInputPressed(int32_t code) override;

private:
    void Build();
    void Activate();
    void StartNewGame();
    void Open(int32_t target, bool stopMusic);
    void AskQuit();
    void Quit();
};
