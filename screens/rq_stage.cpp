#include "screens/rq_stage.h"

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

void RQStage::RebuildUi() {
    g_2DLayerControl.RemoveGroup(kDialogGroup);
    g_2DLayerControl.RemoveGroup(124);
    BuildButtons();
    g_InputControl.ResetCursor();
}

bool RQStage::AskConfirm(int32_t type, int32_t pendingState) {
    state_ = pendingState;
    if (g_SysConfig.GetData().confirmDialogs == 0) {
        return false;
    }
    return g_SystemMessageBox.Open(type);
}

void RQStage::StandardOpening(const char* picture, uint32_t coverFadeMs) {
    LayerRecord bg{};
    bg.layer = 2301;
    bg.group = GROUP_SCREEN;
    bg.width = 1280;
    bg.height = 720;
    bg.srcWidth = 1280;
    bg.srcHeight = 720;
    bg.color = {255.0f, 255.0f, 255.0f, 255.0f};
    bg.alpha = 1.0f;
    bg.visible = 1;
    bg.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), picture, true, nullptr);
    g_2DLayerControl.SetLayer(bg);

    LayerRecord cover{};
    cover.layer = LAYER_STAGE_COVER;
    cover.group = GROUP_SCREEN;
    cover.width = 1280;
    cover.height = 720;
    cover.color = {0.0f, 0.0f, 0.0f, 255.0f};
    cover.alpha = 1.0f;
    cover.visible = 1;
    g_2DLayerControl.SetLayer(cover);
    g_2DLayerControl.FadeOutLayer(LAYER_STAGE_COVER, coverFadeMs, false);
}

void RQStage::StandardPointerMove(int32_t leavingState, int32_t& hoveredId, int32_t& cursorId) {
    if (state_ == leavingState) {
        return;
    }
    if (g_InputControl.HasCursorMoved(g_SysMain.GetWindowHandle())) {
        hoveredId = g_InputControl.HitTest(g_SysMain.GetWindowHandle());
        cursorId = hoveredId;
        g_UserInterface.Update(hoveredId);
    }
}
