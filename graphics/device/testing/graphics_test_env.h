// Test fixture of the graphics services: headless, a manual clock, a fixed seed, recorded
// message boxes, the real software device, and an empty layer and texture table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/core/program.h"
#include "platform/d3d/d3d_control.h"
#include "platform/win/win_control.h"
#include "system/entry/services.h"

class GraphicsTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStartClock = 100000;

    void SetUp() override {
        plat::WinSetHeadless(true);
        plat::InstallManualClock(kStartClock);
        plat::srand(1);
        plat::D3DTestResetFaults();
        plat::WinClearRecordedMessageBoxes();
        ResetServices();
        if (WantsDevice()) {
            ASSERT_TRUE(g_GraSystem.CreateDevice(nullptr, 1280, 720));
            device_ = g_GraSystem.GetDevice();
        }
    }

    void TearDown() override {
        // A test's players and textures may live on its stack, gone by now: the layers forget
        // them before the services release what the layers hold.
        ClearLayers();
        ResetServices();
        plat::D3DTestResetFaults();
        plat::RemoveManualClock();
        plat::SetProgramFolder("");
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    virtual bool WantsDevice() const { return true; }

    static void ClearLayers() {
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            *g_2DLayerControl.GetLayer(n) = LayerRecord{};
        }
    }

    // A record ready to commit: a w x h quad at (x, y) in group g, opaque white.
    static LayerRecord Quad(int32_t number, int32_t group, float x, float y, uint32_t w,
                            uint32_t h) {
        LayerRecord r;
        r.layer = number;
        r.group = group;
        r.visible = 1;
        r.x = x;
        r.y = y;
        r.alpha = 1.0f;
        r.color = {255.0f, 255.0f, 255.0f, 255.0f};
        r.width = w;
        r.height = h;
        r.srcWidth = w;
        r.srcHeight = h;
        return r;
    }

    // A managed A8R8G8B8 texture of one colour, from the texture table.
    plat::IDirect3DTexture9* SolidTexture(uint32_t w, uint32_t h, uint32_t argb,
                                          const char* name = nullptr) {
        plat::IDirect3DTexture9* t = g_TextureControl.CreateTexture(device_, w, h, name);
        if (t != nullptr) {
            Fill(t, [argb](uint32_t, uint32_t) { return argb; });
        }
        return t;
    }

    template <typename F>
    static void Fill(plat::IDirect3DTexture9* t, F pixel) {
        plat::D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        plat::D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        for (uint32_t y = 0; y < desc.Height; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (uint32_t x = 0; x < desc.Width; ++x) {
                row[x] = pixel(x, y);
            }
        }
        t->UnlockRect(0);
    }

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

    // The back buffer's pixel as X8R8G8B8 with the unused byte masked off.
    uint32_t BackBufferPixel(int32_t x, int32_t y) {
        plat::IDirect3DSurface9* back = nullptr;
        device_->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back);
        plat::D3DLOCKED_RECT locked;
        uint32_t v = 0;
        if (back != nullptr && back->LockRect(&locked, nullptr, plat::D3DLOCK_READONLY) == 0) {
            std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            back->UnlockRect();
        } else {
            ADD_FAILURE() << "back buffer does not lock";
        }
        if (back != nullptr) {
            back->Release();
        }
        return v & 0x00FFFFFFu;
    }

    // One frame through the draw pass only, as the frame driver runs it.
    void DrawFrame() {
        g_GraSystem.BeginFrame();
        g_2DLayerControl.UpdateAndDraw();
        g_GraSystem.EndFrame();
    }

    // A fresh program folder with "cg\" for pictures written by the test.
    std::filesystem::path MakeProgramFolder() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora_graphics_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "cg");
        plat::SetProgramFolder(folder_.string());
        return folder_;
    }

    plat::IDirect3DDevice9* device_ = nullptr;
    std::filesystem::path folder_;
};

// Records every call a player receives, in order.
class RecordingPlayer : public plat::EmotePlayer {
public:
    void Destroy() override { calls.push_back("Destroy"); }
    void EndSetup() override { calls.push_back("EndSetup"); }
    void SetStackMode(bool) override { calls.push_back("SetStackMode"); }
    void MoveTo(float, float, float, float) override { calls.push_back("MoveTo"); }
    void ScaleTo(float, float, float) override { calls.push_back("ScaleTo"); }
    void SetVariableTo(const char* name, float value, float frames, float easing) override {
        calls.push_back(std::string("SetVariableTo ") + name + " " + std::to_string(value) + " " +
                        std::to_string(frames) + " " + std::to_string(easing));
    }
    void FinishMotions() override { calls.push_back("FinishMotions"); }
    void Advance(float frames) override { calls.push_back("Advance " + std::to_string(frames)); }
    void Draw() override { calls.push_back("Draw"); }

    std::vector<std::string> calls;
};
