// g_SysDrawEffect: scene composition, the character positions, the animated characters drawn
// into their own render targets, and the screen transitions. The save data, the device and the
// layer pass already call the members below; each body does nothing observable until the scene
// service fills it.
#pragma once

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
    // Empties the scene: the old scene, the scene and its extra group.
    void ClearScene();
    // The device's own render target and depth-stencil surface, kept while the character
    // targets exist; null when none are kept.
    plat::IDirect3DSurface9* GetKeptRenderTarget() const { return nullptr; }  // PENDING
    plat::IDirect3DSurface9* GetKeptDepthSurface() const { return nullptr; }  // PENDING
};

extern RQSysDrawEffect g_SysDrawEffect;
