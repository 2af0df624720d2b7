/*
 * Puts up and registers the one confirmation box. Open checks the type and the player's setting,
 * locks the screen's widgets, commits three layers that fade in from nothing, and hands over to
 * AddButtons. The stored type links the two: it picks the question's strip and decides whether No
 * appears, and a negative value marks a closed box for which AddButtons registers nothing.
 */
#include "screens/rq_system_message_box.h"

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "system/data/rq_sys_config.h"
#include "system/ui/rq_user_interface.h"

RQSystemMessageBox g_SystemMessageBox;

namespace {

struct BoxLayer {
    int32_t layer;
    const char* sheet;
    float x, y;
    uint32_t w, h, srcX, srcY;
};

void CommitFaded(const BoxLayer& b) {
    LayerRecord r{};
    r.layer = b.layer;
    r.group = kDialogGroup;
    r.alpha = 0.0f;
    r.color = {255.0f, 255.0f, 255.0f, 0.0f};
    r.visible = 1;
    r.x = b.x;
    r.y = b.y;
    r.width = b.w;
    r.height = b.h;
    r.srcX = b.srcX;
    r.srcY = b.srcY;
    r.srcWidth = b.w;
    r.srcHeight = b.h;
    r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), b.sheet, true, nullptr);
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeInLayer(b.layer, 1);
}

}  // namespace

bool RQSystemMessageBox::Open(int32_t type) {
    // The type is kept only once the box is really open, so a later AddButtons of a box that was
    // refused registers nothing.
    if (type < 0 || type > CONFIRM_SAVE_FAILED) {
        return false;
    }
    // A failed save must reach the player even when the questions are turned off.
    if (type != CONFIRM_SAVE_FAILED && g_SysConfig.GetData().confirmDialogs == 0) {
        return false;
    }
    type_ = type;
    // Locking comes before AddButtons, so the box's own buttons are registered after it.
    g_UserInterface.LockAll();
    // The strips lie two to a row, 509 by 55 with a gap of 2, hence the steps 511 and 57. Type 5
    // gives column 1 and row 2, so its strip starts at 513, 848.
    const uint32_t stripX = static_cast<uint32_t>(type % 2) * 511 + 2;
    const uint32_t stripY = static_cast<uint32_t>(type / 2) * 57 + 734;
    CommitFaded({kDialogBackdropLayer, "spMsgboxBase", 0, 0, 1280, 720, 0, 0});
    CommitFaded({kDialogPanelLayer, "spMsgbox", 320, 195, 640, 330, 2, 2});
    CommitFaded({kDialogStripLayer, "spMsgbox", 386, 280, 509, 55, stripX, stripY});
    AddButtons();
    return true;
}

void RQSystemMessageBox::AddButtons() {
    if (type_ < 0) {
        return;
    }
    g_UserInterface.AddButton(DIALOG_YES, 345, 363, 280, 100, 2, 334, "spMsgbox", -1, -1, 0,
                              nullptr, true, 1.0, 0);
    if (type_ == CONFIRM_SAVE_FAILED) {
        return;
    }
    g_UserInterface.AddButton(DIALOG_NO, 656, 363, 280, 100, 284, 334, "spMsgbox", -1, -1, 0,
                              nullptr, true, 1.0, 0);
}
