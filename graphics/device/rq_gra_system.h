// g_GraSystem owns the Direct3D 9 device every picture is drawn with, and the animation
// library's device beside it. It creates the device with fallbacks, sets the fixed render states
// and camera, opens and closes each frame, notices a lost device and resets it, and measures
// frame time in the two units the animations use: whole 16-ms ticks (layer animations) and the
// frame delta in sixtieths of a second (animated characters, lip sync).
// Callers: start-up and shut-down, the frame driver, every drawing service, the display-mode
// switch (present parameters and reset).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/d3d/d3d9.h"
#include "platform/emote/emote.h"

struct ColorFilterParams;
struct LayerRecord;

class RQGraSystem {
public:
    RQGraSystem() = default;
    virtual ~RQGraSystem();
    RQGraSystem(const RQGraSystem&) = delete;
    RQGraSystem& operator=(const RQGraSystem&) = delete;

    // Device, animation device, render states and camera. On any failure the error is reported,
    // everything made so far is released and false is returned; start-up then ends the program.
    bool CreateDevice(plat::HWND window, int32_t width, int32_t height);
    plat::IDirect3DDevice9* GetDevice() const { return device_; }
    plat::IDirect3D9* GetDirect3D() const { return d3d_; }

    void BeginFrame();
    void EndFrame();
    bool IsDeviceLost() const { return deviceLost_ != 0; }
    void ResetDevice();

    // Other services may edit the parameters before a reset (the display-mode switch).
    plat::D3DPRESENT_PARAMETERS* GetPresentParameters() { return &presentParams_; }
    // The size the camera is built from after the next reset.
    void SetBackBufferSize(int32_t width, int32_t height);

    float GetFrameTicks() const { return frameTicks_; }
    void SetFrameTicks(float ticks) { frameTicks_ = ticks; }
    float GetFrameDelta() const { return frameDelta_; }

    // The device, then the Direct3D object. The animation device lives on.
    void Release();

    // Set-up errors and the scenario compiler's messages: logged as one line, never shown.
    void ReportError(plat::HWND window, const char* text, const char* caption, plat::UINT style);

    void SetupRenderStates();
    void SetupCamera();

    // Filters the pictures of an animated-character file in place before a player is made.
    void FilterEmoteData(uint8_t* bytes, uint32_t size, const ColorFilterParams* filter);
    // Makes the animated character's player from "cg\" + name or the character archive into
    // the record, at the scale; filter may be null.
    void LoadEmotePlayer(std::string_view name, LayerRecord& record, float scale,
                         const ColorFilterParams* filter);

private:
    bool Fail(plat::HWND window, const char* text);
    void ResetFromEitherEnd();

    plat::IDirect3D9* d3d_ = nullptr;
    plat::IDirect3DDevice9* device_ = nullptr;
    plat::IEmoteDevice* emoteDevice_ = nullptr;
    float frameTicks_ = 0.0f;
    float frameDelta_ = 0.0f;
    uint8_t deviceLost_ = 0;
    plat::D3DPRESENT_PARAMETERS presentParams_{};
    uint32_t timingBase_ = 0;  // 0: timing not started
    uint32_t lastFrameEnd_ = 0;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
};

extern RQGraSystem g_GraSystem;
