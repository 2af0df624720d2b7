// Drawing rules with hand-computed results, the engine's drawing patterns, render targets and
// the movie path.
#include <atomic>
#include <cmath>
#include <iterator>
#include <random>
#include <thread>

#include "platform/d3d/testing/d3d_test_support.h"

namespace plat {
namespace {

class D3DRules : public D3DTest {
protected:
    // An A8 render target of its own, cleared to `colour`, bound with no depth buffer.
    IDirect3DSurface9* Target(UINT w, UINT h, D3DCOLOR colour = 0xFF000000,
                              D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                        &tex, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        tex->GetSurfaceLevel(0, &s);
        tex->Release();  // the surface keeps it
        device->SetRenderTarget(0, s);
        device->SetDepthStencilSurface(nullptr);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        return s;
    }

    // Which pixels of a target differ from `background`, as rows of '#' and '.'.
    static std::vector<std::string> Coverage(const std::vector<uint32_t>& px, UINT w, UINT h,
                                             uint32_t background) {
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < w; ++x) {
                if (px[y * w + x] != background)
                    rows[y][x] = '#';
            }
        }
        return rows;
    }
};

// A texture bound while its own level is the target would read rows other bands are writing.
TEST_F(D3DRules, ATextureIsNeverDrawnOntoItself) {
    EngineStates();
    IDirect3DSurface9* target = Target(64, 64, 0xFF102030);
    IDirect3DTexture9* owner = nullptr;
    ASSERT_EQ(target->GetContainer(&owner), D3D_OK);
    IDirect3DTexture9* other = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetTexture(0, owner);
    const auto quad = Quad(0, 0, 64, 64);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(TestVertex)),
              D3DERR_INVALIDCALL);
    device->SetTexture(0, other);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(TestVertex)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);
    const std::vector<uint32_t> px = Read(target);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);  // only the other texture's draw reached the target
    owner->Release();
    other->Release();
    target->Release();
}

TEST_F(D3DRules, EdgesAndTheTopLeftRule) {
    struct Case {
        const char* what;
        std::vector<TestVertex> quad;
        std::vector<std::string> expected;
    };
    auto raw = [](float l, float t, float r, float b) {
        return std::vector<TestVertex>{{l, t, 0, 1, 0xFFFFFFFF, 0, 0},
                                       {r, t, 0, 1, 0xFFFFFFFF, 1, 0},
                                       {r, b, 0, 1, 0xFFFFFFFF, 1, 1},
                                       {l, b, 0, 1, 0xFFFFFFFF, 0, 1}};
    };
    const std::vector<std::string> block = {"......", ".###..", ".###..", "......"};
    const Case cases[] = {
        {"x - 0.5 edges", Quad(1, 1, 3, 2), block},
        {"half-pixel start: edges on centres", Quad(1.5f, 1.5f, 3, 2), block},
        {"just past half a pixel",
         Quad(1.51f, 1.51f, 3, 2),
         {"......", "......", "..###.", "..###."}},
        {"quarter-pixel start", Quad(1.25f, 1.25f, 3, 2), block},
        {"edges through centres: left and top in", raw(1, 1, 4, 3), block},
        {"three-quarter start", Quad(1.75f, 1, 3, 2), {"......", "..###.", "..###.", "......"}},
        {"under a pixel wide, between centres",
         raw(2.1f, 1, 2.9f, 3),
         {"......", "......", "......", "......"}},
    };
    device->BeginScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DSurface9* s = Target(6, 4);
        Draw(c.quad);
        EXPECT_EQ(Coverage(Read(s), 6, 4, 0xFF000000), c.expected);
        s->Release();
    }
    device->EndScene();
}

