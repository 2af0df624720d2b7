/*
 * Draws whole frames through the global layer control and checks single pixels of the back buffer,
 * along with the state the table is left in. The tests commit records over a black base, draw a
 * frame and compare colours on both sides of an edge, so that stencil masking, half-pixel
 * placement and the choice between quad and player show up as exact values. Two tests go beyond
 * one picture: one follows fade-outs until the texture slot is given back, the other times the
 * wait for a movie frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/d3d/d3dx9.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class DrawPassTest : public GraphicsTest {
protected:
    // The record comes by value because SetLayer may write a new number into it. A failed
    // ASSERT_TRUE leaves this helper, not the test that called it.
    void Commit(LayerRecord r) { ASSERT_TRUE(g_2DLayerControl.SetLayer(r)); }

    LayerRecord Picture(int32_t n, int32_t group, float x, float y, uint32_t w, uint32_t h,
                        uint32_t argb) {
        LayerRecord r = Quad(n, group, x, y, w, h);
        r.texture = SolidTexture(w, h, argb);
        return r;
    }

    // A black base under everything, as every screen has.
    void Base() {
        // UpdateAndDraw clears depth and stencil but not colour, so this quad is what gives
        // uncovered pixels their 0.
        LayerRecord base = Quad(LAYER_BLACK_BASE, GROUP_BLACK_BASE, 0, 0, 1280, 720);
        base.color = {0.0f, 0.0f, 0.0f, 255.0f};
        Commit(base);
    }
};

TEST_F(DrawPassTest, MaskTilesShowTheNewSceneInsideAndTheOldOneOutside) {
    Base();
    Commit(Picture(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 1280, 720, kBlue));
    Commit(Picture(LAYER_OLD_BACKGROUND, GROUP_OLD_SCENE, 0, 0, 1280, 720, kRed));
    Commit(Picture(LAYER_OLD_CHARACTER, GROUP_OLD_SCENE, 600, 0, 100, 720, 0xFF00FF00));
    // Four tiles of 640 x 180 fill the left half, which makes (639, 719) the last pixel inside.
    // The old character spans x 600 to 699 and so is cut at 640: hidden at 620, shown at 680.
    for (int i = 0; i < 4; ++i) {  // the left half in tiles
        Commit(Picture(LAYER_MASK_FIRST + i, GROUP_MASK, 0, 180.0f * i, 640, 180, 0xFFFFFFFF));
    }
    DrawFrame();
    EXPECT_EQ(BackBufferPixel(100, 100), kBlue & 0xFFFFFF) << "new scene inside the tiles";
    EXPECT_EQ(BackBufferPixel(639, 719), kBlue & 0xFFFFFF);
    EXPECT_EQ(BackBufferPixel(800, 0), kRed & 0xFFFFFF) << "old scene outside";
    EXPECT_EQ(BackBufferPixel(1000, 500), kRed & 0xFFFFFF);
    EXPECT_EQ(BackBufferPixel(620, 300), kBlue & 0xFFFFFF) << "old character hidden inside";
    EXPECT_EQ(BackBufferPixel(680, 300), 0x00FF00u) << "and shown outside";
}

TEST_F(DrawPassTest, UntexturedQuadDrawsInItsColour) {
    Base();
    LayerRecord r = Quad(600, GROUP_SCENE, 10, 10, 20, 20);
    r.color = {40.0f, 80.0f, 120.0f, 255.0f};
    Commit(r);
    DrawFrame();
    // 40, 80 and 120 are 0x28, 0x50 and 0x78. The 20-pixel quad at 10 covers 10 to 29, so 30
    // already shows the base.
    EXPECT_EQ(BackBufferPixel(10, 10), 0x285078u);
    EXPECT_EQ(BackBufferPixel(29, 29), 0x285078u);
    EXPECT_EQ(BackBufferPixel(30, 30), 0u);
}

TEST_F(DrawPassTest, OneToOneQuadAtIntegerPositionMapsTexelsExactly) {
    Base();
    LayerRecord r = Quad(600, GROUP_SCENE, 33, 17, 8, 4);
    r.texture = g_TextureControl.CreateTexture(device_, 8, 4, "pattern");
    // Each texel has its own colour, at most 217 in red and 180 in blue, so a shift by one texel
    // or a blend of two neighbours fails the comparison.
    Fill(r.texture, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 31) << 16 | y * 60; });
    Commit(r);
    DrawFrame();
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(BackBufferPixel(33 + x, 17 + y), (x * 31) << 16 | y * 60) << x << "," << y;
        }
    }
}

TEST_F(DrawPassTest, PlayersDrawThemselvesExceptOnCharacterLayers) {
    Base();
    RecordingPlayer anime;
    RecordingPlayer character;
    Commit(Picture(2304, GROUP_ANIME, 0, 0, 100, 100, kRed));
    // The player is set on the table's record after the commit, and the frame then finds it there.
    g_2DLayerControl.GetLayer(2304)->emotePlayer = &anime;
    Commit(Picture(LAYER_CHARACTER, GROUP_SCENE, 200, 0, 100, 100, kBlue));
    g_2DLayerControl.GetLayer(LAYER_CHARACTER)->emotePlayer = &character;
    DrawFrame();
    EXPECT_EQ(anime.calls.back(), "Draw");
    EXPECT_EQ(BackBufferPixel(50, 50), 0u) << "no quad under a drawing player";
    EXPECT_EQ(std::count(character.calls.begin(), character.calls.end(), "Draw"), 0);
    EXPECT_EQ(BackBufferPixel(250, 50), kBlue & 0xFFFFFF) << "the character layer shows its quad";
}

TEST_F(DrawPassTest, MovieWaitEndsOnTheFlagOrAfter100Ms) {
    // The wait is for a movie's frame, so a graph must exist.
    plat::WNDCLASSA wc;
    wc.lpfnWndProc = plat::DefWindowProcA;
    wc.lpszClassName = "draw-test";
    plat::RegisterClassA(&wc);
    plat::HWND window = plat::CreateWindowExA(0, "draw-test", "draw-test", 0, 0, 0, 1280, 720,
                                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(g_DShow.Init(window), plat::S_OK);
    std::thread presenter([] { g_2DLayerControl.PollMovieFrame(); });
    // Joined before the wait starts, so the flag is certain to be up already.
    presenter.join();
    const uint32_t before = plat::timeGetTime();
    g_2DLayerControl.WaitForMovieFrame();
    EXPECT_EQ(plat::timeGetTime(), before) << "the raised flag ends the wait at once";
    EXPECT_FALSE(g_2DLayerControl.IsMovieFrameReady()) << "and is cleared";
    g_2DLayerControl.WaitForMovieFrame();
    // The first wait cleared the flag and nobody raises it again, so this one runs to its bound.
    // Exact equality needs a clock that moves by the waits' own Sleep(1) calls and nothing else.
    EXPECT_EQ(plat::timeGetTime(), before + 100);
    g_DShow.Stop(0);
    plat::DestroyWindow(window);
}

TEST_F(DrawPassTest, FadedOutOldSceneLeavesNothingBehind) {
    Base();
    Commit(Picture(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 1280, 720, kBlue));
    DrawFrame();
    const uint32_t alone = BackBufferPixel(700, 400);
    // The fade-out has to end the layer alone, beside a move, and beside a rotation that
    // LANIM_KEEP would otherwise let run on without end.
    for (uint32_t extra : {0u, uint32_t{LANIM_MOVE}, uint32_t{LANIM_ROTATE_SCREEN | LANIM_KEEP}}) {
        LayerRecord old = Picture(LAYER_OLD_BACKGROUND, GROUP_OLD_SCENE, 0, 0, 1280, 720, kRed);
        old.animFlags = extra | LANIM_FADE_OUT | LANIM_ALPHA;
        old.targetX = 1280.0f;
        old.angle = 1.0f;
        // 32 ms make two steps in StartTiming; the three frames of 16 ms below run past them.
        old.duration = 32;
        old.freeWhenDone = 1;
        Commit(old);
        for (int frame = 0; frame < 3; ++frame) {
            plat::AdvanceManualClock(16);
            DrawFrame();
        }
        EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_OLD_BACKGROUND)->inUse, 0);
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), 1) << "only the background's slot is held";
        EXPECT_EQ(BackBufferPixel(700, 400), alone);
    }
}

TEST_F(DrawPassTest, OneFrameEndToEnd) {
    Base();
    Commit(Picture(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 1280, 720, 0xFF3060A0));
    plat::IDirect3DTexture9* old = g_TextureControl.CreateTexture(device_, 1280, 720, "old");
    // 1279 / 5 is 255 and 719 / 3 is 239, so both coordinates fit their colour byte.
    Fill(old, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x / 5) << 16 | (y / 3) << 8; });
    LayerRecord oldScene = Quad(LAYER_OLD_BACKGROUND, GROUP_OLD_SCENE, 0, 0, 1280, 720);
    oldScene.texture = old;
    Commit(oldScene);
    int tile = 0;
    // The tiles leave gaps of the same width: x 0 to 79 is masked and 80 to 159 is not, which is
    // why (40, 40) and (120, 40) show different scenes.
    for (int y = 0; y < 720; y += 80) {  // every other column of 80-pixel tiles
        for (int x = 0; x < 1280; x += 160) {
            Commit(Picture(LAYER_MASK_FIRST + tile++, GROUP_MASK, static_cast<float>(x),
                           static_cast<float>(y), 80, 80, 0xFFFFFFFF));
        }
    }
    plat::IDirect3DTexture9* glyphs = g_TextureControl.CreateTexture(device_, 512, 64, "glyphs");
    Fill(glyphs, [](uint32_t, uint32_t) { return 0u; });
    std::array<GlyphPlacement, 16> places{};
    // "文字の行です。" in Shift-JIS
    const char* text = "\x95\xb6\x8e\x9a\x82\xcc\x8d\x73\x82\xc5\x82\xb7\x81\x42";
    const int count = g_TextureControl.RenderGlyphs(glyphs, text, places, 15, 30, nullptr);
    ASSERT_EQ(count, 7);
    for (int i = 0; i < count; ++i) {
        // The glyphs share one texture: each quad takes its own source rectangle and stands as far
        // from x 100 as its source does from the sheet's left edge.
        LayerRecord g = Quad(LAYER_TEXT_BASE + i, GROUP_MESSAGE_TEXT, 100.0f + places[i].x, 600.0f,
                             places[i].width, 30);
        g.texture = glyphs;
        g.srcX = places[i].x;
        g.srcY = places[i].y;
        g.srcWidth = places[i].width;
        g.srcHeight = 30;
        Commit(g);
    }
    DrawFrame();
    const auto png = std::filesystem::current_path() / "graphics_end_to_end.png";
    plat::IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(plat::D3DXSaveSurfaceToFileA(png.string().c_str(), plat::D3DXIFF_PNG, back, nullptr,
                                           nullptr),
              plat::D3D_OK);
    // GetBackBuffer adds a reference, which has to be given back.
    back->Release();
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_EQ(BackBufferPixel(40, 40), 0x3060A0u) << "inside a tile: the new background";
    EXPECT_EQ(BackBufferPixel(120, 40), (120u / 5) << 16 | (40u / 3) << 8) << "the old scene";
    bool inked = false;
    // The shapes depend on the font, so one pure white pixel anywhere in the line's area is
    // enough.
    for (int x = 100; x < 100 + 7 * 30 && !inked; ++x) {
        for (int y = 600; y < 630 && !inked; ++y) {
            inked = BackBufferPixel(x, y) == 0xFFFFFFu;
        }
    }
    EXPECT_TRUE(inked) << "the line of glyphs is drawn in white";
    EXPECT_EQ(BackBufferPixel(1279, 719), (1279u / 5) << 16 | (719u / 3) << 8);
}

}  // namespace
