// The animation library's interface: the device made next to the Direct3D device, the players
// that show one animated character each, and the pixel filter run over a character file before
// a player is made from it. Callers: the graphics device, the layer table and draw pass, texture
// filters and the animated characters.
//
// Virtual operations are declared in the library's slot order. Frames are 1/60 s; 0 frames means
// at once. Players are destroyed with Destroy(), never deleted.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/d3d/d3d9.h"

namespace plat {

class EmotePlayer {
public:
    virtual void Destroy() = 0;
    virtual void EndSetup() = 0;
    virtual void SetStackMode(bool stack) = 0;
    // Pixels; x counts from the screen's horizontal centre.
    virtual void MoveTo(float x, float y, float frames, float easing) = 0;
    virtual void ScaleTo(float scale, float frames, float easing) = 0;
    virtual void SetVariableTo(const char* name, float value, float frames, float easing) = 0;
    virtual void FinishMotions() = 0;
    virtual void Advance(float frames) = 0;
    // Into the current render target with the current states.
    virtual void Draw() = 0;

protected:
    ~EmotePlayer() = default;
};

class IEmoteDevice {
public:
    struct InitParam {
        IDirect3DDevice9* device = nullptr;
        uint32_t reserved1 = 0;
        uint32_t reserved2 = 0;
    };

    // A player from a whole character file; the caller frees the bytes afterwards.
    virtual HRESULT CreatePlayerFromData(const void* bytes, uint32_t size,
                                         EmotePlayer** player) = 0;
    // Before every device reset and on every frame while the device is lost.
    virtual void ReleaseDeviceObjects() = 0;

protected:
    ~IEmoteDevice() = default;
};

// The callback gets the pixels of one picture inside a character file, 4 bytes a pixel in the
// order blue, green, red, alpha, and changes them in place.
using EmoteFilterCallback = void (*)(unsigned char* pixels, unsigned long byteCount);

// Kept for the program's life; never null.
IEmoteDevice* EmoteCreate(const IEmoteDevice::InitParam& param);
void EmoteFilterTexture(void* bytes, uint32_t size, EmoteFilterCallback callback);

}  // namespace plat