TEST_F(D3DRules, HalfTransparentQuadBlendsItsDiagonalOnce) {
    device->BeginScene();
    IDirect3DSurface9* s = Target(16, 16);
    EngineStates();
    // Corners on pixel centres, so the diagonal runs through centres too.
    const std::vector<TestVertex> quad = {{2, 2, 0, 1, 0x80FFFFFF, 0, 0},
                                          {12, 2, 0, 1, 0x80FFFFFF, 1, 0},
                                          {12, 12, 0, 1, 0x80FFFFFF, 1, 1},
                                          {2, 12, 0, 1, 0x80FFFFFF, 0, 1}};
    Draw(quad);
    const auto px = Read(s);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 12 && y >= 2 && y < 12;
            // blend(255 over 0, a 128) = 128 for colour; alpha 128*128/255 + 255*127/255 = 191.
            EXPECT_EQ(px[y * 16 + x], inside ? 0xBF808080u : 0xFF000000u) << x << "," << y;
        }
    }
    s->Release();
    device->EndScene();
}

TEST_F(D3DRules, ViewportClipsAndIsResetByTheTarget) {
    device->BeginScene();
    IDirect3DSurface9* s = Target(20, 10);
    D3DVIEWPORT9 vp{3, 2, 5, 4, 0, 1};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    Draw(Quad(0, 0, 20, 10));
    const auto cover = Coverage(Read(s), 20, 10, 0xFF000000);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(cover[y][x] == '#', x >= 3 && x < 8 && y >= 2 && y < 6);
    }
    device->SetRenderTarget(0, s);
    D3DVIEWPORT9 now;
    device->GetViewport(&now);
    EXPECT_EQ(now.X, 0u);
    EXPECT_EQ(now.Width, 20u);
    EXPECT_EQ(now.Height, 10u);
    s->Release();
    device->EndScene();
}

TEST_F(D3DRules, WideQuadWrapsOverANarrowTexture) {
    std::vector<uint32_t> texels(1000);
    for (uint32_t i = 0; i < 1000; ++i)
        texels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    IDirect3DTexture9* tex = MakeTexture(1000, 1, texels);
    device->BeginScene();
    IDirect3DSurface9* s = Target(2048, 2);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Draw(Quad(0, 0, 2048, 2, 0xFFFFFFFF, 0, 0, 2.048f, 2));
    const auto px = Read(s);
    for (int x = 0; x < 2048; ++x)
        ASSERT_EQ(px[x], texels[x % 1000]) << x;
    device->SetTexture(0, nullptr);
    tex->Release();
    s->Release();
    device->EndScene();
}

// A filtered quad drawn mirrored, with its corners on pixel centres: the top-left pixel, which
// the fill rule includes, sits 1/1024 texel before the texture's last texel in both
// directions. That position rounds onto the last texel, whose neighbours lie outside the
// texture; the pixel shows that texel, and nothing past the texture is read (the sanitizer
// build checks).
TEST_F(D3DRules, FilteredPixelOnTheLastTexelReadsNothingOutside) {
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    IDirect3DTexture9* tex = MakeTexture(16, 16, texels);
    device->BeginScene();
    IDirect3DSurface9* s = Target(32, 32);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Texel positions (u * 16 - 0.5) from 15 - 1/1024 at pixel (2, 2) down to 1 at (30, 30).
    const auto high = static_cast<float>((15.5 - 1.0 / 1024) / 16);
    const auto low = static_cast<float>(1.5 / 16);
    Draw(Quad(2.5f, 2.5f, 28, 28, 0xFFFFFFFF, high, high, low, low));
    const auto px = Read(s);
    EXPECT_EQ(px[2 * 32 + 2], texels[15 * 16 + 15]);
    EXPECT_NE(px[29 * 32 + 29], 0xFF000000u);  // the quad is drawn to its far corner
    device->SetTexture(0, nullptr);
    tex->Release();
    s->Release();
    device->EndScene();
}

TEST_F(D3DRules, GlyphsCopyOneToOneUnderBilinearFiltering) {
    std::mt19937 rng(3);
    std::vector<uint32_t> glyphs(512 * 64);
    for (uint32_t& t : glyphs)
        t = (rng() & 0xFF000000u) | 0x00FFFFFFu;
    IDirect3DTexture9* tex = MakeTexture(512, 64, glyphs);
    device->BeginScene();
    IDirect3DSurface9* s = Target(64, 64, 0);
    EngineStates();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, tex);
    // Glyph cell (60, 30) of 30x30, drawn at (7, 9).
    Draw(Quad(7, 9, 30, 30, 0xFFFFFFFF, 60 / 512.0f, 30 / 64.0f, 90 / 512.0f, 60 / 64.0f));
    const auto px = Read(s);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(px[(9 + y) * 64 + 7 + x], glyphs[(30 + y) * 512 + 60 + x]) << x << "," << y;
    }
    device->SetTexture(0, nullptr);
    tex->Release();
    s->Release();
    device->EndScene();
}

