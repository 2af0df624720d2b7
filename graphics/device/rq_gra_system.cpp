// Device creation with its fallbacks, fixed states and camera, the frame, lost-device handling
// and frame timing.
#include "graphics/device/rq_gra_system.h"

#include <string>

#include "graphics/effect/rq_sys_draw_effect.h"
#include "platform/core/clock.h"
#include "platform/core/debug_out.h"
#include "platform/d3d/d3dx9.h"
#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

// As a global it is destroyed after main returns, and its destructor then releases the device if
// nothing did so earlier.
RQGraSystem g_GraSystem;

namespace {

// ご注意
constexpr const char* kGpuCaption = "\x82\xb2\x92\x8d\x88\xd3";
// ご使用のグラフィックチップのGPUが2048ピクセルまでの対応になっています。\r\nそのため、稀にゲームが正常に動作しない場合がございますのでご注意下さい。\r\n\r\n※推奨のGPUは4096ピクセル以上の処理が可能なものとなります。
constexpr const char* kGpuWarning =
    "\x82\xb2\x8e\x67\x97\x70\x82\xcc\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e\x83\x60"
    "\x83\x62\x83\x76\x82\xcc\x47\x50\x55\x82\xaa\x32\x30\x34\x38\x83\x73\x83\x4e\x83\x5a\x83"
    "\x8b\x82\xdc\x82\xc5\x82\xcc\x91\xce\x89\x9e\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82"
    "\xdc\x82\xb7\x81\x42\x0d\x0a\x82\xbb\x82\xcc\x82\xbd\x82\xdf\x81\x41\x8b\x48\x82\xc9\x83"
    "\x51\x81\x5b\x83\x80\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc8\x82"
    "\xa2\x8f\xea\x8d\x87\x82\xaa\x82\xb2\x82\xb4\x82\xa2\x82\xdc\x82\xb7\x82\xcc\x82\xc5\x82"
    "\xb2\x92\x8d\x88\xd3\x89\xba\x82\xb3\x82\xa2\x81\x42\x0d\x0a\x0d\x0a\x81\xa6\x90\x84\x8f"
    "\xa7\x82\xcc\x47\x50\x55\x82\xcd\x34\x30\x39\x36\x83\x73\x83\x4e\x83\x5a\x83\x8b\x88\xc8"
    "\x8f\xe3\x82\xcc\x8f\x88\x97\x9d\x82\xaa\x89\xc2\x94\x5c\x82\xc8\x82\xe0\x82\xcc\x82\xc6"
    "\x82\xc8\x82\xe8\x82\xdc\x82\xb7\x81\x42";
constexpr const char* kErrorCaption = "PLX MESSAGE";
// The positions whose layers ResetDevice binds to new render targets.
constexpr int kCharacterPositions = 5;

}  // namespace

// Release nulls what it frees, so this does nothing after an earlier Release or a failed
// CreateDevice.
RQGraSystem::~RQGraSystem() {
    Release();
}

// Writes "caption: text" to the debug output and shows no message box, so the window and the icon
// flags go unused. A null caption or text counts as empty.
void RQGraSystem::ReportError(plat::HWND, const char* text, const char* caption, plat::UINT) {
    std::string line = std::string(caption != nullptr ? caption : "") + ": " +
                       (text != nullptr ? text : "") + "\n";
    plat::OutputDebugStringA(line.c_str());
}

// Returns false so that CreateDevice can report, clean up and leave in one statement. Release
// copes with whatever has been created by then.
bool RQGraSystem::Fail(plat::HWND window, const char* text) {
    ReportError(window, text, kErrorCaption, plat::MB_ICONERROR);
    Release();
    return false;
}

