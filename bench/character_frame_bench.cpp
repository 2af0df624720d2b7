// One play frame with two animated characters: RQ2DLayerControl::UpdateAndDraw over a full-screen
// background with chr_a and chr_b rendering into their 2048 x 2048 targets, then the flush that
// makes the back buffer final, with 8 worker threads and with 1. The characters come from the
// demo build's cg/psbpack.dat (build the `demo` target first).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/program.h"
#include "platform/d3d/d3d_control.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

class Scene {
public:
    Scene() {
        plat::WinSetHeadless(true);
        plat::SetProgramFolder(std::string(VELMORA_DEMO_GAME) + "/");
        g_GraSystem.CreateDevice(nullptr, 1280, 720);
        g_SysMain.OpenArchive();
        g_SysSave.ResetCurrent();
        g_SysDrawEffect.ResetPositions();
        g_SysDrawEffect.CreateRenderTargets();
        LayerRecord ground{};
        ground.layer = LAYER_BACKGROUND;
        ground.group = GROUP_SCENE;
        ground.visible = 1;
        ground.alpha = 1.0f;
        ground.color = {64.0f, 80.0f, 96.0f, 255.0f};
        ground.width = 1280;
        ground.height = 720;
        g_2DLayerControl.SetLayer(ground);
        g_SysDrawEffect.SetAnimatedCharacter("chr_a.psb", 0, false, true);
        g_SysDrawEffect.SetAnimatedCharacter("chr_b.psb", 3, false, true);
        ok = g_2DLayerControl.GetLayer(639)->emotePlayer != nullptr &&
             g_2DLayerControl.GetLayer(651)->emotePlayer != nullptr;
        g_GraSystem.SetFrameTicks(1.0f);
    }
    bool ok = false;
};

void Frame() {
    g_GraSystem.BeginFrame();
    g_2DLayerControl.UpdateAndDraw();
    g_GraSystem.EndFrame();
}

void BM_CharacterFrame(benchmark::State& state) {
    static Scene scene;
    if (!scene.ok) {
        state.SkipWithError("no chr_a/chr_b: build the demo target");
        return;
    }
    plat::D3DSetWorkerThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Frame();
    }
}
BENCHMARK(BM_CharacterFrame)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
