// Services that the save data and the interpreter call but whose issues have not landed yet: the
// installed font names, text slots, the developer flag window and the scene positions. Each body
// in pending_callees.cpp does nothing observable until its own issue replaces this file's entry.
#pragma once

#include <array>

#include "base/file/g_string.h"
#include "graphics/font/rq_font_control.h"
#include "platform/d3d/d3d9.h"

// Face names of the installed font families, collected at start-up by the message window.
extern std::array<GString, 1000> g_FontNames;
extern int g_FontNameCount;

class RQSysFlagWindow {
public:
    void MarkChangedFlag(int kind, int number);
};
extern RQSysFlagWindow g_SysFlagWindow;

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
};
extern RQSysDrawEffect g_SysDrawEffect;

// The frame-strip effects.
class RQOtherEffect {
public:
    void Init();
    void Update();
};
extern RQOtherEffect g_OtherEffect;

// The movie player's per-frame poll: 1 while a movie runs.
class GDShow {
public:
    int Poll();
};
extern GDShow g_DShow;

// The sprite-sheet animation slots. RQSysAnime holds only its definition table so far; these
// stand for its members StopAnime, StartAnime, CancelDeferredStart and Update.
void SysAnimeStopAnime(int slot);
void SysAnimeStartAnime(const char* name, int x, int y, int a, int b, int slot, bool behind,
                        double scale);
void SysAnimeCancelDeferredStart();
void SysAnimeUpdate();