TEST_F(D3DRules, EnginePatterns) {
    device->BeginScene();
    EngineStates();
    // Arithmetic: texel 128 x diffuse 128 = 64; 200 over 100 at alpha 128 = 150.
    IDirect3DSurface9* s = Target(4, 1, 0xFF646464);
    IDirect3DTexture9* grey = MakeTexture(1, 1, {0xFF808080});
    device->SetTexture(0, grey);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Draw(Quad(0, 0, 1, 1, 0xFF808080));
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Draw(Quad(1, 0, 1, 1, 0x80C8C8C8));
    // No texture reads as opaque white: the diffuse colour shows as it is.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Draw(Quad(2, 0, 1, 1, 0x7F102030));
    // An X8 texel whose unused byte is 0 still samples alpha 255 and passes alpha > 0.
    IDirect3DTexture9* x8 = MakeTexture(1, 1, {0x00405060}, D3DFMT_X8R8G8B8);
    device->SetTexture(0, x8);
    Draw(Quad(3, 0, 1, 1, 0xFFFFFFFF));
    const auto px = Read(s);
    EXPECT_EQ(px[0] & 0xFF, 64u);
    EXPECT_EQ(px[1] & 0xFF, 150u);
    EXPECT_EQ(px[2], 0x7F102030u);
    EXPECT_EQ(px[3], 0xFF405060u);
    device->SetTexture(0, nullptr);
    grey->Release();
    x8->Release();
    s->Release();

    // Mask tile (ALWAYS / REPLACE 1 where alpha > 0), then the new scene with the stencil off,
    // then the old scene with EQUAL 0: new scene inside the tile, old scene outside.
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    device->SetRenderTarget(0, bb);
    IDirect3DSurface9* autoDepth = nullptr;
    device->CreateDepthStencilSurface(1280, 720, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                      &autoDepth, nullptr);
    device->SetDepthStencilSurface(autoDepth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000,
                  1.0f, 0);
    std::vector<uint32_t> tileTexels(8 * 8, 0x00FFFFFF);
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x)
            tileTexels[y * 8 + x] = 0xFF0000FF;
    }
    IDirect3DTexture9* tile = MakeTexture(8, 8, tileTexels);
    device->SetTexture(0, tile);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
    Draw(Quad(0, 0, 80, 80));
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Draw(Quad(0, 0, 80, 80, 0xFFFF0000));  // new scene: red
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 0);
    Draw(Quad(0, 0, 80, 80, 0xFF00FF00));  // old scene: green
    const auto frame = ReadBackBuffer();
    EXPECT_EQ(frame[40 * 1280 + 40], 0xFFFF0000u);
    EXPECT_EQ(frame[20 * 1280 + 20], 0xFFFF0000u);
    EXPECT_EQ(frame[19 * 1280 + 19], 0xFF00FF00u);
    EXPECT_EQ(frame[60 * 1280 + 60], 0xFF00FF00u);
    tile->Release();
    autoDepth->Release();
    bb->Release();
    device->EndScene();
}

