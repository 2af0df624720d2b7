// Small builders for the full-screen and sheet-cut layers the screens commit: every screen
// layer is white, opaque and visible, and only position, size, source and texture differ.
#pragma once

#include <cstdint>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"

inline LayerRecord ScreenLayer(int32_t layer, int32_t group, float x, float y, uint32_t w,
                               uint32_t h, uint32_t srcX, uint32_t srcY, uint32_t srcW,
                               uint32_t srcH) {
    LayerRecord r{};
    r.layer = layer;
    r.group = group;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    r.srcX = srcX;
    r.srcY = srcY;
    r.srcWidth = srcW;
    r.srcHeight = srcH;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.alpha = 1.0f;
    r.visible = 1;
    return r;
}

// A rectangle cut from a picture at its own size.
inline void CommitSheetLayer(int32_t layer, int32_t group, float x, float y, uint32_t w, uint32_t h,
                             uint32_t srcX, uint32_t srcY, const char* picture,
                             bool showMissing = true) {
    LayerRecord r = ScreenLayer(layer, group, x, y, w, h, srcX, srcY, w, h);
    r.texture =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), picture, showMissing, nullptr);
    g_2DLayerControl.SetLayer(r);
}

// A whole 1280x720 picture over the screen, group 109.
inline void CommitFullScreenPicture(int32_t layer, const char* picture) {
    CommitSheetLayer(layer, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, picture);
}

// The opaque black cover 6500, faded out over ms.
inline void CommitFadingCover(uint32_t ms, bool freeWhenDone) {
    LayerRecord c = ScreenLayer(LAYER_STAGE_COVER, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, 1280, 720);
    c.color = {0.0f, 0.0f, 0.0f, 255.0f};
    g_2DLayerControl.SetLayer(c);
    g_2DLayerControl.FadeOutLayer(LAYER_STAGE_COVER, ms, freeWhenDone);
}
