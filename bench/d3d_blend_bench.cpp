// One full-screen 1:1 layer blended over the back buffer on one thread, timed in the same run
// as a memcpy of the same 3,686,400 bytes; the counters give both times and their ratio
// (goal: at most 2.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d_control.h"
#include "platform/win/win_control.h"

namespace plat {
namespace {

// Draws a 1280x720 texture over the back buffer as a two-triangle fan and times BeginScene through
// Present, then times a plain memory copy of equal size right after it. Each loop pass adds both
// durations to running totals, and only the blend time is handed to the benchmark as its iteration
// time. The totals become mean microseconds and a ratio once the loop ends. V is the vertex read
// through the FVF set on the device, so its members must stay in the order position, diffuse
// colour, texture coordinates.
struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
};

void BM_BlendLayer(benchmark::State& state) {
    WinSetHeadless(true);
    // One worker keeps the comparison fair, as the memcpy also runs on a single thread.
    D3DSetWorkerThreads(1);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    IDirect3DTexture9* tex = nullptr;
    device->CreateTexture(1280, 720, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    auto* texels = static_cast<uint32_t*>(lr.pBits);
    // Alpha runs from 1 to 254 and starts again (i = 253 gives 254, i = 254 gives 1), so no texel
    // is fully transparent or opaque and each needs a real blend. The shifted product fills only
    // the low 24 bits and leaves alpha alone. Texels are indexed as one run, which needs a pitch
    // of 1280 * 4 bytes.
    for (uint32_t i = 0; i < 1280 * 720; ++i)
        texels[i] = ((1 + i % 254) << 24) | (i * 2654435761u >> 8);
    tex->UnlockRect(0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, tex);
    // Direct3D 9 puts pixel centres at whole coordinates. Starting at -0.5 places pixel 0 at u =
    // 0.5 / 1280, the centre of texel 0, so linear filtering returns single texels unmixed.
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {1279.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {1279.5f, 719.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                       {-0.5f, 719.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    // 1280 * 720 * 4 bytes; filling both buffers also touches their pages before the timing
    // starts.
    std::vector<uint8_t> from(3686400, 1);
    std::vector<uint8_t> to(3686400, 2);
    double blendTotal = 0;
    double copyTotal = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);  // replays the frame
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double blend = std::chrono::duration<double>(t1 - t0).count();
        blendTotal += blend;
        copyTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(blend);
    }
    const double n = static_cast<double>(state.iterations());
    // Seconds over all iterations become microseconds per iteration: 0.5 s over 1,000 iterations
    // gives 500.
    state.counters["blend_us"] = blendTotal / n * 1e6;
    state.counters["memcpy_us"] = copyTotal / n * 1e6;
    state.counters["ratio"] = copyTotal > 0 ? blendTotal / copyTotal : 0;
    // The device holds a reference to a bound texture, so it is unbound before the release.
    device->SetTexture(0, nullptr);
    tex->Release();
    device->Release();
    d3d->Release();
}

}  // namespace
}  // namespace plat

BENCHMARK(plat::BM_BlendLayer)->UseManualTime()->Unit(benchmark::kMicrosecond);
