/*
 * Runs the title menu as a state machine on state_. Step passes through two delay states and then
 * calls Build, which resets shared systems, lays out the buttons and moves to TITLE_MENU. From
 * there OnInputPressed turns input into a choice, through Activate for the button in hoveredId_ or
 * directly for a shortcut key. Leaving sets TITLE_LEAVING and requests the next stage, after which
 * further input is ignored. With a quit question open the state is TITLE_QUIT_ASKED and the menu
 * stays locked until the answer.
 */
#include "screens/rq_stage_title.h"

#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/crt_rand.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// The screen each menu button opens, by id; -1 for new game and quit.
constexpr int32_t kTargets[RQStageTitle::kButtonCount] = {
    -1,           STAGE_LOAD,  STAGE_CONFIG, STAGE_SOUND,   STAGE_ART,
    STAGE_MEMORY, STAGE_MUSIC, STAGE_FLOW,   STAGE_DICWORD, -1};

// Guards the index into kTargets, since hoveredId_ and cursorId_ can also hold -1 or a dialog
// answer id.
bool IsButton(int32_t id) {
    return id >= 0 && id < RQStageTitle::kButtonCount;
}

}  // namespace

// After Init the first two calls only advance the state, so Build runs on the third.
bool RQStageTitle::Step() {
    switch (state_) {
        case TITLE_BUILD:
            Build();
            break;
        case TITLE_START_DELAY_1:
            state_ = TITLE_START_DELAY_2;
            break;
        case TITLE_START_DELAY_2:
            state_ = TITLE_BUILD;
            break;
        default:
            break;
    }
    return false;
}

void RQStageTitle::Build() {
    // The reset comes before PlayBgm, so the fresh record ends up naming 13 as its music.
    g_SysSave.ResetCurrent();
    g_SysSelect.SetCounts(-1, -1);
    g_DShow.Stop(0);
    // Stopping first makes track 13 start from its beginning even when it was already playing.
    g_SysMain.StopBgm(1);
    g_SysMain.PlayBgm(13, 1, 1);
    BuildButtons();
    ResetIds();
    g_InputControl.ResetCursor();
    OnMouseMove();
    state_ = TITLE_MENU;
    StandardOpening(plat::rand() % 2 == 0 ? "pMenuA" : "pMenuB");
}

void RQStageTitle::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    for (int i = 0; i < kButtonCount; ++i) {
        // Screen rows are 53 apart for a height of 52. In the picture, even ids take the left
        // column and odd ids the right, two buttons to a row: id 3 sits at y 174 and is cut from x
        // 436, y 110.
        g_UserInterface.AddButton(i, 37, static_cast<float>(15 + 53 * i), 432, 52,
                                  i % 2 == 0 ? 2 : 436, 2 + 108 * (i / 2), "pMenuButton", -1, -1, 0,
                                  nullptr, false, 1.0, 0);
    }
    g_UserInterface.Update(-1);
    // A rebuild while the quit question is open, as after a display switch, would otherwise leave
    // the menu clickable under the box.
    if (state_ == TITLE_QUIT_ASKED) {
        g_UserInterface.LockAll();
    }
}

void RQStageTitle::Activate() {
    if (g_UserInterface.Click(hoveredId_)) {
        g_UserInterface.Update(-1);
        switch (hoveredId_) {
            case 0:
                StartNewGame();
                break;
            case 2:
            case 3:
                // The screen switch decides by target whether the music goes on.
                Open(kTargets[hoveredId_], false);
                break;
            case 9:
                AskQuit();
                break;
            case DIALOG_YES:
                g_SystemMessageBox.Close();
                Quit();
                break;
            case DIALOG_NO:
                AnswerBoxNo(TITLE_MENU);
                break;
            default:
                // Buttons 1 and 4 to 8 arrive here and stop the music; an id of -1 matches no
                // button and does nothing.
                if (IsButton(hoveredId_)) {
                    Open(kTargets[hoveredId_], true);
                }
                break;
        }
    }
    g_InputControl.ReleaseCode();
}

void RQStageTitle::StartNewGame() {
    g_SysMessage.ClearBacklog();
    g_SysMain.ClearQueuedBgm();
    g_SysMain.StopBgm(1);
    for (int group : {101, 100, 110, 102, 103, 104, 112}) {
        g_2DLayerControl.RemoveGroup(group);
    }
    g_SysDrawEffect.ClearScene();
    g_OtherEffect.StopAll();
    g_SceMain.Rewind();
    state_ = TITLE_LEAVING;
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_TITLE, false);
    // The play stage gets its start state ahead of the switch; a missing stage is skipped.
    if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
        play->SetPlayState(PLAYSTATE_START);
    }
    g_SysSave.ResetCurrent();
    g_SysFlagWindow.ClearStatusLines();
    ResetIds();
}

void RQStageTitle::Open(int32_t target, bool stopMusic) {
    // The caller decides: the L key passes false and keeps the music, while the load button passes
    // true.
    if (stopMusic) {
        g_SysMain.ClearQueuedBgm();
        g_SysMain.StopBgm(1);
    }
    state_ = TITLE_LEAVING;
    g_SysMain.RequestStage(target, STAGE_TITLE, false);
    ResetIds();
}

void RQStageTitle::AskQuit() {
    // AskConfirm returns false when no question was put up, and then the quit goes ahead at once.
    if (!AskConfirm(CONFIRM_QUIT, TITLE_QUIT_ASKED)) {
        Quit();
    }
}

void RQStageTitle::Quit() {
    // Set before the rebuild, because BuildButtons locks the menu while state_ is still
    // TITLE_QUIT_ASKED.
    state_ = TITLE_LEAVING;
    RebuildUi();
    g_SysMain.RequestStage(STAGE_QUIT, STAGE_TITLE, true);
}

void RQStageTitle::OnInputPressed(int32_t code) {
    if (state_ == TITLE_LEAVING) {
        return;
    }
    GateInput(code);
    if (state_ == TITLE_QUIT_ASKED) {
        switch (DialogKey(code, false)) {
            case BoxKey::Activate:
                Activate();
                break;
            case BoxKey::AnswerNo:
                AnswerBoxNo(TITLE_MENU);
                break;
            case BoxKey::Other:
                break;
        }
        return;
    }
    if (state_ != TITLE_MENU) {
        return;
    }
    // GateInput has filtered the code by now, so the menu acts on the gated value and not on the
    // raw argument.
    const int32_t gated = g_InputControl.GetCode();
    if (gated == INPUT_NONE) {
        return;
    }
    // A cursor left on Yes or No by an answered question is no menu button.
    const bool none = !IsButton(cursorId_);
    switch (gated) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case plat::VK_UP:
            // Both ends wrap: Up from 0 or from no button gives 9, and from 5 gives 4.
            MoveCursorTo(none || cursorId_ == 0 ? 9 : cursorId_ - 1);
            break;
        case plat::VK_DOWN:
            MoveCursorTo(none || cursorId_ == 9 ? 0 : cursorId_ + 1);
            break;
        case plat::VK_ESCAPE:
            AskQuit();
            break;
        case 'L':
            Open(STAGE_LOAD, false);
            break;
        case 'C':
            Open(STAGE_CONFIG, false);
            break;
        case 'V':
            Open(STAGE_SOUND, false);
            break;
        case 'Y':
            Open(STAGE_FLOW, true);
            break;
        case 'O':
            Open(STAGE_DICWORD, true);
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(gated, false);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
