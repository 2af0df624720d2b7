// g_SysDrawEffect: scene composition, the character positions, the animated characters drawn
// into their own render targets, and the screen transitions. The save data, the device and the
// layer pass already call the members below; each body does nothing observable until the scene
// service fills it.
#pragma once

#include <string_view>

#include "graphics/effect/effect_params.h"
#include "platform/d3d/d3d9.h"

class RQSysDrawEffect {
public:
    // Writes the default character position tables, also into the current save record.
    void ResetPositions();

    // Scene operations: the background, the characters at positions 0-5 and the effects.
    void ClearScene();
    void MoveBackground(int layerOffset, float x, float y, bool immediate, int ms);
    void SetCharacter(std::string_view name, int position, bool restoring);
    void MoveCharacter(int position, float x, float y, bool immediate, int ms, bool finishNow,
                       float easing);
    void SetCharacterPosition(int position, float x, float y);
    void SetEmotePosition(int position, float x, float y);
    void RunEffect(const EffectParams& params);

    // Animated characters at positions 0-4.
    void SetEmoteScale(int position, int size, int ms);
    void ApplyEmotePattern(int position, int pattern, float ms, float easing);
    void SetEmoteStack(int position, int on);

    // The five character render targets, made at start-up and again after a device reset.
    void CreateRenderTargets();
    void ReleaseRenderTargets();
    // After a reset: gives the position's character layer the new render-target texture.
    void RebindCharacterTarget(int position);
    // Once per frame: each character renders its player into its own target.
    void RenderCharacters();
    // The device's own render target and depth-stencil surface, kept while the character
    // targets exist; null when none are kept.
    plat::IDirect3DSurface9* GetKeptRenderTarget() const { return nullptr; }  // PENDING
    plat::IDirect3DSurface9* GetKeptDepthSurface() const { return nullptr; }  // PENDING
};

extern RQSysDrawEffect g_SysDrawEffect;
