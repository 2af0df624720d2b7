/*
 * Checks that a process can go on using the platform after a shut-down. One test leaves a periodic
 * timer set and then looks for its id; the other draws one frame before and after and compares the
 * pixels.
 */
#include "platform/shutdown/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "platform/core/mm_timer.h"
#include "platform/d3d/testing/d3d_test_support.h"

namespace plat {
namespace {

// The user value carries the address of the test's counter, which is atomic so that ticks count
// correctly on whatever thread they arrive.
void CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
}

TEST(PlatformShutdown, KillsTheTimersLeftAndTheNextOnesStillRun) {
    // Both timers point at this local, so each must be dead before the test returns: the shut-down
    // ends the first, timeKillEvent the second.
    std::atomic<int> ticks{0};
    const MMRESULT left =
        timeSetEvent(1, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(left, 0u);
    Shutdown();
    // Gone: the shut-down killed it, after any running callback returned.
    EXPECT_EQ(timeKillEvent(left), MMSYSERR_INVALPARAM);
    const MMRESULT next =
        timeSetEvent(1, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(timeKillEvent(next), static_cast<MMRESULT>(TIMERR_NOERROR));
}

class ShutdownDraw : public D3DTest {};

// The rasterizer's helpers are joined by the shut-down and started again by the next frame,
// which draws the same bytes.
TEST_F(ShutdownDraw, TheNextFrameDrawsTheSameBytesOnNewHelpers) {
    std::vector<uint32_t> texels(64 * 64);
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(5);
    for (uint32_t& t : texels) {
        t = rng();
    }
    IDirect3DTexture9* texture = MakeTexture(64, 64, texels);
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    EngineStates();
    D3DSetWorkerThreads(8);
    auto frame = [&] {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetTexture(0, texture);
        Draw(Quad(10.25f, 20.5f, 1200, 650, 0xFFFFFFFF, 0, 0, 3, 2));
        device->EndScene();
        return Read(back);
    };
    const std::vector<uint32_t> before = frame();
    Shutdown();
    // The device, texture and back buffer from before the shut-down are used again here, so they
    // have to survive it.
    EXPECT_EQ(frame(), before);
    // Unbinds the texture before the test gives up its reference.
    device->SetTexture(0, nullptr);
    back->Release();
    texture->Release();
}

}  // namespace
}  // namespace plat
