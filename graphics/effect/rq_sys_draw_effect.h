// g_SysDrawEffect: scene composition, the character positions, the animated characters drawn
// into their own render targets, and the screen transitions. The save data, the device and the
// layer pass already call the members below; each body does nothing observable until the scene
// service fills it.
#pragma once

#include "platform/d3d/d3d9.h"

class RQSysDrawEffect {
public:
    // The character slot of a script position 0-5 ({0, 4, 2, 3, 1, 5}), -1 for any other.
    int GetSlot(int position) const;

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
};

extern RQSysDrawEffect g_SysDrawEffect;