// Frames whose clears only touch what was drawn equal frames cleared whole.
TEST_F(D3DRules, DirtyRectangleClearsEqualFullClears) {
    std::vector<uint32_t> texels(64 * 64);
    std::mt19937 rng(5);
    for (uint32_t& t : texels)
        t = rng() | 0x01000000u;
    IDirect3DTexture9* atlas = MakeTexture(64, 64, texels);
    IDirect3DTexture9* targets[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    for (int i = 0; i < 2; ++i) {
        device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                              &targets[i], nullptr);
        targets[i]->GetSurfaceLevel(0, &surfaces[i]);
    }
    IDirect3DSurface9* zero = nullptr;
    device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &zero, nullptr);
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EngineStates();
    device->BeginScene();
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<uint32_t> shown[2];
        for (int i = 0; i < 2; ++i) {
            device->SetRenderTarget(0, surfaces[i]);
            device->SetDepthStencilSurface(nullptr);
            // Target 1 is cleared to another value first, so its clear is always whole; a copy
            // of the clear value into one pixel then hides what it holds from the sampling
            // shortcut too.
            if (i == 1)
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678, 1.0f, 0);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            if (i == 1) {
                RECT corner{0, 0, 1, 1};
                ASSERT_EQ(device->StretchRect(zero, &corner, surfaces[1], &corner, D3DTEXF_NONE),
                          D3D_OK);
            }
            device->SetTexture(0, atlas);
            Draw(Quad(20.0f + frame * 23.5f, 30.0f + frame * 11.0f, 64, 64));
            Draw(Quad(150.0f - frame * 17.0f, 100.25f, 50, 40));
            if (frame % 2 == 1)  // up to the far edges, as a character's feet
                Draw(Quad(200.0f + frame * 3.0f, 190.0f + frame * 4.0f, 64, 64));
            device->SetRenderTarget(0, bb);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            // Sampling a render target under the alpha test: the draw is clipped to what was drawn.
            device->SetTexture(0, targets[i]);
            Draw(Quad(10.5f, 10, 300, 300, 0xFFFFFFFF, 0, 0, 1.1f, 1.1f));
            // Scaled down inside the texture, and mirrored, as a character on the screen.
            Draw(Quad(0.25f, 3.5f, 160.5f, 150, 0xFFFFFFFF, 0, 0, 1, 1));
            Draw(Quad(140, 60.75f, 170, 177.25f, 0xFFFFFFFF, 1, 0.02f, 0, 0.97f));
            shown[i] = ReadBackBuffer();
        }
        EXPECT_TRUE(Read(surfaces[0]) == Read(surfaces[1]));
        EXPECT_TRUE(shown[0] == shown[1]);
    }
    device->EndScene();
    device->SetTexture(0, nullptr);
    zero->Release();
    bb->Release();
    for (int i = 0; i < 2; ++i) {
        surfaces[i]->Release();
        targets[i]->Release();
    }
    atlas->Release();
}

// Depth-stencil surfaces that keep a clear value and one written value as a bit a pixel give
// the bytes of surfaces that hold every value: across frames, value changes, partial clears,
// stencil writes that force the values out, stencil tests that read them, and read-backs.
TEST_F(D3DRules, DepthCoverGivesTheBytesOfWrittenValues) {
    std::vector<uint32_t> texels(64 * 64);
    std::mt19937 rng(9);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = ((i / 8 + i / 512) % 3 == 0 ? 0u : rng() | 0x01000000u);
    IDirect3DTexture9* atlas = MakeTexture(64, 64, texels);
    EngineStates();
    std::vector<uint32_t> results[2];
    for (const bool cover : {true, false}) {
        D3DSetDepthCover(cover);
        IDirect3DTexture9* rt = nullptr;
        device->CreateTexture(200, 150, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                              &rt, nullptr);
        IDirect3DSurface9* target = nullptr;
        rt->GetSurfaceLevel(0, &target);
        IDirect3DSurface9* depth = nullptr;
        device->CreateDepthStencilSurface(200, 150, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &depth, nullptr);
        std::vector<uint32_t>& out = results[cover ? 0 : 1];
        device->BeginScene();
        for (int frame = 0; frame < 6; ++frame) {
            device->SetRenderTarget(0, target);
            device->SetDepthStencilSurface(depth);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0,
                          frame == 3 ? 0.25f : 1.0f, static_cast<DWORD>(frame % 2));
            device->SetTexture(0, atlas);
            for (int q = 0; q < 3; ++q) {
                Draw(Quad(10.0f + q * 40.5f + frame * 3, 5.0f + q * 30, 90, 70, 0xFFFFFFFF, 0, 0,
                          1.3f, 1.1f));
            }
            if (frame == 1) {
                const D3DRECT part{30, 20, 120, 90};
                device->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
            }
            if (frame >= 2) {  // a stencil writer: the same value as the clear's or another
                device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
                device->SetRenderState(D3DRS_STENCILREF, 1);
                Draw(Quad(60, 40, 70, 60, 0xFFFFFFFF, 0.2f, 0.1f, 0.9f, 0.8f));
                device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            }
            if (frame == 4) {  // a stencil test reads the values
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
                device->SetRenderState(D3DRS_STENCILREF, 0);
                device->SetTexture(0, nullptr);
                Draw(Quad(0, 0, 200, 150, 0x80FF0000));
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            }
            const std::vector<uint32_t> colour = Read(target);
            out.insert(out.end(), colour.begin(), colour.end());
            if (frame == 2 || frame == 5) {
                std::vector<uint32_t> values;
                ASSERT_TRUE(D3DTestReadDepthStencil(depth, values));
                out.insert(out.end(), values.begin(), values.end());
            }
        }
        device->EndScene();
        device->SetTexture(0, nullptr);
        IDirect3DSurface9* bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        device->SetRenderTarget(0, bb);
        bb->Release();
        depth->Release();
        target->Release();
        rt->Release();
    }
    D3DSetDepthCover(true);
    atlas->Release();
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_TRUE(results[0] == results[1]);
}

