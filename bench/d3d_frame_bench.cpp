// One play-screen frame with the graphics device's fixed states, timed from BeginScene to
// Present in steady state: two 2048x2048 character targets drawn from an atlas, the back
// buffer's depth-stencil clear, the black base, a 1:1 background, the two character layers,
// the message window, 120 glyphs with shadows and 13 buttons. The counters give the median
// with 8 threads (goal: at most 4 ms), the single-thread median and the speed-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d_control.h"
#include "platform/win/win_control.h"

namespace plat {
namespace {

// Builds a device with its textures and two off-screen targets, then draws an identical frame
// again and again to time it. Scene keeps the Direct3D objects: Init creates them and sets the
// fixed states once, Frame depends on those states and restores the one it changes, and Release
// drops the references at the end. Quad turns each rectangle into four V vertices, whose member
// order must match the FVF chosen in Init. BM_PlayFrame draws a warm-up frame, runs the timed
// loop, and then has MedianFrameMs repeat the frame with 8 threads and with 1 for the counters.
struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
};

// There is no destructor: Init must run before the first Frame, and Release once after the last.
struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* atlas = nullptr;
    IDirect3DTexture9* background = nullptr;
    IDirect3DTexture9* glyphs = nullptr;
    IDirect3DTexture9* frame = nullptr;
    IDirect3DTexture9* targets[2] = {};
    IDirect3DSurface9* targetSurfaces[2] = {};
    IDirect3DSurface9* targetDepth[2] = {};
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;

