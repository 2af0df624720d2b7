// Test fixture of the movie player: the graphics fixture with a headless window, a program folder
// holding the movie fixtures under "movie\" (also the current folder, from which relative movie
// names are read), and readers for the movie layer's picture.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/movie/gd_show.h"
#include "platform/dshow/dshow_control.h"
#include "platform/dshow/testing/test_presenter.h"
#include "system/main/rq_sys_main.h"

class MovieTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        plat::DShowClearFailures();
        plat::DShowTakePresentedTimes();
        MakeProgramFolder();
        std::filesystem::create_directories(folder_ / "movie");
        for (const char* name : {"bars.mpg", "silent.mpg", "sizes.mpg", "half.mpg", "noise.mpg",
                                 "damaged_params.mpg", "damaged_zeroed.mpg", "damaged_cut.mpg",
                                 "damaged_vstamp.mpg", "damaged_astamp.mpg"}) {
            std::filesystem::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/" + name,
                                       folder_ / "movie" / name);
        }
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) {
            savedCwd_ = cwd;
        }
        ASSERT_EQ(::chdir(folder_.c_str()), 0);
        window_ = MakeWindow();
    }

    void TearDown() override {
        g_DShow.Stop(0);
        EXPECT_EQ(plat::DShowLiveObjectCount(), 0);
        if (window_ != nullptr) {
            plat::DestroyWindow(window_);
        }
        g_SysMain.SetWindowHandle(nullptr);
        if (!savedCwd_.empty()) {
            ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
        }
        GraphicsTest::TearDown();
    }

    static plat::HWND MakeWindow() {
        plat::WNDCLASSA wc;
        wc.lpfnWndProc = plat::DefWindowProcA;
        wc.lpszClassName = "movie-test";
        plat::RegisterClassA(&wc);
        plat::HWND w = plat::CreateWindowExA(0, "movie-test", "movie-test", 0, 0, 0, 1280, 720,
                                             nullptr, nullptr, nullptr, nullptr);
        g_SysMain.SetWindowHandle(w);
        return w;
    }

    // The program folder as a Windows path ending with a backslash.
    std::string WindowsFolder() const { return folder_.string() + "/"; }

    // The clock moved to ms after `start`, then Poll as the frame driver calls it.
    int PollAt(uint32_t start, uint32_t ms) {
        plat::SetManualClock(start + ms);
        return g_DShow.Poll();
    }

    // The pixels of a render-target texture, read back through a system-memory surface.
    bool ReadTexture(plat::IDirect3DTexture9* texture, std::vector<uint32_t>& pixels,
                     uint32_t& width) {
        plat::IDirect3DSurface9* level = nullptr;
        if (texture == nullptr || plat::FAILED(texture->GetSurfaceLevel(0, &level))) {
            return false;
        }
        plat::D3DSURFACE_DESC desc;
        level->GetDesc(&desc);
        plat::IDirect3DSurface9* copy = nullptr;
        bool ok =
            plat::SUCCEEDED(device_->CreateOffscreenPlainSurface(
                desc.Width, desc.Height, desc.Format, plat::D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            plat::SUCCEEDED(device_->GetRenderTargetData(level, copy));
        plat::D3DLOCKED_RECT locked;
        if (ok && plat::SUCCEEDED(copy->LockRect(&locked, nullptr, plat::D3DLOCK_READONLY))) {
            pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
            for (uint32_t y = 0; y < desc.Height; ++y) {
                std::memcpy(&pixels[static_cast<size_t>(y) * desc.Width],
                            static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
            }
            copy->UnlockRect();
            width = desc.Width;
        } else {
            ok = false;
        }
        if (copy != nullptr) {
            copy->Release();
        }
        level->Release();
        return ok;
    }

    // The frame index the movie layer's texture shows, or -1 without one.
    int ShownFrame() {
        const LayerRecord* r = g_2DLayerControl.GetLayer(LAYER_MOVIE);
        std::vector<uint32_t> pixels;
        uint32_t width = 0;
        if (r == nullptr || r->inUse == 0 || !ReadTexture(r->texture, pixels, width)) {
            return -1;
        }
        return plat::testing::ReadBars(reinterpret_cast<const uint8_t*>(pixels.data()),
                                       static_cast<int>(width * 4));
    }

    plat::HWND window_ = nullptr;
    std::string savedCwd_;
};
