/*
 * Provides the steps that the game's screens share: rebuilding widgets, asking for confirmation,
 * following the pointer, moving the cursor by key and leaving for another stage. A screen supplies
 * BuildButtons and its own state numbers and calls these helpers from its input handling. They
 * share state_ and two ids, the hovered widget and the cursor, which mostly move together so that
 * mouse and keyboard act on the same widget. An id of -1 stands for none.
 */
#include "system/main/stage.h"

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

// The cursor is looked up last, because the hit test needs the hot spots that BuildButtons has
// just set.
void RQStage::RebuildUi() {
    g_2DLayerControl.RemoveGroup(kDialogGroup);
    g_2DLayerControl.RemoveGroup(124);
    BuildButtons();
    g_InputControl.ResetCursor();
    Rehover();
}

// The pending state is set even when confirmations are turned off and no box opens. A false result
// tells the caller that no answer will come from a box.
bool RQStage::AskConfirm(int32_t type, int32_t pendingState) {
    state_ = pendingState;
    if (g_SysConfig.GetData().confirmDialogs == 0) {
        return false;
    }
    return g_SystemMessageBox.Open(type);
}

void RQStage::StandardOpening(const char* picture, uint32_t coverFadeMs) {
    CommitFullScreenPicture(2301, picture);
    CommitFadingCover(coverFadeMs, false);
}

void RQStage::SwitchDisplayForKey(int32_t key, bool keepMovie) {
    if (key == 'F') {
        g_SysMain.SetFullScreen(keepMovie);
    } else if (key == 'W') {
        g_SysMain.SetWindowed(keepMovie);
    }
}

bool RQStage::PointerMove(int32_t leavingState, bool held) {
    if (state_ == leavingState) {
        return false;
    }
    const plat::HWND window = g_SysMain.GetWindowHandle();
    if (!g_InputControl.HasCursorMoved(window)) {
        return false;
    }
    // While something is held the ids stay put, so a drag keeps its widget when the pointer leaves
    // it.
    if (!held) {
        hoveredId_ = g_InputControl.HitTest(window);
        cursorId_ = hoveredId_;
    }
    g_UserInterface.Update(hoveredId_);
    return true;
}

void RQStage::MoveCursorTo(int32_t id) {
    previousCursorId_ = cursorId_;
    cursorId_ = id;
    hoveredId_ = cursorId_;
    g_UserInterface.Update(hoveredId_);
}

void RQStage::HoverFromPointer() {
    // Looks under the pointer when no widget is chosen yet; a choice made by key is kept.
    if (cursorId_ < 0) {
        hoveredId_ = g_InputControl.HitTest(g_SysMain.GetWindowHandle());
        cursorId_ = hoveredId_;
    }
}

RQStage::BoxKey RQStage::DialogKey(int32_t code, bool keepMovie, bool yesOnly) {
    switch (code) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            return BoxKey::Activate;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            return BoxKey::AnswerNo;
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            // Switches between the two answers, and goes to yes from anywhere else or when yes is
            // the only one.
            MoveCursorTo(yesOnly || cursorId_ != DIALOG_YES ? DIALOG_YES : DIALOG_NO);
            return BoxKey::Other;
        case 'F':
        case 'W':
            SwitchDisplayForKey(code, keepMovie);
            return BoxKey::Other;
        default:
            HoverFromPointer();
            return BoxKey::Other;
    }
}

bool RQStage::EndDrag(int32_t& dragFlag) {
    if (dragFlag == 0) {
        return false;
    }
    dragFlag = 0;
    ResetIds();
    g_UserInterface.Update(-1);
    return true;
}

void RQStage::AnswerBoxNo(int32_t normalState) {
    g_SystemMessageBox.Close();
    state_ = normalState;
    RebuildUi();
}

bool RQStage::ClickedInsideHotSpot(int32_t id) const {
    if (g_InputControl.GetCode() != INPUT_LEFT_CLICK) {
        return false;
    }
    const HotSpot* spot = g_InputControl.GetHotSpot(id);
    if (spot == nullptr || spot->enabled != 1) {
        return false;
    }
    // The cursor comes in screen coordinates and hot spots are in client ones. The right and
    // bottom edges are outside: x 10 with width 5 covers 10 to 14.
    plat::POINT p{};
    plat::GetCursorPos(&p);
    plat::ScreenToClient(g_SysMain.GetWindowHandle(), &p);
    return p.x >= spot->x && p.x < spot->x + spot->width && p.y >= spot->y &&
           p.y < spot->y + spot->height;
}

void RQStage::LeaveFor(int32_t target, int32_t code, int32_t leavingState) {
    g_SysMain.RequestStage(target, code, false);
    state_ = leavingState;
    ResetIds();
    g_InputControl.ReleaseCode();
    g_InputControl.ResetCursor();
}

void RQStage::Rehover() {
    hoveredId_ = g_InputControl.HitTest(g_SysMain.GetWindowHandle());
    cursorId_ = hoveredId_;
    g_UserInterface.Update(hoveredId_);
}

// Returns the code left after the repeat handling, which callers must use instead of the one
// passed in. A click first refreshes the ids, so it acts on what is under the pointer now.
int32_t RQStage::GateInput(int32_t code) {
    g_InputControl.SetCode(code);
    g_InputControl.UpdateRepeat();
    const int32_t gated = g_InputControl.GetCode();
    if (gated == INPUT_LEFT_CLICK) {
        Rehover();
    }
    return gated;
}