// A clear of depth or stencil alone keeps the other part of every pixel and sets its own part
// everywhere in its area, however much of the surface is known to hold the value already.
TEST_F(D3DRules, DepthOrStencilClearsSetOnlyTheirPart) {
    struct Step {
        DWORD flags;
        float z;
        DWORD stencil;
        bool part;  // a rectangle, not the whole surface
    };
    const Step steps[] = {
        {D3DCLEAR_ZBUFFER, 1.0f, 0, false}, {D3DCLEAR_ZBUFFER, 1.0f, 0, false},
        {D3DCLEAR_STENCIL, 1.0f, 3, false}, {D3DCLEAR_ZBUFFER, 0.5f, 0, true},
        {D3DCLEAR_ZBUFFER, 1.0f, 0, false}, {D3DCLEAR_STENCIL, 1.0f, 0, true},
        {D3DCLEAR_STENCIL, 1.0f, 0, false}, {D3DCLEAR_ZBUFFER, 0.25f, 0, false},
    };
    std::vector<uint32_t> texels(32 * 32, 0xFF808080u);
    IDirect3DTexture9* atlas = MakeTexture(32, 32, texels);
    IDirect3DSurface9* target = Target(120, 90);
    IDirect3DSurface9* depth = nullptr;
    device->CreateDepthStencilSurface(120, 90, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                      nullptr);
    device->SetDepthStencilSurface(depth);
    EngineStates();
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetTexture(0, atlas);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    const D3DRECT rect{25, 10, 70, 55};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        // Depth and stencil written where the next clear must undo them, and where it must not.
        device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(i + 1));
        Draw(Quad(10.0f + i * 9, 5.0f + i * 6, 40, 30, 0xFFFFFFFF, 0, 0, 1, 1, 0.1f * i));
        std::vector<uint32_t> before;
        ASSERT_TRUE(D3DTestReadDepthStencil(depth, before));
        device->Clear(step.part ? 1 : 0, step.part ? &rect : nullptr, step.flags, 0, step.z,
                      step.stencil);
        std::vector<uint32_t> after;
        ASSERT_TRUE(D3DTestReadDepthStencil(depth, after));
        const uint32_t keep = step.flags == D3DCLEAR_ZBUFFER ? 0xFF000000u : 0x00FFFFFFu;
        const uint32_t set = step.flags == D3DCLEAR_ZBUFFER
                                 ? static_cast<uint32_t>(std::lround(step.z * 16777215.0))
                                 : step.stencil << 24;
        int wrong = 0;
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 120; ++x) {
                const size_t at = static_cast<size_t>(y) * 120 + x;
                const bool inside =
                    !step.part || (x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2);
                const uint32_t expected = inside ? (before[at] & keep) | set : before[at];
                wrong += after[at] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    device->EndScene();
    device->SetTexture(0, nullptr);
    depth->Release();
    target->Release();
    atlas->Release();
}

