// Test surroundings of the system main's services: headless, a manual clock, recorded boxes, the
// real software device, a temporary program folder with "cg\" and another current folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/d3d/d3d_control.h"
#include "platform/d3d/d3dx9.h"
#include "platform/fs/volume.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/data/testing/data_test_env.h"
#include "system/main/rq_sys_main.h"

// Each test starts from reset global state and a new 1280 by 720 device, because the system main,
// layers, textures, settings and save record are globals that outlive a test. Tests paint the back
// buffer or fill a texture, call the system main, then read the PNG back through Decode and Texel.
// Those helpers use device_, so they work only after SetUp has created it.
class SysMainTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStartClock = 100000;

    void SetUp() override {
        plat::WinSetHeadless(true);
        plat::WinResetForTests();
        plat::InstallManualClock(kStartClock);
        plat::D3DTestResetFaults();
        plat::WinClearRecordedMessageBoxes();
        std::filesystem::create_directories(folders_.Exe("cg"));
        ClearLayers();
        g_TextureControl.ReleaseAll();
        g_SysConfig.GetData() = SystemData{};
        *g_SysSave.GetCurrentRecord() = SaveRecord{};
        // A failed assertion ends SetUp here with device_ still null; gtest then skips the test
        // body but still runs TearDown.
        ASSERT_TRUE(g_GraSystem.CreateDevice(nullptr, 1280, 720));
        device_ = g_GraSystem.GetDevice();
    }

    void TearDown() override {
        // Must precede ReleaseAll, since it hands the texture back to the texture control and
        // nulls the pointer. CaptureBackBuffer creates a texture only when that pointer is null,
        // so a stale one would be reused by the next test.
        g_SysMain.ReleaseCapture();
        ClearLayers();
        g_TextureControl.ReleaseAll();
        g_GraSystem.Release();
        plat::D3DSetPresentCallback(nullptr);
        plat::D3DTestResetFaults();
        plat::FsTestSetVolumeSources("", "");
        plat::RemoveManualClock();
        plat::WinResetForTests();
    }

    static void ClearLayers() {
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            *g_2DLayerControl.GetLayer(n) = LayerRecord{};
        }
    }

    // The whole back buffer one colour, as a presented frame would leave it.
    void PaintBackBuffer(uint32_t xrgb) {
        // CopyBackBuffer forces alpha to 255, so a colour painted as 0x00102030 reaches the
        // capture as 0xFF102030.
        device_->Clear(0, nullptr, plat::D3DCLEAR_TARGET, xrgb, 1.0f, 0);
    }

    // A PNG decoded into a texture of its own size; null when it does not decode.
    plat::IDirect3DTexture9* Decode(const std::string& path) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        plat::IDirect3DTexture9* t = nullptr;
        if (bytes.empty() ||
            plat::FAILED(plat::D3DXCreateTextureFromFileInMemory(
                device_, bytes.data(), static_cast<plat::UINT>(bytes.size()), &t))) {
            return nullptr;
        }
        // The caller owns this reference and must release it, as Read does.
        return t;
    }

    // Coordinates are not checked, and texels must be 4 bytes wide. With a pitch of 5120, (1279,
    // 719) lies at byte 719 * 5120 + 1279 * 4 = 3686396.
    static uint32_t Texel(plat::IDirect3DTexture9* t, uint32_t x, uint32_t y) {
        plat::D3DLOCKED_RECT locked;
        if (t->LockRect(0, &locked, nullptr, plat::D3DLOCK_READONLY) != plat::D3D_OK) {
            ADD_FAILURE() << "texture does not lock";
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        t->UnlockRect(0);
        return v;
    }

    static void Fill(plat::IDirect3DTexture9* t, uint32_t argb) {
        plat::D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        plat::D3DLOCKED_RECT locked;
        // A failure here leaves only Fill; the calling test runs on.
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        for (uint32_t y = 0; y < desc.Height; ++y) {
            // Pitch counts bytes and may exceed Width * 4, so the row is found before the cast to
            // 32-bit texels.
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (uint32_t x = 0; x < desc.Width; ++x) {
                row[x] = argb;
            }
        }
        t->UnlockRect(0);
    }

    // Width, height and the pixels at (0, 0) and just inside the bottom-right of the picture.
    struct Picture {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t topLeft = 0;
        uint32_t pictureEnd = 0;
    };
    Picture Read(const std::string& path) {
        Picture p;
        plat::IDirect3DTexture9* t = Decode(path);
        if (t == nullptr) {
            ADD_FAILURE() << path << " does not decode";
            return p;
        }
        plat::D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        p.width = desc.Width;
        p.height = desc.Height;
        p.topLeft = Texel(t, 0, 0);
        // The picture must be at least 1280 by 720. In a 2048 by 2048 capture this is the last
        // copied pixel, not the texture's corner.
        p.pictureEnd = Texel(t, 1279, 719);
        t->Release();
        return p;
    }

    TestFolders folders_;
    plat::IDirect3DDevice9* device_ = nullptr;
};