// Checks the adapter, then tries device types in turn, and sets up the emote device and the fixed
// states on the one that works. On failure it returns false with the device and the Direct3D
// interface released.
bool RQGraSystem::CreateDevice(plat::HWND window, int32_t width, int32_t height) {
    d3d_ = plat::Direct3DCreate9(plat::D3D_SDK_VERSION);
    if (d3d_ == nullptr) {
        return Fail(window, "(ERR:I001)Direct3DCreate FAILED!");
    }
    // Stored before the device exists because SetupCamera, reached through SetupRenderStates
    // below, reads the size.
    screenWidth_ = width;
    screenHeight_ = height;
    // Zero tells EndFrame that no base time has been taken yet.
    timingBase_ = 0;
    lastFrameEnd_ = 0;
    frameTicks_ = 0.0f;
    frameDelta_ = 0.0f;
    deviceLost_ = 0;
    // Small textures only bring up a warning, and creation goes on once the box is closed. If the
    // query fails, the warning is skipped too.
    plat::D3DCAPS9 caps;
    if (plat::SUCCEEDED(
            d3d_->GetDeviceCaps(plat::D3DADAPTER_DEFAULT, plat::D3DDEVTYPE_HAL, &caps)) &&
        caps.MaxTextureWidth <= 2048) {
        plat::MessageBoxA(window, kGpuWarning, kGpuCaption, plat::MB_ICONWARNING);
    }
    plat::D3DDISPLAYMODE mode;
    if (plat::FAILED(d3d_->GetAdapterDisplayMode(plat::D3DADAPTER_DEFAULT, &mode))) {
        return Fail(window, "(ERR:I002)GetAdapterDisplayMode FAILED!");
    }
    // Kept as a member because ResetDevice hands the same parameters to Reset.
    presentParams_ = plat::D3DPRESENT_PARAMETERS{};
    presentParams_.BackBufferWidth = static_cast<plat::UINT>(width);
    presentParams_.BackBufferHeight = static_cast<plat::UINT>(height);
    presentParams_.BackBufferFormat = plat::D3DFMT_X8R8G8B8;
    presentParams_.BackBufferCount = 1;
    presentParams_.MultiSampleType = plat::D3DMULTISAMPLE_NONE;
    presentParams_.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
    presentParams_.hDeviceWindow = window;
    presentParams_.Windowed = plat::TRUE;
    presentParams_.EnableAutoDepthStencil = plat::TRUE;
    presentParams_.AutoDepthStencilFormat = plat::D3DFMT_D24S8;
    presentParams_.Flags = plat::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // Direct3D requires zero here for a windowed device.
    presentParams_.FullScreen_RefreshRateInHz = 0;
    presentParams_.PresentationInterval = plat::D3DPRESENT_INTERVAL_DEFAULT;

    if (plat::FAILED(d3d_->CheckDeviceFormat(plat::D3DADAPTER_DEFAULT, plat::D3DDEVTYPE_HAL,
                                             plat::D3DFMT_X8R8G8B8, plat::D3DUSAGE_DEPTHSTENCIL,
                                             plat::D3DRTYPE_SURFACE, plat::D3DFMT_D24S8))) {
        return Fail(window, "(ERR:I003)CheckDeviceFormat : D3DFMT_X8R8G8B8 FAILED");
    }
    const auto depthMatches = [this](plat::D3DDEVTYPE type) {
        return plat::SUCCEEDED(
            d3d_->CheckDepthStencilMatch(plat::D3DADAPTER_DEFAULT, type, plat::D3DFMT_X8R8G8B8,
                                         plat::D3DFMT_X8R8G8B8, plat::D3DFMT_D24S8));
    };
    // One matching type is enough to go on; which type is used is settled by the attempts below.
    if (!depthMatches(plat::D3DDEVTYPE_HAL) && !depthMatches(plat::D3DDEVTYPE_REF)) {
        return Fail(window, "(ERR:I005)CheckDepthStencilMatch : HAL&REF D24S8 FAILED!");
    }
    struct Attempt {
        plat::D3DDEVTYPE type;
        plat::DWORD flags;
    };
    // Ordered from fastest to slowest, ending with the software reference device. The first
    // success ends the loop.
    for (Attempt attempt :
         {Attempt{plat::D3DDEVTYPE_HAL, plat::D3DCREATE_HARDWARE_VERTEXPROCESSING},
          Attempt{plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING},
          Attempt{plat::D3DDEVTYPE_REF, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING}}) {
        if (plat::SUCCEEDED(d3d_->CreateDevice(plat::D3DADAPTER_DEFAULT, attempt.type, window,
                                               attempt.flags | plat::D3DCREATE_MULTITHREADED,
                                               &presentParams_, &device_))) {
            break;
        }
        device_ = nullptr;
    }
    if (device_ == nullptr) {
        return Fail(window, "(ERR:I004)CreateDevice FAILED!");
    }
    plat::IEmoteDevice::InitParam param;
    param.device = device_;
    emoteDevice_ = plat::EmoteCreate(param);
    SetupRenderStates();
    return true;
}

// Reset puts every device state back to its default, so this runs after each reset as well as at
// creation.
void RQGraSystem::SetupRenderStates() {
    if (device_ == nullptr) {
        return;
    }
    using namespace plat;
    IDirect3DDevice9* d = device_;
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // With a reference of 0, fully transparent pixels are dropped before they can write depth or
    // stencil, while an alpha of 1 in 255 still passes.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // SetupCamera mirrors the view, which reverses the winding of triangles; without culling both
    // windings are drawn.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Texture and vertex colour are multiplied, in alpha too, so a vertex alpha of one half fades
    // a texture alpha of one half to a quarter.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    SetupCamera();
}

// Makes one world unit equal one pixel at z = 0, with the origin in the centre and y pointing
// down. At 1280 by 720 the eye is 360 away, so x is scaled by 720 / 1280 / 360 = 1 / 640 and y by
// 1 / 360. The half-unit offsets line texels up with pixel centres, as Direct3D 9 needs.
void RQGraSystem::SetupCamera() {
    if (device_ == nullptr) {
        return;
    }
    using namespace plat;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    device_->SetTransform(D3DTS_WORLD, &world);
    const D3DXVECTOR3 eye{-0.5f, 0.5f, static_cast<float>(-(screenHeight_ / 2))};
    const D3DXVECTOR3 at{-0.5f, 0.5f, 0.0f};
    const D3DXVECTOR3 up{0.0f, -1.0f, 0.0f};
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The downward up vector also turns the x axis to the left; negating this entry makes x grow
    // to the right again.
    view._11 = -view._11;
    device_->SetTransform(D3DTS_VIEW, &view);
    D3DXMATRIX projection;
    D3DXMatrixIdentity(&projection);
    projection._11 = screenWidth_ != 0 ? static_cast<float>(screenHeight_) / screenWidth_ : 0.0f;
    // Clip z and w both become the view depth, so the stored depth is 1 at any distance, the value
    // BeginFrame clears to.
    projection._34 = 1.0f;
    projection._44 = 0.0f;
    device_->SetTransform(D3DTS_PROJECTION, &projection);
}

