// The layer table under a play-screen load: 300 layers in use, 100 of them animating, on the
// headless software device. BM_LayerUpdate times the update over 9,900 records; BM_LayerDraw
// times the draw pass and the flush that makes the back buffer's pixels final.
#include <benchmark/benchmark.h>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/win/win_control.h"

namespace {

// Animations long enough never to end while the benchmark runs.
constexpr uint32_t kForever = 100000000;

// Builds a visible, opaque, unscaled record: source and drawn size are equal, and fields not set
// here keep their LayerRecord defaults. Nothing reaches the layer table until Commit. A null
// texture is allowed, as for the black base.
LayerRecord Layer(int32_t n, int32_t group, float x, float y, uint32_t w, uint32_t h,
                  plat::IDirect3DTexture9* texture) {
    LayerRecord r;
    r.layer = n;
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
    r.texture = texture;
    return r;
}

// A zero alpha byte in argb selects the glyph pattern instead of a solid fill: on row 0 the texels
// x = 0, 5, 10 and so on are white and the rest transparent, one in five. If creation fails the
// result is null; if the lock fails the texture comes back unfilled.
plat::IDirect3DTexture9* Picture(plat::IDirect3DDevice9* device, uint32_t w, uint32_t h,
                                 uint32_t argb) {
    plat::IDirect3DTexture9* t = g_TextureControl.CreateTexture(device, w, h, nullptr);
    plat::D3DLOCKED_RECT locked;
    if (t != nullptr && t->LockRect(0, &locked, nullptr, 0) == plat::D3D_OK) {
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are stepped by Pitch in bytes, since it may be larger than w * 4.
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (uint32_t x = 0; x < w; ++x) {
                // Glyph-like coverage for the text texture, opaque elsewhere.
                row[x] = (argb >> 24) == 0 ? (((x * 7 + y * 3) % 5 == 0) ? 0xFFFFFFFFu : 0u) : argb;
            }
        }
        t->UnlockRect(0);
    }
    return t;
}

// Fills the global layer table rather than holding anything itself: 1 black base, 1 background, 4
// characters, 1 message window and 293 glyphs make the 300 layers.
class Scene {
public:
    Scene() {
        plat::WinSetHeadless(true);
        g_GraSystem.CreateDevice(nullptr, 1280, 720);
        plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
        LayerRecord base = Layer(LAYER_BLACK_BASE, GROUP_BLACK_BASE, 0, 0, 1280, 720, nullptr);
        base.color = {0.0f, 0.0f, 0.0f, 255.0f};
        Commit(base);
        Commit(Layer(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 1280, 720,
                     Picture(device, 1280, 720, 0xFF406080)));
        for (int i = 0; i < 4; ++i) {
            // Characters take every fourth layer number and stand at x = 100, 350, 600 and 850,
            // each 400 wide, so neighbours overlap by 150 pixels and their partly transparent
            // pixels blend.
            LayerRecord r = Layer(LAYER_CHARACTER + 4 * i, GROUP_SCENE, 100.0f + 250.0f * i, 0, 400,
                                  720, Picture(device, 400, 720, 0xC0A08060));
            Commit(r);
        }
        Commit(Layer(LAYER_MESSAGE_WINDOW, GROUP_MESSAGE_WINDOW, 40, 480, 1200, 220,
                     Picture(device, 1200, 220, 0xA0202020)));
        // One texture serves all the glyph layers; only the source position differs.
        plat::IDirect3DTexture9* glyphs = Picture(device, 512, 512, 0);
        int animated = 0;
        for (int i = 0; i < 293; ++i) {
            // 39 glyphs to a row: i = 40 is drawn at (90, 530).
            LayerRecord g = Layer(LAYER_TEXT_BASE + i, GROUP_MESSAGE_TEXT, 60.0f + 30.0f * (i % 39),
                                  500.0f + 30.0f * (i / 39), 30, 30, glyphs);
            // Cells of 30 texels, 17 to a row: i = 40 reads from (180, 60), and no cell passes
            // texel 510.
            g.srcX = 30 * (i % 17);
            g.srcY = 30 * (i / 17 % 17);
            // The first 40 glyphs move, the next 40 fade in and the next 20 grow, 100 in all; the
            // other 193 keep no animation flags.
            if (animated < 40) {
                g.animFlags = LANIM_MOVE;
                g.targetX = g.x + 100000.0f;
                g.targetY = g.y;
            } else if (animated < 80) {
                g.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
                g.alpha = 0.0f;
                g.targetAlpha = 1.0f;
            } else if (animated < 100) {
                g.animFlags = LANIM_SCALE | LANIM_SCALE_UP;
                g.zoom = 1.0f;
                g.zoomTarget = 3.0f;
            }
            g.duration = kForever;
            ++animated;
            Commit(g);
        }
    }

    static void Commit(LayerRecord r) { g_2DLayerControl.SetLayer(r); }
};

// Built on the first call and shared by both benchmarks, so the device and layers are set up once
// and one benchmark sees the layer state the other left.
Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_LayerUpdate(benchmark::State& state) {
    GetScene();
    for (auto _ : state) {
        g_GraSystem.SetFrameTicks(1.0f);
        g_2DLayerControl.UpdateLayers();
        // Using the list's size keeps the result of the update observable to the compiler.
        benchmark::DoNotOptimize(g_2DLayerControl.GetDrawList().size());
    }
    state.counters["drawn"] = static_cast<double>(g_2DLayerControl.GetDrawList().size());
}
BENCHMARK(BM_LayerUpdate)->Unit(benchmark::kMicrosecond);

// Updates once before the loop, so the timed passes draw from one unchanged draw list and no
// update time is counted.
void BM_LayerDraw(benchmark::State& state) {
    GetScene();
    g_GraSystem.SetFrameTicks(1.0f);
    g_2DLayerControl.UpdateLayers();
    for (auto _ : state) {
        g_GraSystem.BeginFrame();
        g_2DLayerControl.DrawLayers();
        g_GraSystem.EndFrame();  // the headless present flushes the queued drawing
    }
}
BENCHMARK(BM_LayerDraw)->Unit(benchmark::kMillisecond);

}  // namespace
