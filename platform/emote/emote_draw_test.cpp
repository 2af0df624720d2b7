/*
 * Draws small character documents through the public player interface and checks the pixels read
 * back from the back buffer or a large render target. The fixture serializes a document, makes a
 * player from the bytes and draws it over black, so expected positions and colours can be worked
 * out by hand from the 1280 x 720 logical screen. Further tests check that drawing leaves the
 * device's states alone, that a player survives a device reset, and that references and failed
 * creations are handled. The device object is shared by the whole process, so each SetUp has to
 * point it at the current test's Direct3D device.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/d3d/testing/d3d_test_support.h"
#include "platform/emote/emote.h"
#include "platform/emote/testing/psb_fixture.h"

namespace plat {
namespace {

using psb::testing::SmallDocument;
using psb::testing::SolidPicture;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

class EmoteDraw : public D3DTest {
protected:
    void SetUp() override {
        D3DTest::SetUp();
        EngineStates();
        emote = EmoteCreate({device, 0, 0});
    }
    // Everything that can hold a reference on the device goes before the base TearDown, which
    // checks the device's last reference.
    void TearDown() override {
        if (player != nullptr) {
            player->Destroy();
        }
        if (target != nullptr) {
            target->Release();
        }
        if (depth != nullptr) {
            depth->Release();
        }
        D3DTest::TearDown();
    }

    // The file bytes stay in a member so that tests can overwrite them or use them again after the
    // player exists. MoveTo with 0 frames takes effect at once and puts the character's origin at
    // the horizontal centre, x = 640.
    void Make(const psb::Document& doc) {
        bytes = psb::Write(doc);
        ASSERT_EQ(
            emote->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &player),
            S_OK);
        player->MoveTo(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Clears the current target to black and draws the player in one scene.
    void DrawOnce() {
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        player->Draw();
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
    // The caller releases the returned surface, while the fixture releases the texture and the
    // depth buffer. The depth buffer is replaced because Direct3D 9 needs one at least as large as
    // the render target.
    IDirect3DSurface9* BigTarget() {
        EXPECT_EQ(device->CreateTexture(2048, 2048, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        target->GetSurfaceLevel(0, &s);
        EXPECT_EQ(device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                    0, TRUE, &depth, nullptr),
                  D3D_OK);
        device->SetDepthStencilSurface(depth);
        return s;
    }

    IEmoteDevice* emote = nullptr;
    EmotePlayer* player = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    std::vector<uint8_t> bytes;
};

// Drops the alpha byte, so expected colours are compared as 24-bit values.
uint32_t At(const std::vector<uint32_t>& px, int width, int x, int y) {
    return px[static_cast<size_t>(y) * width + x] & 0x00FFFFFF;
}

TEST_F(EmoteDraw, ScaleOneLiesTexelExactOnTheBackBuffer) {
    psb::Document d = SmallDocument();
    // Four distinct texels in the body's top row show that no texel is blended into the next.
    for (int i = 0; i < 4; ++i) {
        // Pixels are stored blue, green, red, alpha. Red stays at 255, so texel 3 reads back as
        // green 23 and blue 30.
        d.pictures[0].pixels[i * 4 + 0] = static_cast<uint8_t>(10 * i);
        d.pictures[0].pixels[i * 4 + 1] = static_cast<uint8_t>(20 + i);
    }
    Make(d);
    DrawOnce();
    const std::vector<uint32_t> px = ReadBackBuffer();
    // Body at 640 + 100, 200; face 2 x 2 blue at (742, 201).
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(At(px, 1280, 740 + i, 200), 0xFF0000u | ((20u + i) << 8) | (10u * i)) << i;
    }
    EXPECT_EQ(At(px, 1280, 747, 203), kRed & 0xFFFFFF);
    EXPECT_EQ(At(px, 1280, 742, 201), kBlue & 0xFFFFFF);
    EXPECT_EQ(At(px, 1280, 743, 202), kBlue & 0xFFFFFF);
    EXPECT_EQ(At(px, 1280, 744, 201), kRed & 0xFFFFFF);
    // One pixel just beyond each edge of the 8 x 4 body: left, right, top and bottom.
    for (auto [x, y] :
         std::array<std::pair<int, int>, 4>{{{739, 200}, {748, 200}, {740, 199}, {740, 204}}}) {
        EXPECT_EQ(At(px, 1280, x, y), 0u) << x << "," << y;
    }
}

TEST_F(EmoteDraw, TheSamePlayerFillsA2048TargetAndASmallViewport) {
    psb::Document d;
    d.pictures = {SolidPicture(200, 90, kGreen)};
    d.parts = {psb::Part{"box", -1, 100.0f, 360.0f, 1.0f, 0, 1, 0}};
    Make(d);
    IDirect3DSurface9* surface = BigTarget();
    // Setting a render target also resets the viewport to the full surface, so this first draw
    // spans all 2048 x 2048 pixels.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    DrawOnce();
    std::vector<uint32_t> px = Read(surface);
    // Logical (740, 360)-(940, 450) times 2048/1280 and 2048/720.
    // A corner pixel (top left or bottom right) is green within one pixel, and two pixels
    // further out is still black.
    struct Corner {
        int x, y;
        bool topLeft;
    };
    // The one-pixel tolerance covers rounding at scales that are not whole numbers. The black
    // pixel is taken diagonally outward, so a quad that is too large fails as well.
    auto expect = [&](const std::vector<uint32_t>& p, int w, std::initializer_list<Corner> cs) {
        for (const Corner& c : cs) {
            int hits = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    hits += At(p, w, c.x + dx, c.y + dy) == (kGreen & 0xFFFFFF);
                }
            }
            EXPECT_GT(hits, 0) << c.x << "," << c.y;
            const int out = c.topLeft ? -2 : 2;
            EXPECT_EQ(At(p, w, c.x + out, c.y + out), 0u) << c.x << "," << c.y;
        }
    };
    // The left edge is 740 * 1.6 = 1184 and the top 360 * 2048 / 720 = 1024. The far edges fall on
    // 1504 and 1280, so the last covered pixel is (1503, 1279).
    expect(px, 2048, {{1184, 1024, true}, {1503, 1279, false}});

    // A tenth of the logical size in both directions, so logical 740 lands 74 pixels into the
    // viewport.
    const D3DVIEWPORT9 vp{300, 400, 128, 72, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    DrawOnce();
    px = Read(surface);
    // (300 + 74, 400 + 36) to (300 + 94, 400 + 45).
    EXPECT_EQ(At(px, 2048, 380, 440), kGreen & 0xFFFFFF);
    expect(px, 2048, {{374, 436, true}, {393, 444, false}});
    // The first draw painted this pixel green. Clear is limited to the viewport, so the second
    // DrawOnce leaves it alone.
    EXPECT_EQ(At(px, 2048, 1300, 1100), kGreen & 0xFFFFFF);  // outside the viewport: untouched
    surface->Release();
}

TEST_F(EmoteDraw, ScaleTurnsAboutTheCentreAndBindingsPickFramesAndAlpha) {
    psb::Document d = SmallDocument();
    // The input range runs downwards: 0 gives full opacity and -10 gives none.
    d.bindings.push_back(psb::Binding{0, 0, psb::BindKind::Alpha, 0.0f, -10.0f, 1.0f, 0.0f});
    Make(d);
    player->ScaleTo(0.5f, 0.0f, 0.0f);
    DrawOnce();
    std::vector<uint32_t> px = ReadBackBuffer();
    // (100, 200) about (0, 720) at 0.5: (640 + 50, 720 - 260); the body is 4 x 2 there.
    EXPECT_EQ(At(px, 1280, 690 + 3, 460 + 1), kRed & 0xFFFFFF);
    // At half scale the body covers x 690 to 693 and y 460 to 461, so this pixel and the next one
    // checked are the first ones outside.
    EXPECT_EQ(At(px, 1280, 690 + 4, 460 + 1), 0u);
    EXPECT_EQ(At(px, 1280, 690 + 3, 462), 0u);

    player->ScaleTo(1.0f, 0.0f, 0.0f);
    player->SetVariableTo("look", 1.0f, 0.0f, 0.0f);
    player->SetVariableTo("move", -5.0f, 0.0f, 0.0f);  // half the body's alpha
    DrawOnce();
    px = ReadBackBuffer();
    // The face shows its second frame, and like the body at half alpha.
    EXPECT_NEAR(static_cast<int>(At(px, 1280, 742, 201) >> 8 & 0xFF), 128, 2);
    // No blue is left, which shows that the second frame replaced the first and was not blended
    // over it.
    EXPECT_EQ(At(px, 1280, 742, 201) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(At(px, 1280, 746, 203) >> 16), 128, 2);

    // A body at alpha 0 is skipped, and so is its child that inherits the 0.
    player->SetVariableTo("move", -10.0f, 0.0f, 0.0f);
    DrawOnce();
    px = ReadBackBuffer();
    EXPECT_EQ(At(px, 1280, 742, 201), 0u);
}

TEST_F(EmoteDraw, LayerAlphaScalesEverythingAndSourceBytesAreNotKept) {
    Make(SmallDocument());
    // A player that still read from the caller's buffer would now find only zeros.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});  // the caller frees its bytes
    player->SetVariableTo("layer_alpha", 0.5f, 0.0f, 0.0f);
    DrawOnce();
    const std::vector<uint32_t> px = ReadBackBuffer();
    EXPECT_NEAR(static_cast<int>(At(px, 1280, 746, 203) >> 16), 128, 2);
    // The face is a child of the body, yet it shows 128 and not 64: the layer's opacity is applied
    // once per part, after inheritance.
    EXPECT_NEAR(static_cast<int>(At(px, 1280, 742, 201) & 0xFF), 128, 2);
}

TEST_F(EmoteDraw, DrawsAfterAResetAndLeavesEveryStateAsItFoundIt) {
    Make(SmallDocument());
    emote->ReleaseDeviceObjects();
    ASSERT_EQ(device->Reset(&Params()), D3D_OK);
    // Reset puts device states back to their defaults, so the engine's states have to be set
    // again.
    EngineStates();
    const D3DVIEWPORT9 vp{10, 20, 1000, 600, 0.0f, 1.0f};
    device->SetViewport(&vp);
    std::array<DWORD, 256> render{};
    std::array<std::array<DWORD, 7>, 8> stage{};
    std::array<DWORD, 14> sampler{};
    // Stage and sampler state numbers start at 1, so slot 0 of those arrays stays zero.
    auto snapshot = [&](auto& r, auto& st, auto& sa) {
        for (DWORD i = 0; i < r.size(); ++i) {
            // The result is ignored because many numbers below 256 name no render state.
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(i), &r[i]);
        }
        for (DWORD s = 0; s < st.size(); ++s) {
            for (DWORD t = 1; t < st[s].size(); ++t) {
                ASSERT_EQ(device->GetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t),
                                                       &st[s][t]),
                          D3D_OK);
            }
        }
        for (DWORD t = 1; t < sa.size(); ++t) {
            ASSERT_EQ(device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(t), &sa[t]),
                      D3D_OK);
        }
    };
    snapshot(render, stage, sampler);
    // These two checks show that the snapshot holds real values; two arrays of zeros would also
    // compare equal.
    EXPECT_EQ(sampler[D3DSAMP_MAGFILTER], static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(stage[0][D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_MODULATE));
    IDirect3DSurface9* before = nullptr;
    device->GetRenderTarget(0, &before);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    player->Draw();
    device->EndScene();

    // Starting from copies means that an entry the getter does not write still compares equal.
    auto render2 = render;
    auto stage2 = stage;
    auto sampler2 = sampler;
    snapshot(render2, stage2, sampler2);
    EXPECT_EQ(render2, render);
    EXPECT_EQ(stage2, stage);
    EXPECT_EQ(sampler2, sampler);
    D3DVIEWPORT9 now{};
    device->GetViewport(&now);
    EXPECT_EQ(now.X, 10u);
    EXPECT_EQ(now.Width, 1000u);
    IDirect3DSurface9* after = nullptr;
    device->GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    // GetRenderTarget adds a reference on each call, so both pointers are released even though
    // they are equal.
    before->Release();
    after->Release();
    // Drawn after the reset: the body at 10 + 740 * 1000 / 1280 in the viewport.
    const std::vector<uint32_t> px = ReadBackBuffer();
    // The body spans about x 588 to 594 and y 187 to 190 here. The face ends near x 591, so this
    // pixel shows only the body.
    EXPECT_EQ(At(px, 1280, 593, 188), kRed & 0xFFFFFF);
}

TEST_F(EmoteDraw, DeviceObjectAndPlayersHoldTheirReferences) {
    // A player keeps the device alive until Destroy; the device object itself holds none.
    auto refs = [&] {
        // Release returns the remaining count, so the pair reads the count without changing it.
        device->AddRef();
        return device->Release();
    };
    const ULONG base = refs();
    Make(SmallDocument());
    EXPECT_GT(refs(), base);
    player->Destroy();
    player = nullptr;
    EXPECT_EQ(refs(), base);

    EXPECT_EQ(EmoteCreate({}), emote);  // one object; with no device it refuses
    // A non-null start value, never dereferenced, shows that a refused call clears the output
    // pointer.
    EmotePlayer* p = reinterpret_cast<EmotePlayer*>(this);
    EXPECT_EQ(emote->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &p),
              E_FAIL);
    EXPECT_EQ(p, nullptr);
    // Restores the device, so that the next failure comes from the injected fault and not from a
    // null device.
    EmoteCreate({device, 0, 0});

    // A texture that cannot be made gives E_OUTOFMEMORY and leaks nothing (the fixture's
    // TearDown checks the device's last reference).
    D3DTestFaults faults;
    faults.failTextureLockRect = true;
    D3DTestSetFaults(faults);
    p = reinterpret_cast<EmotePlayer*>(this);
    EXPECT_EQ(emote->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &p),
              E_OUTOFMEMORY);
    EXPECT_EQ(p, nullptr);
    D3DTestResetFaults();
}

}  // namespace
}  // namespace plat
