#include "screens/rq_stage.h"

#include "graphics/layer/rq_2d_layer_control.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"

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