TEST_F(D3DRules, LocksPitchAndZeroFill) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(301, 7, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(lr.Pitch, 301 * 4);
    const auto* bytes = static_cast<const uint8_t*>(lr.pBits);
    EXPECT_TRUE(std::all_of(bytes, bytes + 301 * 4 * 7, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    tex->UnlockRect(0);
    RECT r{10, 2, 20, 5};
    ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xAABBCCDD;
    tex->UnlockRect(0);
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[2 * 301 + 10], 0xAABBCCDDu);
    tex->UnlockRect(0);
    RECT outside{300, 0, 302, 1};
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0x2000),
              D3DERR_INVALIDCALL);  // DISCARD is not offered
    tex->Release();

    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    IDirect3DSurface9* rts = nullptr;
    rt->GetSurfaceLevel(0, &rts);
    EXPECT_TRUE(Read(rts) ==
                std::vector<uint32_t>(64, 0));  // zero-filled, read back through a copy
    IDirect3DSurface9* depth = nullptr;
    device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    std::vector<uint32_t> ds;
    ASSERT_TRUE(D3DTestReadDepthStencil(depth, ds));
    EXPECT_TRUE(std::all_of(ds.begin(), ds.end(), [](uint32_t v) { return v == 0; }));
    depth->Release();
    rts->Release();
    rt->Release();
}

// The movie path: frames arrive in a 'YUY2' surface that holds X8R8G8B8 pixels, are stretched
// into an X8 render target, and drawn full screen under the alpha test.
TEST_F(D3DRules, MovieFrameShowsEverywhereAndStreamsWithoutTearing) {
    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_YUY2, D3DPOOL_DEFAULT, &frame,
                                                  nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc;
    frame->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_YUY2);
    IDirect3DTexture9* movie = nullptr;
    ASSERT_EQ(device->CreateTexture(1024, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &movie, nullptr),
              D3D_OK);
    IDirect3DSurface9* movieSurface = nullptr;
    movie->GetSurfaceLevel(0, &movieSurface);
    auto fill = [&](uint32_t colour) {
        D3DLOCKED_RECT lr;
        if (frame->LockRect(&lr, nullptr, 0) != D3D_OK)
            return false;
        for (int y = 0; y < 480; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
            std::fill(row, row + 640, colour);  // the unused byte stays 0, as the decoder leaves it
        }
        frame->UnlockRect();
        return true;
    };
    ASSERT_TRUE(fill(0x00336699));
    ASSERT_EQ(device->StretchRect(frame, nullptr, movieSurface, nullptr, D3DTEXF_NONE), D3D_OK);
    EngineStates();
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000,
                  1.0f, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetTexture(0, movie);
    Draw(Quad(0, 0, 1280, 720, 0xFFFFFFFF, 0, 0, 640 / 1024.0f, 480 / 512.0f));
    device->EndScene();
    const auto shown = ReadBackBuffer();
    EXPECT_TRUE(
        std::all_of(shown.begin(), shown.end(), [](uint32_t p) { return p == 0xFF336699u; }));

    // A streaming thread delivers frames while the main thread draws and presents.
    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        for (uint32_t n = 1; !stop; ++n) {
            const uint32_t colour = (n * 0x01030507u) & 0x00FFFFFFu;
            if (fill(colour))
                device->StretchRect(frame, nullptr, movieSurface, nullptr, D3DTEXF_POINT);
        }
    });
    for (int f = 0; f < 30; ++f) {
        device->BeginScene();
        Draw(Quad(0, 0, 1280, 720, 0xFFFFFFFF, 0, 0, 640 / 1024.0f, 480 / 512.0f));
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const auto px = ReadBackBuffer();
        EXPECT_TRUE(std::all_of(px.begin(), px.end(), [&](uint32_t p) { return p == px[0]; }))
            << "frame " << f;
    }
    stop = true;
    streaming.join();
    device->SetTexture(0, nullptr);
    movieSurface->Release();
    movie->Release();
    frame->Release();
}

