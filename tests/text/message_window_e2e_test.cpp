// A speaker's line in the message window, typed out, drawn by the draw pass with the real default
// face, written as a PNG and checked from that file.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/font/testing/text_test_env.h"

namespace {

// Draws one frame without the window to learn the clear colour, then shows a message, lets the
// manual clock run past its typing and saves the back buffer. ReadPng turns the saved file into
// packed rows, and the checks compare regions with two colours: the clear colour and a bare spot
// of the window.
class MessageWindowEndToEnd : public TextTest {
protected:
    // ARGB of the PNG read back, row by row.
    std::vector<uint32_t> ReadPng(const std::string& path, uint32_t& width, uint32_t& height) {
        std::vector<uint32_t> pixels;
        plat::IDirect3DTexture9* t = nullptr;
        if (plat::D3DXCreateTextureFromFileExA(
                device_, path.c_str(), 0, 0, 1, 0, plat::D3DFMT_A8R8G8B8, plat::D3DPOOL_MANAGED,
                plat::D3DX_DEFAULT, plat::D3DX_DEFAULT, 0, nullptr, nullptr, &t) != plat::D3D_OK) {
            // A non-fatal failure: width and height stay untouched, so the caller's size check has
            // to stop the test before it indexes the empty result.
            ADD_FAILURE() << "the PNG does not load back: " << path;
            return pixels;
        }
        plat::D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        width = desc.Width;
        height = desc.Height;
        plat::D3DLOCKED_RECT locked;
        t->LockRect(0, &locked, nullptr, plat::D3DLOCK_READONLY);
        for (uint32_t y = 0; y < height; ++y) {
            // Pitch counts bytes and may exceed width * 4, so the row is found on a byte pointer
            // before the cast.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            pixels.insert(pixels.end(), row, row + width);
        }
        t->UnlockRect(0);
        t->Release();
        return pixels;
    }
};

// Each channel at least `by` above the reference's.
bool Brighter(uint32_t p, uint32_t ref, int by) {
    // Blue, green, red; alpha is left out. Against 0x283040 with by = 100, a pixel needs at least
    // 140 red, 148 green and 164 blue.
    for (int shift : {0, 8, 16}) {
        if (static_cast<int>((p >> shift) & 0xFF) < static_cast<int>((ref >> shift) & 0xFF) + by) {
            return false;
        }
    }
    return true;
}

TEST_F(MessageWindowEndToEnd, SpeakerLineShowsInsideTheWindow) {
    // One flat colour, so that much brighter pixels inside the window can only be text.
    WritePng("spMessageWindow", 0xFF283040u, 1022, 406);
    SetMessageFace("");  // the real default face
    stage_.mode = PLAYMODE_RUN;
    DrawFrame();
    const uint32_t clear = BackBufferPixel(640, 100);

    g_SysMessage.CreateWindowSprites();
    // 33 characters between the two brackets; with one glyph per bracket, 35 * 25 + 200 = 1075 ms,
    // within the 1400 ms the clock is advanced.
    std::string line = SJ_OPEN;
    for (int i = 0; i < 33; ++i) {
        line += i == 16 ? "\x81\x41" : SJ_KAN;  // 、 in the middle
    }
    line += SJ_CLOSE;
    g_SysMessage.ShowMessage(nullptr, SJ_KAN SJ_JI, line.c_str());
    // Past the last glyph's fade: 25 ms per glyph, 200 ms to fade.
    plat::AdvanceManualClock(25 * 40 + 400);
    g_GraSystem.SetFrameTicks(16.0f);
    for (int frame = 0; frame < 3; ++frame) {
        DrawFrame();
    }

    const auto outDir = std::filesystem::current_path() / "test_output";
    std::filesystem::create_directories(outDir);
    const std::string png = (outDir / "message_window.png").string();
    plat::IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back), plat::D3D_OK);
    ASSERT_EQ(plat::D3DXSaveSurfaceToFileA(png.c_str(), plat::D3DXIFF_PNG, back, nullptr, nullptr),
              plat::D3D_OK);
    back->Release();

    // Zero makes a failed load fail the size checks below.
    uint32_t w = 0;
    uint32_t h = 0;
    const std::vector<uint32_t> px = ReadPng(png, w, h);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    auto at = [&](uint32_t x, uint32_t y) { return px[y * w + x] & 0x00FFFFFFu; };
    const uint32_t ref = at(1100, 690);
    // If both colours were equal, the later comparisons could not tell window from background.
    ASSERT_NE(ref, clear & 0x00FFFFFFu) << "the window is not drawn";

    // The upper bounds are exclusive: 560 to 577 covers rows 560 to 576, ending just where the
    // text region starts.
    auto anyBright = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                if (Brighter(at(x, y), ref, 100)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(anyBright(202, 262, 528, 558)) << "no name";
    EXPECT_TRUE(anyBright(172, 472, 577, 607)) << "no first text line";
    EXPECT_FALSE(anyBright(0, 1280, 560, 577)) << "ink between the name and the text";
    // Nothing may be drawn above the window. ASSERT stops at the first wrong pixel instead of
    // reporting up to 651,520 of them.
    for (uint32_t y = 0; y <= 508; ++y) {
        for (uint32_t x = 0; x < 1280; ++x) {
            ASSERT_EQ(at(x, y), clear & 0x00FFFFFFu) << x << "," << y;
        }
    }
    // Exact equality right of the text also catches faint ink that the threshold of 100 lets pass.
    for (uint32_t y = 515; y <= 705; ++y) {
        for (uint32_t x = 1105; x <= 1145; ++x) {
            ASSERT_EQ(at(x, y), ref) << x << "," << y;
        }
    }
}

}  // namespace
