/*
 * Turns a sprite description into a layer record and commits it, using one width and height for
 * both layer and source.
 */
#include "screens/stage_sprite.h"

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"

void CommitStageSprite(const StageSprite& s) {
    LayerRecord r{};
    r.layer = s.layer;
    r.group = s.group;
    r.x = s.x;
    r.y = s.y;
    r.width = s.width;
    r.height = s.height;
    r.srcX = s.srcX;
    r.srcY = s.srcY;
    r.srcWidth = s.width;
    r.srcHeight = s.height;
    r.alpha = 1.0f;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.visible = 1;
    // Without a sheet the zeroed record keeps no texture and the quad stays untextured.
    if (s.sheet != nullptr) {
        r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), s.sheet, true, nullptr);
    }
    g_2DLayerControl.SetLayer(r);
}