// Only stores the size for the next SetupCamera; the present parameters and the current projection
// stay as they are.
void RQGraSystem::SetBackBufferSize(int32_t width, int32_t height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

// Shared by BeginFrame and EndFrame. The movie is suspended for the whole reset and resumes only
// once the render targets exist again.
void RQGraSystem::ResetFromEitherEnd() {
    g_SysMain.SuspendMovie();
    ResetDevice();
    g_SysMain.ResumeMovie();
    deviceLost_ = 0;
}

// While the device is lost, each call asks whether it can be used again. If it is still lost, the
// frame ends here with nothing begun; after a reset or a recovery it carries on with the clear.
void RQGraSystem::BeginFrame() {
    if (device_ == nullptr) {
        return;
    }
    if (deviceLost_ != 0) {
        // Reset fails while resources in the default memory pool are alive, so the emote device
        // lets go of its objects first.
        if (emoteDevice_ != nullptr) {
            emoteDevice_->ReleaseDeviceObjects();
        }
        plat::HRESULT state = device_->TestCooperativeLevel();
        if (state == plat::D3DERR_DEVICELOST) {
            return;
        }
        if (state == plat::D3DERR_DEVICENOTRESET) {
            ResetFromEitherEnd();
            plat::Sleep(100);
        } else if (state == plat::D3D_OK) {
            // The device came back by itself: frames must run again.
            deviceLost_ = 0;
        }
    }
    // Clears depth and stencil only. The colour argument has no effect without the target flag, so
    // the previous colours stay until something is drawn over them.
    device_->Clear(0, nullptr, plat::D3DCLEAR_ZBUFFER | plat::D3DCLEAR_STENCIL,
                   plat::D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    device_->BeginScene();
}

// Presents the frame and then updates the timing, which happens even without a device. A lost
// device is only flagged here, for BeginFrame to deal with, while one that is ready for a reset is
// reset at once.
void RQGraSystem::EndFrame() {
    if (device_ != nullptr) {
        device_->EndScene();
        if (plat::FAILED(device_->Present(nullptr, nullptr, nullptr, nullptr))) {
            plat::HRESULT state = device_->TestCooperativeLevel();
            if (state == plat::D3DERR_DEVICELOST) {
                deviceLost_ = 1;
            } else if (state == plat::D3DERR_DEVICENOTRESET) {
                ResetFromEitherEnd();
            }
        }
    }
    // Unsigned 32-bit arithmetic, so a clock wrap between two frames changes nothing.
    const uint32_t now = plat::timeGetTime();
    // The first frame counts from itself, so its ticks and delta are both 0.
    if (timingBase_ == 0) {
        timingBase_ = now;
        lastFrameEnd_ = now;
    }
    // Ticks are whole steps of 16 ms, and the remainder carries over. With a base of 1000 and a
    // time of 1037, 37 ms give 2 ticks and the base moves to 1032, so the spare 5 ms count towards
    // the next frame.
    const uint32_t sinceBase = now - timingBase_;
    frameTicks_ = static_cast<float>(sinceBase / 16);
    // Measured from the real end of the last frame, in sixtieths of a second, so it keeps the
    // fraction that the ticks drop.
    frameDelta_ = static_cast<float>(now - lastFrameEnd_) / 16.666666f;
    timingBase_ = now - sinceBase % 16;
    lastFrameEnd_ = now;
}

// The order matters: render targets and emote objects must be gone before Reset, and states and
// targets can be set up only after it.
void RQGraSystem::ResetDevice() {
    if (device_ == nullptr) {
        return;
    }
    g_SysDrawEffect.ReleaseRenderTargets();
    if (emoteDevice_ != nullptr) {
        emoteDevice_->ReleaseDeviceObjects();
    }
    // A failed reset shows as the next Present failing, which runs the reset again.
    device_->Reset(&presentParams_);
    SetupRenderStates();
    g_SysDrawEffect.CreateRenderTargets();
    // The targets were created anew, so character layers must be pointed at the new textures in
    // place of the released ones.
    for (int position = 0; position < kCharacterPositions; ++position) {
        g_SysDrawEffect.RebindCharacterTarget(position);
    }
}

// Lets go of the device before the interface that created it, and nulls both so that a repeated
// call does nothing.
void RQGraSystem::Release() {
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }
    if (d3d_ != nullptr) {
        d3d_->Release();
        d3d_ = nullptr;
    }
}
