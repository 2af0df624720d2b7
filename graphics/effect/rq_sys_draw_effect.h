// g_SysDrawEffect: scene composition, the character positions, the animated characters drawn
// into their own render targets, and the screen transitions. The save data, the device and the
// layer pass already call the members below; each body does nothing observable until the scene
// service fills it.
#pragma once

#include <string_view>

#include "graphics/effect/effect_params.h"
#include "graphics/layer/layer_record.h"
#include "platform/d3d/d3d9.h"

class RQSysDrawEffect {
public:
    // Writes the default character position tables, also into the current save record.
    void ResetPositions();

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

    // True while the scene, the scene being left, the old scene or the scene extras still
    // animate: the play screen's effect waits last that long.
    bool IsSceneBusy() const;

    // The scene the scenario builds. Names are Shift-JIS; an empty character name is "none".
    void SetBackground(std::string_view name, bool restoring);
    void MoveBackground(int layerOffset, float x, float y, bool immediate, int ms);
    void AxisMoveBackground(float targetX, float targetY, float accelX, float speedX, float limitX,
                            float accelY, float speedY, float limitY);
    void SetCharacter(std::string_view name, int position, bool restoring);
    void SetCharacterPosition(int position, float x, float y);
    void SetEmotePosition(int position, float x, float y);
    void MoveCharacter(int position, float x, float y, bool immediate, int ms, bool finishNow,
                       float easing);
    void AxisMoveCharacter(int position, float targetX, float targetY, float accelX, float speedX,
                           float limitX, float accelY, float speedY, float limitY);
    void CutIn(const LayerRecord& record, std::string_view name);
    void CutOut(const LayerRecord& record);
    // Starts a transition or shake; returns at once.
    void RunEffect(const EffectParams& params);

    // The animated characters' own operations.
    void SetEmoteScale(int position, int size, int ms);
    void ApplyEmotePattern(int position, int pattern, float ms, float easing);
    void SetWaitPose(int position, std::string_view setName);
    void SetEmoteStack(int position, int on);
    void StopEmote(int position);
    void ResetWaitPoseTimer(int position);
};

extern RQSysDrawEffect g_SysDrawEffect;