    // The generator is seeded per texture, so equal arguments give equal pixels in every run. The
    // caller owns the returned reference.
    IDirect3DTexture9* Texture(UINT w, UINT h, uint32_t seed, bool mixedAlpha) {
        IDirect3DTexture9* tex = nullptr;
        device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        std::mt19937 rng(seed);
        auto* px = static_cast<uint32_t*>(lr.pBits);
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < w; ++x) {
                uint32_t a = 255;
                if (mixedAlpha) {
                    // Blocks of 64x64 texels cycle diagonally through three kinds: x = 0 is
                    // transparent, x = 64 opaque and x = 128 random on the top row. Drawing
                    // therefore meets texels the alpha test drops, texels that cover fully and
                    // texels that blend.
                    const uint32_t band = (x / 64 + y / 64) % 3;
                    a = band == 0 ? 0 : band == 1 ? 255 : (rng() & 0xFF);
                }
                // Rows are taken as w texels apart, so the pitch must equal w * 4 bytes.
                px[y * w + x] = (a << 24) | (rng() & 0xFFFFFF);
            }
        }
        tex->UnlockRect(0);
        return tex;
    }

    void Init() {
        WinSetHeadless(true);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 1280;
        p.BackBufferHeight = 720;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        // The device creates this depth-stencil surface itself, at back buffer size; it is fetched
        // below as autoDepth.
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                          &device);
        atlas = Texture(1024, 1024, 1, true);
        background = Texture(2048, 2048, 2, false);
        glyphs = Texture(512, 512, 3, true);
        frame = Texture(1280, 220, 4, true);
        for (int i = 0; i < 2; ++i) {
            // Render targets must live in the default pool. Each gets a depth-stencil surface of
            // its own, because the automatic one is only 1280x720 and a depth surface may not be
            // smaller than its colour target.
            device->CreateTexture(2048, 2048, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &targets[i], nullptr);
            targets[i]->GetSurfaceLevel(0, &targetSurfaces[i]);
            device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                              TRUE, &targetDepth[i], nullptr);
        }
        // Both getters add a reference, which Release gives back. Frame needs the two surfaces to
        // return from the character targets to the back buffer.
        device->GetRenderTarget(0, &backBuffer);
        device->GetDepthStencilSurface(&autoDepth);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // GREATER with a reference of 0 drops pixels whose final alpha is 0, so they write neither
        // colour nor depth. All quads lie at z = 0 and still cover one another in drawing order,
        // since the default depth comparison accepts equal values.
        const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
            {D3DRS_ALPHATESTENABLE, TRUE},
            {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
            {D3DRS_ALPHAREF, 0},
            {D3DRS_SHADEMODE, D3DSHADE_FLAT},
            {D3DRS_LIGHTING, FALSE},
            {D3DRS_AMBIENT, 0xFFFFFFFF},
            {D3DRS_DITHERENABLE, FALSE},
            {D3DRS_SPECULARENABLE, FALSE},
            {D3DRS_FILLMODE, D3DFILL_SOLID},
            {D3DRS_ZENABLE, D3DZB_TRUE},
            {D3DRS_ZWRITEENABLE, TRUE},
            {D3DRS_STENCILENABLE, TRUE},
            {D3DRS_CULLMODE, D3DCULL_NONE},
            {D3DRS_ALPHABLENDENABLE, TRUE},
            {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
            {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
        for (const auto& [state, value] : states)
            device->SetRenderState(state, value);
        // Texture times vertex colour: white leaves a texel as it is, while 0xFF000000 blackens it
        // but keeps its alpha, which is how the glyph shadows are made.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }

    // Position and size are in pixels, texture coordinates in 0..1. The angle is in radians around
    // (x + w / 2, y + h / 2) and turns clockwise on screen, as y grows downwards.
    void Quad(float x, float y, float w, float h, D3DCOLOR c, float u0, float v0, float u1,
              float v1, float angle = 0) {
        // The half-pixel shift lines texel centres up with Direct3D 9 pixel centres, so an
        // unscaled quad at whole coordinates is an exact 1:1 copy.
        V q[4] = {{x - 0.5f, y - 0.5f, 0, 1, c, u0, v0},
                  {x + w - 0.5f, y - 0.5f, 0, 1, c, u1, v0},
                  {x + w - 0.5f, y + h - 0.5f, 0, 1, c, u1, v1},
                  {x - 0.5f, y + h - 0.5f, 0, 1, c, u0, v1}};
        if (angle != 0) {
            const float cx = x + w / 2;
            const float cy = y + h / 2;
            for (V& v : q) {
                const float dx = v.x - cx;
                const float dy = v.y - cy;
                v.x = cx + dx * std::cos(angle) - dy * std::sin(angle);
                v.y = cy + dx * std::sin(angle) + dy * std::cos(angle);
            }
        }
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(V));
    }

    void Frame() {
        device->BeginScene();
        // Both targets are finished before the back buffer pass samples them. SetRenderTarget also
        // resets the viewport to the whole surface, so Clear and the quads reach all 2048x2048
        // pixels.
        for (int i = 0; i < 2; ++i) {
            device->SetRenderTarget(0, targetSurfaces[i]);
            device->SetDepthStencilSurface(targetDepth[i]);
            // Colour 0 is transparent black: whatever the parts leave uncovered fails the alpha
            // test when the target is later drawn as a layer.
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0,
                          1.0f, 0);
            device->SetTexture(0, atlas);
            // About 700x1500 pixels of parts: 40 quads of 175x150, every fifth one turned.
            for (int part = 0; part < 40; ++part) {
                // Four columns by ten rows: part 5 lands at (775, 350), and part 39 at (1125,
                // 1550).
                const float px = 600.0f + static_cast<float>((part % 4) * 175);
                const float py = 200.0f + static_cast<float>((part / 4) * 150);
                const float u = static_cast<float>(part % 5) * 0.18f;
                const float v = static_cast<float>(part % 6) * 0.15f;
                // The fractional position and the scale, 0.19 * 1024 = 194.56 texels over 175
                // pixels, keep these quads off the 1:1 case, so linear filtering has to mix
                // texels.
                Quad(px + 0.3f, py + 0.6f, 175, 150, 0xFFFFFFFF, u, v, u + 0.19f, v + 0.16f,
                     part % 5 == 0 ? 0.2f : 0.0f);
            }
        }
        device->SetRenderTarget(0, backBuffer);
        device->SetDepthStencilSurface(autoDepth);
        // Without D3DCLEAR_TARGET the colour argument has no effect; the full-screen quads that
        // follow cover the old pixels.
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        // Off for the back buffer pass only; it is switched on again before EndScene so that the
        // next frame's character pass starts from the states Init set.
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        device->SetTexture(0, nullptr);
        Quad(0, 0, 1280, 720, 0xFF000000, 0, 0, 0, 0);
        device->SetTexture(0, background);
        // Only the top left 1280x720 texels of the 2048x2048 texture are used, so one texel meets
        // one pixel.
        Quad(0, 0, 1280, 720, 0xFFFFFFFF, 0, 0, 1280 / 2048.0f, 720 / 2048.0f);
        for (int i = 0; i < 2; ++i) {
            device->SetTexture(0, targets[i]);
            // Drawn unscaled and clipped by the screen. The parts at x 600 to 1300 in the target
            // land at -100 to 600 for the first character and 500 to 1200 for the second, so the
            // two overlap.
            Quad(i == 0 ? -700.0f : -100.0f, -200.0f, 2048, 2048, 0xFFFFFFFF, 0, 0, 1, 1);
        }
        device->SetTexture(0, frame);
        Quad(0, 500, 1280, 220, 0xFFFFFFFF, 0, 0, 1, 1);
        device->SetTexture(0, glyphs);
        // Three rows of 40. Glyph 45 sits at (250, 580) and takes the cell at texel (330, 180);
        // the furthest cell edge is 16 * 30 + 30 = 510, inside the 512 texels.
        for (int g = 0; g < 120; ++g) {
            const float gx = 100.0f + static_cast<float>((g % 40) * 30);
            const float gy = 540.0f + static_cast<float>((g / 40) * 40);
            const float u = static_cast<float>((g % 17) * 30) / 512.0f;
            const float v = static_cast<float>((g % 13) * 30) / 512.0f;
            // The shadow goes first, so the white glyph covers it where they overlap.
            Quad(gx + 2, gy + 2, 30, 30, 0xFF000000, u, v, u + 30 / 512.0f, v + 30 / 512.0f);
            Quad(gx, gy, 30, 30, 0xFFFFFFFF, u, v, u + 30 / 512.0f, v + 30 / 512.0f);
        }
        device->SetTexture(0, atlas);
        // The last button spans x 1180 to 1260, still on the screen.
        for (int b = 0; b < 13; ++b)
            Quad(40.0f + static_cast<float>(b * 95), 680, 80, 30, 0xFFFFFFFF, 0, 0, 80 / 1024.0f,
                 30 / 1024.0f);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Unbinding first makes the device drop its own texture reference. The device and then the
    // Direct3D object go last, after everything created from them.
    void Release() {
        device->SetTexture(0, nullptr);
        for (int i = 0; i < 2; ++i) {
            targetDepth[i]->Release();
            targetSurfaces[i]->Release();
            targets[i]->Release();
        }
        backBuffer->Release();
        autoDepth->Release();
        atlas->Release();
        background->Release();
        glyphs->Release();
        frame->Release();
        device->Release();
        d3d->Release();
    }
};

// Leaves the worker count set to threads. frames must be at least 1; an odd count gives the true
// middle, such as index 15 of 31, and an even one the upper of the two middle times.
double MedianFrameMs(Scene& scene, int threads, int frames) {
    D3DSetWorkerThreads(threads);
    scene.Frame();  // steady state: targets and caches warm
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.Frame();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_PlayFrame(benchmark::State& state) {
    Scene scene;
    scene.Init();
    // Worker setup and the first frame stay outside the timed loop.
    D3DSetWorkerThreads(8);
    scene.Frame();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.Frame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double eight = MedianFrameMs(scene, 8, 31);
    const double one = MedianFrameMs(scene, 1, 11);
    state.counters["median_8t_ms"] = eight;
    state.counters["median_1t_ms"] = one;
    // Single-thread time over 8-thread time: 12 ms against 3 ms gives 4.
    state.counters["speedup"] = eight > 0 ? one / eight : 0;
    D3DSetWorkerThreads(0);
    scene.Release();
}

}  // namespace
}  // namespace plat

// The count is fixed at 30, so the library does not repeat the function to find one; the time is
// the one set by hand around Frame.
BENCHMARK(plat::BM_PlayFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
