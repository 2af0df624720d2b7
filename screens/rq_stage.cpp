#include "screens/rq_stage.h"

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

void RQStage::RebuildUi() {
    g_2DLayerControl.RemoveGroup(kDialogGroup);
    g_2DLayerControl.RemoveGroup(124);
    BuildButtons();
    g_InputControl.ResetCursor();
    Rehover();
}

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

void RQStage::StandardPointerMove(int32_t leavingState) {
    if (state_ == leavingState) {
        return;
    }
    if (g_InputControl.HasCursorMoved(g_SysMain.GetWindowHandle())) {
        Rehover();
    }
}

void RQStage::Rehover() {
    hoveredId_ = g_InputControl.HitTest(g_SysMain.GetWindowHandle());
    cursorId_ = hoveredId_;
    g_UserInterface.Update(hoveredId_);
}

int32_t RQStage::GateInput(int32_t code) {
    g_InputControl.SetCode(code);
    g_InputControl.UpdateRepeat();
    const int32_t gated = g_InputControl.GetCode();
    if (gated == INPUT_LEFT_CLICK) {
        Rehover();
    }
    return gated;
}
