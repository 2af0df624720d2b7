// Test fixture of the scene and transition tests: the graphics fixture with a program folder for
// pictures the test writes, a fresh save record, and a play screen whose mode the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "system/main/stage.h"
#include "tests/harness/harness.h"

class ModeStage : public RQStage {
public:
    int32_t GetPlayMode() override { return mode; }
    int32_t mode = 0;
};

class SceneTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        dir_ = MakeProgramFolder().string() + "/";
        g_SysSave.ResetCurrent();
        g_SysDrawEffect.ResetPositions();
        g_SysMain.SetStage(STAGE_PLAY, &play_);
        g_GraSystem.SetFrameTicks(0.0f);
    }
    void TearDown() override {
        g_SysMain.SetStage(STAGE_PLAY, nullptr);
        g_SysSave.ResetCurrent();
        GraphicsTest::TearDown();
    }

    // cg/<name>.png of one colour.
    void Picture(const std::string& name, int w, int h, uint32_t argb,
                 const std::vector<SheetRect>& rects = {}) {
        ASSERT_TRUE(WriteSheet(dir_, name, w, h, argb, rects));
    }

    static LayerRecord& At(int32_t n) { return *g_2DLayerControl.GetLayer(n); }
    static SaveRecord& Rec() { return *g_SysSave.GetCurrentRecord(); }
    static std::string Name(const NameBuffer& b) { return std::string(b.data()); }

    // One frame of `ms` through the update only.
    static void Update(uint32_t ms) {
        plat::AdvanceManualClock(ms);
        g_GraSystem.SetFrameTicks(static_cast<float>(ms / 16));
        g_2DLayerControl.UpdateLayers();
    }
    // One frame of `ms` through the whole draw pass.
    void Frame(uint32_t ms) {
        plat::AdvanceManualClock(ms);
        g_GraSystem.SetFrameTicks(static_cast<float>(ms / 16));
        DrawFrame();
    }
    // 16-ms updates until the scene is idle; false when it never is.
    static bool Settle(int maxFrames = 2000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (!g_SysDrawEffect.IsSceneBusy()) {
                return true;
            }
            Update(16);
        }
        return !g_SysDrawEffect.IsSceneBusy();
    }

    static EffectParams Effect(int32_t type, uint32_t d) {
        EffectParams p;
        p.type = type;
        p.duration = d;
        return p;
    }

    int RefCount(plat::IDirect3DTexture9* t) const {
        for (int i = 0; i < kTextureSlotCount; ++i) {
            if (t != nullptr && g_TextureControl.GetSlot(i).texture == t) {
                return g_TextureControl.GetSlot(i).refCount;
            }
        }
        return 0;
    }

    std::string dir_;
    ModeStage play_;
};