// An untextured colour at full or no alpha is written as a fill; it must give what blending
// the colour pixel by pixel gives, on both target formats, with and without the alpha test,
// and write the depth of each covered pixel only, keeping its stencil.
TEST_F(D3DRules, ConstantColoursMatchPerPixelBlending) {
    device->BeginScene();
    EngineStates();  // the diffuse alpha reaches the fragment
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 2, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                &depth, nullptr),
              D3D_OK);
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        for (const BOOL blend : {FALSE, TRUE}) {
            for (const BOOL alphaTest : {FALSE, TRUE}) {
                for (const uint32_t alpha : {0u, 255u, 128u}) {
                    SCOPED_TRACE(testing::Message() << format << " blend " << blend << " test "
                                                    << alphaTest << " alpha " << alpha);
                    IDirect3DSurface9* s = Target(8, 2, 0x80402010, format);
                    device->SetDepthStencilSurface(depth);
                    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 5);
                    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
                    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
                    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
                    device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
                    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                    device->SetRenderState(D3DRS_ALPHAREF, 0);
                    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
                    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                    device->SetTexture(0, nullptr);
                    const std::vector<uint32_t> before = Read(s);
                    const uint32_t colour = (alpha << 24) | 0x00C86432u;
                    Draw(Quad(1, 0, 6, 2, colour));
                    const std::vector<uint32_t> got = Read(s);
                    std::vector<uint32_t> ds;
                    ASSERT_TRUE(D3DTestReadDepthStencil(depth, ds));
                    const bool drawn = !(alphaTest && alpha == 0);
                    for (int i = 0; i < 16; ++i) {
                        const bool inside = drawn && i % 8 >= 1 && i % 8 < 7;
                        uint32_t want = before[i];
                        if (inside) {
                            want = 0;
                            for (int shift = 0; shift < 32; shift += 8) {
                                const uint32_t c = (colour >> shift) & 0xFF;
                                const uint32_t d = (before[i] >> shift) & 0xFF;
                                const uint32_t v =
                                    blend ? (c * alpha + d * (255 - alpha) + 127) / 255 : c;
                                want |= v << shift;
                            }
                            if (format == D3DFMT_X8R8G8B8)
                                want |= 0xFF000000u;
                        }
                        EXPECT_EQ(got[i], want) << "pixel " << i;
                        EXPECT_EQ(ds[i], inside ? 0x05000000u : 0x05FFFFFFu) << "pixel " << i;
                    }
                    device->SetDepthStencilSurface(nullptr);
                    s->Release();
                }
            }
        }
    }
    depth->Release();
    device->EndScene();
}

// Two halves that share an edge but overlap (not a rectangle) still blend the overlap twice.
TEST_F(D3DRules, OverlappingHalvesBlendTheirOverlapTwice) {
    device->BeginScene();
    EngineStates();
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    IDirect3DSurface9* s = Target(4, 4);
    device->SetTexture(0, nullptr);
    const D3DCOLOR c = 0x80FFFFFF;
    const std::vector<TestVertex> list = {
        {-0.5f, -0.5f, 0, 1, c, 0, 0}, {3.5f, -0.5f, 0, 1, c, 0, 0}, {3.5f, 3.5f, 0, 1, c, 0, 0},
        {-0.5f, -0.5f, 0, 1, c, 0, 0}, {3.5f, -0.5f, 0, 1, c, 0, 0}, {-0.5f, 3.5f, 0, 1, c, 0, 0}};
    Draw(list, D3DPT_TRIANGLELIST);
    const auto px = Read(s);
    EXPECT_EQ(px[0 * 4 + 1] & 0xFF, 192u);  // in both
    EXPECT_EQ(px[2 * 4 + 0] & 0xFF, 128u);  // in the second only
    EXPECT_EQ(px[2 * 4 + 3] & 0xFF, 128u);  // in the first only
    s->Release();
    device->EndScene();
}
}  // namespace
}  // namespace plat
