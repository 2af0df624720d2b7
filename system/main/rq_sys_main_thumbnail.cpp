// Save thumbnails: the picture on screen caught when the save or load screen opens, kept in a
// file across a display switch, and written per slot as PNG into the program folder's "cg\".
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/debug_out.h"
#include "platform/d3d/d3dx9.h"
#include "system/data/rq_sys_config.h"
#include "system/main/rq_sys_main.h"

namespace {

constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;

// "バックバッファが取得できません"
constexpr const char* kNoBackBuffer =
    "\x83\x6f\x83\x62\x83\x4e\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";
// "元をロックすることができません"
constexpr const char* kSourceLockFailed =
    "\x8c\xb3\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";
// "先をロックすることができません"
constexpr const char* kTargetLockFailed =
    "\x90\xe6\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";

void SystemBox(const char* text) {
    plat::MessageBoxA(nullptr, text, "SYSTEM", plat::MB_OK);
}

// The top-left picture of the back buffer into the texture's top-left corner, every alpha 255.
// False after the box of the failing step; nothing is left locked or referenced then.
bool CopyBackBuffer(plat::IDirect3DTexture9* target) {
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    plat::IDirect3DSurface9* back = nullptr;
    if (device == nullptr ||
        plat::FAILED(device->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back)) ||
        back == nullptr) {
        SystemBox(kNoBackBuffer);
        return false;
    }
    plat::D3DLOCKED_RECT source{};
    if (plat::FAILED(back->LockRect(&source, nullptr, plat::D3DLOCK_READONLY))) {
        back->Release();
        SystemBox(kSourceLockFailed);
        return false;
    }
    plat::D3DLOCKED_RECT dest{};
    if (plat::FAILED(target->LockRect(0, &dest, nullptr, 0))) {
        back->UnlockRect();
        back->Release();
        SystemBox(kTargetLockFailed);
        return false;
    }
    plat::D3DSURFACE_DESC from{};
    plat::D3DSURFACE_DESC to{};
    back->GetDesc(&from);
    target->GetLevelDesc(0, &to);
    const int width =
        std::min({kPictureWidth, static_cast<int>(from.Width), static_cast<int>(to.Width)});
    const int height =
        std::min({kPictureHeight, static_cast<int>(from.Height), static_cast<int>(to.Height)});
    for (int y = 0; y < height; ++y) {
        const auto* in = static_cast<const uint8_t*>(source.pBits) + y * source.Pitch;
        auto* out = static_cast<uint8_t*>(dest.pBits) + y * dest.Pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, in + x * 4, 4);
            pixel |= 0xFF000000u;
            std::memcpy(out + x * 4, &pixel, 4);
        }
    }
    target->UnlockRect(0);
    back->UnlockRect();
    back->Release();
    return true;
}

// A failed write keeps the previous file whole (the saves replace it atomically).
void SavePng(const std::string& path, plat::IDirect3DTexture9* texture) {
    if (plat::FAILED(
            plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, texture, nullptr))) {
        plat::OutputDebugStringA(
            ("thumbnail: " + path + " could not be written; check the disk\n").c_str());
    }
}

}  // namespace

void RQSysMain::CaptureBackBuffer() {
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (capture_ == nullptr) {
        capture_ = g_TextureControl.CreateTexture(device, 2048, 2048, "THUMB_TEX");
        if (capture_ == nullptr) {
            plat::OutputDebugStringA("thumbnail: no texture for the screen capture\n");
            return;
        }
    }
    // A half-made picture must never become a thumbnail: a failed copy leaves no capture.
    if (!CopyBackBuffer(capture_)) {
        ReleaseCapture();
    }
}

void RQSysMain::StoreCapture() {
    if (capture_ == nullptr) {
        return;
    }
    const std::string path = std::string(GetExeDir()) + "cg\\pSaveThumbChange.png";
    // The capture is managed and survives the reset, so it stays for the thumbnail when the
    // file cannot be written.
    if (plat::FAILED(
            plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, capture_, nullptr))) {
        plat::OutputDebugStringA(
            ("thumbnail: " + path + " could not be written; the capture is kept\n").c_str());
        return;
    }
    ReleaseCapture();
}

void RQSysMain::ReleaseCapture() {
    if (capture_ != nullptr) {
        g_TextureControl.ReleaseTexture(capture_);
        capture_ = nullptr;
    }
}

void RQSysMain::SaveSlotThumbnail(int slot) {
    if (slot < 0 || slot >= 500) {
        return;
    }
    char name[260];
    FormatText(name, "cg\\pSaveThumb%03d.png", slot);
    const std::string path = std::string(GetExeDir()) + name;
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();

    if (g_TextureControl.ImageExists("pSaveThumbChange")) {
        if (plat::IDirect3DTexture9* kept =
                g_TextureControl.LoadTexture(device, "pSaveThumbChange", false, nullptr)) {
            SavePng(path, kept);
            g_TextureControl.ReleaseTexture(kept);
            return;
        }
    }
    if (capture_ != nullptr) {
        SavePng(path, capture_);
        return;
    }
    plat::IDirect3DTexture9* picture = nullptr;
    if (device == nullptr || plat::FAILED(device->CreateTexture(
                                 kPictureWidth, kPictureHeight, 1, 0, plat::D3DFMT_A8R8G8B8,
                                 plat::D3DPOOL_MANAGED, &picture, nullptr))) {
        plat::OutputDebugStringA("thumbnail: no texture for the back buffer's picture\n");
        return;
    }
    if (CopyBackBuffer(picture)) {
        SavePng(path, picture);
    }
    picture->Release();
}

void RQSysMain::SaveDeferredThumbnail() {
    if (deferredThumbnail_ == 0) {
        return;
    }
    deferredThumbnail_ = 0;
    const int index = g_SysConfig.GetData().autoSaveNext;
    if (index < 0 || index > 9) {
        plat::OutputDebugStringA(("thumbnail: auto-save index " + std::to_string(index) +
                                  " is outside 0-9; no thumbnail written\n")
                                     .c_str());
        return;
    }
    // The index names the next ring position; the save just made is the one before it.
    SaveSlotThumbnail(100 + (index == 0 ? 9 : index - 1));
}
